// The abscissa of a user power or receiver correction.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dud::core {

enum class CorrectionAxisType : std::int8_t
{
    FrequencyAxis = 0,
    PowerAxis = 1
};

// Whether two values of a correction's abscissa are one point: equal to a part in 10^12 of the larger, or within
// 10^-12 of each other near 0. A sweep's points and a correction's points computed by two rules (a power sweep's
// levels as the channel lays them out and as the analyzer is asked for them) differ in their last bits, and
// most where they cross 0 dBm; a point that differs by no more than that is the calibrated one.
inline bool sameAxisPoint(double a, double b)
{
    return std::abs(a - b) <= 1e-12 * std::max({std::abs(a), std::abs(b), 1.0});
}

} // namespace dud::core
