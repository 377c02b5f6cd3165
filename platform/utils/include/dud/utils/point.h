// A point of a curve: x is the abscissa, y the value.
#pragma once

namespace dud::utils {

struct Point
{
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

} // namespace dud::utils
