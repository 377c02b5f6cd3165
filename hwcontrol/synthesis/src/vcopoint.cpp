#include <sdk/vcopoint.h>

#include <algorithm>

namespace sdk {

double interpolate(const std::vector<VcoPoint>& table, double x)
{
    if (table.empty())
        return 0.0;
    if (!(x > table.front().f))
        return table.front().code;
    const auto upper =
        std::lower_bound(table.begin(), table.end(), x, [](const VcoPoint& p, double v) { return p.f < v; });
    if (upper == table.end())
        return table.back().code;
    if (upper->f == x)
        return upper->code;
    const VcoPoint& a = *(upper - 1);
    const VcoPoint& b = *upper;
    return a.code + (b.code - a.code) * (x - a.f) / (b.f - a.f);
}

std::vector<VcoPoint> sampleTable(const std::vector<VcoPoint>& rows, double start, double step, int count)
{
    std::vector<VcoPoint> points;
    points.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double f = start + step * i;
        points.push_back({f, interpolate(rows, f)});
    }
    return points;
}

} // namespace sdk
