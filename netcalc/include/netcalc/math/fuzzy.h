#pragma once
// Near-zero and nearly-equal tests shared by the calibration arithmetic, the corrections and
// the conversions: a double is near zero when |x| <= 1e-12, a complex value when both parts are.

#include <cmath>
#include <complex>

namespace dud::vna {

inline constexpr double nearZeroLimit = 1e-12;

inline bool isNearZero(double value)
{
    return std::abs(value) <= nearZeroLimit;
}

inline bool isNearZero(const std::complex<double>& value)
{
    return isNearZero(value.real()) && isNearZero(value.imag());
}

// Equal when both are near zero, unequal when exactly one is, otherwise equal when
// min(|a|, |b|) >= |a - b| * 1e12.
inline bool fuzzyCompare(double a, double b)
{
    const bool aZero = isNearZero(a);
    const bool bZero = isNearZero(b);
    if (aZero || bZero)
        return aZero && bZero;
    return std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
}

inline bool fuzzyCompare(const std::complex<double>& a, const std::complex<double>& b)
{
    return fuzzyCompare(a.real(), b.real()) && fuzzyCompare(a.imag(), b.imag());
}

inline bool isFinite(const std::complex<double>& value)
{
    return std::isfinite(value.real()) && std::isfinite(value.imag());
}

} // namespace dud::vna
