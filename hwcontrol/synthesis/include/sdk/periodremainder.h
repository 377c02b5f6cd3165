// The remainder of a frequency by a period, as the synthesizers test a frequency against a grid.
#pragma once

#include <cmath>

namespace sdk {

// Exactly std::fmod(x, period), by one division and one fused multiply-add where the quotient is below
// 2^52 (the remainder of that quotient is exact, and a quotient rounded up to the next integer leaves a
// remainder within a period below zero, which one addition of the period corrects exactly); other
// arguments go to std::fmod.
inline double periodRemainder(double x, double period)
{
    constexpr double kLargestQuotient = 4503599627370496.0; // 2^52
    if (!(period > 0) || !std::isfinite(period) || !(std::fabs(x) < period * kLargestQuotient))
        return std::fmod(x, period);
    const double q = std::trunc(x / period);
    double r = std::fma(-q, period, x);
    if (x >= 0 ? r < 0 : r > 0)
        r += x >= 0 ? period : -period;
    // A zero remainder keeps the sign of x, as std::fmod's does.
    return r == 0 ? std::copysign(0.0, x) : r;
}

} // namespace sdk
