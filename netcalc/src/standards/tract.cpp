/*
 * Turns the offset line in front of a standard into attenuation, phase and impedance, and applies
 * these to a load reflection or a transmission. The coaxial and waveguide tracts differ only in
 * how calculate derives the three numbers; the free functions then treat both alike.
 */
#include <netcalc/standards/tract.h>

#include <cmath>
#include <numbers>

namespace dud::vna::cstd {

CoaxialTract::CoaxialTract(const CoaxialTractOffset& offset)
    : loss_(offset.loss), delay_(offset.delay), z0_(offset.z0)
{}

TractParameters CoaxialTract::calculate(double frequency) const
{
    const double omega = 2.0 * std::numbers::pi * frequency;
    // Loss is given for 1 GHz and scales with the square root of frequency: at 4 GHz g is 2, which
    // doubles the attenuation.
    const double g = std::sqrt(frequency * 1e-9);
    const double attenuation = loss_ * delay_ / (2.0 * z0_) * g;
    const double lossTerm = loss_ / (2.0 * omega) * g;
    // The attenuation is also added to the phase, and lossTerm shifts the impedance by equal real
    // and negative imaginary parts.
    return {attenuation, omega * delay_ + attenuation, {z0_ + lossTerm, -lossTerm}};
}

WaveguideTract::WaveguideTract(const WaveguideTractOffset& offset, double heightWidthRatio,
                               double cutoffFrequency)
    : loss_(offset.loss), delay_(offset.delay), heightWidthRatio_(heightWidthRatio),
      cutoffFrequency_(cutoffFrequency)
{}

TractParameters WaveguideTract::calculate(double frequency) const
{
    // The frequency must lie above the cutoff, so that r stays below 1 and k real and non-zero. At
    // twice the cutoff r is 0.25 and k about 0.866.
    const double r = (cutoffFrequency_ / frequency) * (cutoffFrequency_ / frequency);
    const double k = std::sqrt(1.0 - r);
    const double s = std::sqrt(frequency / cutoffFrequency_);
    const double attenuation =
        120.0 * std::numbers::pi * loss_ * delay_ * s * (1.0 + 2.0 * heightWidthRatio_ * r) / k;
    // The impedance is normalized to 1, so callers must pass a z on that same scale.
    return {attenuation, 2.0 * std::numbers::pi * frequency * delay_ * k, {1.0, 0.0}};
}

std::complex<double> offsetReflection(const TractParameters& tract, std::complex<double> gammaLoad, double z)
{
    const std::complex<double> rho = (tract.impedance - z) / (tract.impedance + z);
    // Doubled because a reflected wave crosses the offset twice. For a line of no length e is 1
    // and the result is gammaLoad itself; for rho = 0 it is e * gammaLoad.
    const std::complex<double> e = exponential(-2.0 * tract.attenuation, -2.0 * tract.phaseShift);
    return (rho * (1.0 - e - rho * gammaLoad) + e * gammaLoad) /
           (1.0 - rho * (rho * e + gammaLoad * (1.0 - e)));
}

std::complex<double> offsetTransmission(const TractParameters& tract, double z)
{
    const std::complex<double> rho = (tract.impedance - z) / (tract.impedance + z);
    const std::complex<double> t = exponential(-tract.attenuation, -tract.phaseShift);
    return (1.0 - rho * rho) * t / (1.0 - rho * rho * t * t);
}

} // namespace dud::vna::cstd
