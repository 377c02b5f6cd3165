// Small numeric helpers of the instrument SDK.
#pragma once

#include <cmath>
#include <complex>
#include <variant>

namespace sdk::utils {

// The nearest multiple of `step`, halves away from zero; a step of zero or below returns the value.
inline double roundBy(double value, double step)
{
    if (!(step > 0))
        return value;
    return std::round(value / step) * step;
}

// a + t·(b − a).
inline double linearInterpolate(double t, double a, double b)
{
    return a + t * (b - a);
}

// Linear in the real and the imaginary part; t outside [0, 1] extrapolates.
inline std::complex<double> complexInterpolate(double t, std::complex<double> a, std::complex<double> b)
{
    return {linearInterpolate(t, a.real(), b.real()), linearInterpolate(t, a.imag(), b.imag())};
}

// Whether lower <= value <= upper, both bounds included; a NaN is never in range.
inline bool inRange(const std::variant<int, double>& value, double lower, double upper)
{
    const double v = std::holds_alternative<int>(value) ? double(std::get<int>(value)) : std::get<double>(value);
    return lower <= v && v <= upper;
}

} // namespace sdk::utils
