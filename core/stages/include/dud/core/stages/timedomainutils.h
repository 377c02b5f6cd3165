// What the time-domain transform and the gating share: Kaiser windows and the impulse width they
// give, the DC value extrapolated from the lowest points, the alias-free range of a sweep, and
// small least-squares fits.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <netcalc/network/vnaenums.h>

#include <array>
#include <complex>
#include <span>
#include <vector>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

namespace timedomainutils {

// The impulse width (or, for LowpassStep, the step rise time) in seconds of a Kaiser window of
// `beta` over a sweep of `span` Hz; 0 for a span within 1e-12 of 0.
double betaToTime(double beta, double span, trace::TimeDomainWindowType type);
// The inverse of betaToTime, rounded to 4 decimals.
double timeToBeta(double time, double span, trace::TimeDomainWindowType type);
// The response at 0 Hz estimated from the lowest points of a spectrum.
double extrapolatedDC(std::span<const std::complex<double>> data, const vna::IAbscissa& abscissa);
// The half-width of the alias-free time or distance range of the sweep.
double transformMax(const vna::IAbscissa& abscissa, vna::ValueDimension unit, vna::ReflectionType reflection,
                    bool useVelocityFactor, double velocityFactor);

} // namespace timedomainutils

// A Kaiser window, recomputed only for a new length or beta.
struct KaiserWindow
{
    std::vector<double> values;
    double beta = 0.0;
    double sum = 1.0;

    void update(std::size_t length, double beta);
};

// The modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x);
// {slope, intercept}; {0, 0} unless both hold the same number (at least 2) of values.
std::array<double, 2> linearRegression(std::span<const double> x, std::span<const double> y);
// {a0, a1, a2} of y = a0 + a1·x + a2·x²; zeros unless both hold the same number (at least 3).
std::array<double, 3> quadraticRegression(std::span<const double> x, std::span<const double> y);
// The second difference of the imaginary parts at `index` over one period whose first and last
// samples coincide; 0 below 4 points.
double secondDifference(std::span<const std::complex<double>> series, int index);

} // namespace dud::core
