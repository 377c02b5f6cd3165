// Numeric rules shared by the sweep descriptions: near zero, nearly equal, clamping and the
// rounding of a point delay to the analyzer's resolution.
#pragma once

#include <dud/utils/range.h>

#include <cmath>

namespace dud::core {

inline bool isNearZero(double x)
{
    return std::abs(x) <= 1e-12;
}

// Relative comparison; two values near zero count as equal, so 0 equals only (almost) 0.
inline bool isNearlyEqual(double a, double b)
{
    if (isNearZero(a) && isNearZero(b))
        return true;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The upper bound wins when the bounds are inverted.
template <class T> T clampTo(T value, T lower, T upper)
{
    if (value > upper)
        return upper;
    if (value < lower)
        return lower;
    return value;
}

template <class T> T clampTo(T value, const utils::Range<T>& range)
{
    return clampTo(value, range.min, range.max);
}

// Round half up to the resolution, then clamp into the range. A resolution that is not positive
// (never reported by an analyzer) only clamps.
inline double roundDelay(double seconds, double resolution, const utils::Range<double>& range)
{
    double r = seconds;
    if (resolution > 0.0 && std::isfinite(seconds))
        r = std::floor(seconds / resolution + 0.5) * resolution;
    if (std::isnan(r))
        r = range.min;
    return clampTo(r, range);
}

// Point count bounded by the analyzer's range; keeps hostile values away from point generation.
inline int clampPointCount(int count, const utils::Range<int>& range)
{
    return clampTo(count, range);
}

} // namespace dud::core
