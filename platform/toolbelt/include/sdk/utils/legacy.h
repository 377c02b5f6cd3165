// Helpers the SDK kept from its older code.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace sdk::utils::legacy {

// The value at x of a table whose points are spread evenly from xStart to xStop (both ends included),
// linear between neighbouring points; the end values outside the range; 0 for an empty table.
inline double interpolateY(const std::vector<double>& values, double xStart, double xStop, double x)
{
    if (values.empty())
        return 0.0;
    if (values.size() == 1 || !(xStop > xStart))
        return values.front();
    const double position = (x - xStart) / (xStop - xStart) * static_cast<double>(values.size() - 1);
    if (!(position > 0.0))
        return values.front();
    if (position >= static_cast<double>(values.size() - 1))
        return values.back();
    const auto index = static_cast<std::size_t>(std::floor(position));
    const double t = position - static_cast<double>(index);
    return values[index] + t * (values[index + 1] - values[index]);
}

} // namespace sdk::utils::legacy
