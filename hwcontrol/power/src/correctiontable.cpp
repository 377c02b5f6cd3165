#include <sdk/correctiontable.h>
#include <sdk/nearlyequal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdk {

InterpolationPosition findInterpolationPosition(const PointColumn& abscissae, double x)
{
    const std::uint64_t n = abscissae.size();
    // Lower bound by halving: a point is passed only when x is greater than its abscissa, so the first of
    // equal abscissae is found and a NaN x finds point 0.
    std::uint64_t first = 0;
    std::uint64_t count = n;
    while (count > 0) {
        const std::uint64_t half = count / 2;
        if (x > *abscissae.at(first + half)) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    const std::uint64_t k = first;
    if (k == n)
        return {n - 1, n - 1, 0.0};
    // Between two abscissae closer than 1e-13 x takes the lower point, also when it is within 1e-13 of
    // the upper one (which it then always is).
    if (k > 0 && nearlyEqual1e13(*abscissae.at(k - 1), *abscissae.at(k)))
        return {k - 1, k, 0.0};
    if (nearlyEqual1e13(*abscissae.at(k), x))
        return {k, k, 0.0};
    if (k == 0)
        return {0, 0, 0.0};
    const double x0 = *abscissae.at(k - 1);
    const double x1 = *abscissae.at(k);
    return {k - 1, k, (x - x0) / (x1 - x0)};
}

double columnValueAt(const PointColumn& values, const InterpolationPosition& position)
{
    if (position.lower == position.upper)
        return *values.at(position.lower);
    const double y0 = *values.at(position.lower);
    const double y1 = *values.at(position.upper);
    const double t = position.weight;
    if (std::isnan(y0) || std::isnan(y1) || std::isnan(t))
        return std::numeric_limits<double>::quiet_NaN();
    if ((y0 <= 0 && y1 >= 0) || (y0 >= 0 && y1 <= 0))
        return t * y1 + (1 - t) * y0;
    if (t == 1)
        return y1;
    const double c = std::fma(t, y1 - y0, y0);
    if ((t > 1) == (y1 > y0))
        return std::max(c, y1);
    return std::min(c, y1);
}

double interpolateColumn(double x, const PointColumn& abscissae, const PointColumn& values)
{
    return columnValueAt(values, findInterpolationPosition(abscissae, x));
}

} // namespace sdk
