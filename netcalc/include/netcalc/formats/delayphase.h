#pragma once
// Group delay and expanded phase from neighbouring points, the factors of electrical-delay and
// phase-offset compensation, and time-domain abscissas between time and distance.

#include <netcalc/network/vnaenums.h>

#include <complex>

namespace dud::vna {

// Speed of light in metres per second.
inline constexpr double speedOfLight = 299792458.0;

// Unwraps a phase trace point after point (degrees); the caller starts with the first point's
// own phase.
double expandedPhase(double previousPhase, double phase, double previousExpanded);
// Seconds when the frequencies are in hertz; 0 for equal frequencies or an exact zero value.
double groupDelay(double f1, double f2, std::complex<double> z1, std::complex<double> z2);

// e^(jθ) with θ = 2π·frequency·delay·phaseCoefficient.
std::complex<double> electricalDelayForPoint(double frequency, double delay, double phaseCoefficient);
// sqrt(1 - (cutoff / frequency)²); NaN below the cutoff.
double electricalDelayWaveguidePhaseCoef(double cutoffFrequency, double frequency);
// e^(-j·degrees·π/180).
std::complex<double> phaseOffsetForPoint(double degrees);

double timeToUnit(double time, ValueDimension dimension, double velocityFactor);
double unitToTime(double value, ValueDimension dimension, double velocityFactor);

} // namespace dud::vna
