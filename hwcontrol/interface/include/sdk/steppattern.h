// The square pattern over frequency of the vi4817 step attenuator.
#pragma once

namespace sdk {

namespace vi4817 {

// The fields of the power module's step-attenuator pattern that the square pattern reads.
struct StepAttenuatorPattern
{
    double highLevel = 0.0;         // dB, the level of the odd pattern periods
    double squarePatternStep = 0.0; // Hz, the width of one period
};

} // namespace vi4817

// The attenuator level of a point: 0 dB in the even periods of the step, the high level in the odd ones;
// 0 for a step that is not above 0 and for a quotient that is NaN or beyond the signed 64-bit range.
double squarePatternLevel(const vi4817::StepAttenuatorPattern& pattern, double frequency);

} // namespace sdk
