/*
 * Per-point phase and delay arithmetic: expands a wrapped phase, derives a group delay from two
 * neighbouring points, builds the complex factors for an electrical delay or phase offset, and
 * converts between time and distance. The functions keep no state, so a caller expanding a trace
 * passes the previous raw and expanded phases back in.
 */
#include <netcalc/formats/delayphase.h>

#include <dud/utils/phase.h>

#include <cmath>
#include <numbers>

namespace dud::vna {

double expandedPhase(double previousPhase, double phase, double previousExpanded)
{
    // Adding only the normalized step removes the wrap: from 170 to -170 the raw difference of
    // -340 normalizes to 20, and an expanded 170 becomes 190.
    return utils::normalizeDegreePhase(phase - previousPhase) + previousExpanded;
}

double groupDelay(double f1, double f2, std::complex<double> z1, std::complex<double> z2)
{
    const double span = f2 - f1;
    if (span == 0.0 || z1 == std::complex<double>() || z2 == std::complex<double>())
        return 0.0;
    const double step = std::arg(z2) - std::arg(z1);
    // A phase that falls by pi/2 over 1 MHz gives a delay of +250 ns.
    return -utils::normalizeRadianPhase(step) / span / (2.0 * std::numbers::pi);
}

std::complex<double> electricalDelayForPoint(double frequency, double delay, double phaseCoefficient)
{
    const double theta = 2.0 * std::numbers::pi * frequency * delay * phaseCoefficient;
    // 0·θ keeps a non-finite angle visible in the result.
    return std::exp(std::complex<double>(0.0 * theta, theta));
}

double electricalDelayWaveguidePhaseCoef(double cutoffFrequency, double frequency)
{
    const double ratio = cutoffFrequency / frequency;
    return std::sqrt(1.0 - ratio * ratio);
}

std::complex<double> phaseOffsetForPoint(double degrees)
{
    return std::exp(std::complex<double>(0.0, -degrees * std::numbers::pi / 180.0));
}

double timeToUnit(double time, ValueDimension dimension, double velocityFactor)
{
    return dimension == ValueDimension::Distance ? time * speedOfLight * velocityFactor : time;
}

double unitToTime(double value, ValueDimension dimension, double velocityFactor)
{
    return dimension == ValueDimension::Distance ? value / speedOfLight / velocityFactor : value;
}

} // namespace dud::vna
