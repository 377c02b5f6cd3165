// Interpolation helpers and rounding.
#pragma once

#include <dud/utils/point.h>

#include <cmath>
#include <complex>

namespace dud::utils {

inline double linearInterpolate(double t, double a, double b)
{
    return a + t * (b - a);
}
inline std::complex<double> linearInterpolate(double t, std::complex<double> a, std::complex<double> b)
{
    return a + t * (b - a);
}

// Linear in real and imaginary parts; extrapolates outside [0, 1].
inline std::complex<double> complexInterpolate(double fraction, std::complex<double> lower, std::complex<double> upper)
{
    return {lower.real() + fraction * (upper.real() - lower.real()), lower.imag() + fraction * (upper.imag() - lower.imag())};
}

// The x at which the straight line through p and q reaches y = level.
inline double inverseInterpolate(double level, Point p, Point q)
{
    return p.x + (level - p.y) * (q.x - p.x) / (q.y - p.y);
}

// Where x lies between the bounds, as a fraction; a zero span gives inf or NaN (callers guard).
inline double scaleFactor(double x, double lower, double upper)
{
    return (x - lower) / (upper - lower);
}

// Nearest multiple of step, halves away from zero; a zero or non-finite step returns the value.
inline double roundBy(double value, double step)
{
    if (step == 0.0 || !std::isfinite(step))
        return value;
    return std::round(value / step) * step;
}

} // namespace dud::utils
