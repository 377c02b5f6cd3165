#include <sdk/vcopoint.h>

#include <algorithm>

namespace sdk {

namespace {

// The value at x between point upper - 1 and point upper, the first point whose f is not below x; the last
// value for upper == size.
double valueBelow(const std::vector<VcoPoint>& table, std::size_t upper, double x)
{
    if (upper == table.size())
        return table.back().code;
    if (table[upper].f == x)
        return table[upper].code;
    const VcoPoint& a = table[upper - 1];
    const VcoPoint& b = table[upper];
    return a.code + (b.code - a.code) * (x - a.f) / (b.f - a.f);
}

std::size_t firstNotBelow(const std::vector<VcoPoint>& table, double x)
{
    const auto upper =
        std::lower_bound(table.begin(), table.end(), x, [](const VcoPoint& p, double v) { return p.f < v; });
    return static_cast<std::size_t>(upper - table.begin());
}

} // namespace

double interpolate(const std::vector<VcoPoint>& table, double x)
{
    if (table.empty())
        return 0.0;
    if (!(x > table.front().f))
        return table.front().code;
    return valueBelow(table, firstNotBelow(table, x), x);
}

bool isAscending(const std::vector<VcoPoint>& table)
{
    return std::is_sorted(table.begin(), table.end(),
                          [](const VcoPoint& a, const VcoPoint& b) { return a.f < b.f; });
}

double interpolateAscending(const std::vector<VcoPoint>& table, double x)
{
    if (table.empty())
        return 0.0;
    const double first = table.front().f;
    if (!(x > first))
        return table.front().code;
    const std::size_t n = table.size();
    const double span = table.back().f - first;
    if (x < table.back().f && span > 0) {
        // Where an evenly spaced table has the neighbours of x; taken when the points there enclose it.
        const auto guess = static_cast<std::size_t>((x - first) / span * static_cast<double>(n - 1)) + 1;
        if (guess < n && table[guess - 1].f < x && !(table[guess].f < x))
            return valueBelow(table, guess, x);
    }
    return valueBelow(table, firstNotBelow(table, x), x);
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
