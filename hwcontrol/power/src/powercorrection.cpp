/*
 * Fits per-port power correction tables to the points of a sweep. adaptPowerCorrectionsByPort
 * interpolates each valid port's table at the sweep arguments and reports how well they matched,
 * and adaptPowerCorrectionPoints then turns those results into one row of plain values per port.
 * The range check walks points and arguments together, so both must be in ascending order.
 */
#include <sdk/correctiontable.h>
#include <sdk/powercorrection.h>

#include <algorithm>
#include <cmath>

namespace sdk {

// Compares numbers exactly, without tolerance. The size test must come before std::equal, which
// reads as many elements from the other list as this one has.
bool PowerCorrectionForPort::operator==(const PowerCorrectionForPort& other) const
{
    return axis == other.axis && policy == other.policy && points.size() == other.points.size() &&
           std::equal(points.begin(), points.end(), other.points.begin(), [](const auto& a, const auto& b) {
               return a.argument == b.argument && a.value == b.value;
           });
}

// The tolerance is relative for large values and absolute below 1: with 1e-12, two values near 1e9
// may differ by about 1e-3. The a == b test lets equal infinities match, as their difference is
// NaN.
bool nearlyEqualRelative(double a, double b, double tolerance)
{
    return a == b || std::abs(a - b) <= tolerance * std::max({std::abs(a), std::abs(b), 1.0});
}

bool isZero1e12(double x)
{
    return std::abs(x) <= 1e-12;
}

bool isZeroComplex(std::complex<double> z)
{
    return isZero1e12(z.real()) && isZero1e12(z.imag());
}

// Flags add up over all arguments. Points 1, 2, 3 with arguments 0.5, 2, 2.5 give BelowRange and
// Interpolated together; no flag is set when every argument falls on a point.
PowerCorrectionRangeStatus powerCorrectionRangeStatus(const std::vector<PowerCorrectionPoint>& points,
                                                      std::span<const double> arguments)
{
    if (points.empty() || arguments.empty()) {
        return Empty;
    }
    const std::size_t n = points.size();
    const double first = points.front().argument;
    const double last = points.back().argument;
    std::size_t i = 0;
    unsigned flags = 0;
    for (const double x : arguments) {
        if (first > x) {
            flags |= BelowRange;
        } else if (last < x) {
            flags |= AboveRange;
        } else {
            // i only moves forward, which keeps the walk linear but relies on ascending arguments.
            while (i + 1 < n && x > points[i + 1].argument) {
                ++i;
            }
            // Both ends of the segment are tested because the walk stops before a point that x
            // equals: with points 1, 2, 3 and x = 2, i stays at 0 and the match is points[1].
            const bool onPoint = nearlyEqualRelative(points[i].argument, x, 1e-12) ||
                                 (i + 1 < n && nearlyEqualRelative(points[i + 1].argument, x, 1e-12));
            if (!onPoint) {
                flags |= Interpolated;
            }
        }
    }
    return static_cast<PowerCorrectionRangeStatus>(flags);
}

std::pair<std::vector<PowerCorrectionPoint>, PowerCorrectionRangeStatus>
adaptPowerCorrectionForPort(int port, int pointCount, const PowerCorrectionForPort& correction,
                            const std::function<double(int, int)>& argumentOf)
{
    if (pointCount < 1 || correction.points.empty()) {
        return {{}, Empty};
    }
    std::vector<double> arguments(static_cast<std::size_t>(pointCount));
    for (int k = 0; k < pointCount; ++k) {
        arguments[static_cast<std::size_t>(k)] = argumentOf(port, k);
    }
    const PowerCorrectionRangeStatus status = powerCorrectionRangeStatus(correction.points, arguments);
    // Policy 1 accepts exact matches only. The returned status keeps the flags that caused the
    // refusal and adds Rejected, and the point list is empty.
    if (correction.policy == 1 && status != Exact) {
        return {{}, static_cast<PowerCorrectionRangeStatus>(status | Rejected)};
    }
    const PointColumn abscissae(correction.points.data(), correction.points.size(),
                                PointColumn::Member::Abscissa);
    const PointColumn values(correction.points.data(), correction.points.size(), PointColumn::Member::Value);
    std::vector<PowerCorrectionPoint> adapted;
    adapted.reserve(arguments.size());
    for (const double x : arguments) {
        adapted.push_back({x, interpolateColumn(x, abscissae, values)});
    }
    return {std::move(adapted), status};
}

// Ports outside 0 to portCount - 1 appear in neither map. A rejected port appears in both, with an
// empty point list beside its status.
std::pair<std::map<int, std::vector<PowerCorrectionPoint>>, std::map<int, PowerCorrectionRangeStatus>>
adaptPowerCorrectionsByPort(int pointCount, const std::map<int, PowerCorrectionForPort>& corrections,
                            int portCount, const std::function<double(int, int)>& argumentOf)
{
    std::map<int, std::vector<PowerCorrectionPoint>> points;
    std::map<int, PowerCorrectionRangeStatus> statuses;
    for (const auto& [port, correction] : corrections) {
        if (port < 0 || port >= portCount) {
            continue;
        }
        auto [adapted, status] = adaptPowerCorrectionForPort(port, pointCount, correction, argumentOf);
        points.emplace(port, std::move(adapted));
        statuses.emplace(port, status);
    }
    return {std::move(points), std::move(statuses)};
}

// Returns one row per port. A port without a correction keeps an empty row, whereas a port that
// has one gets pointCount values, all zero if it is disabled. When pointCount is not positive, all
// rows are empty.
std::vector<std::vector<double>>
adaptPowerCorrectionPoints(int pointCount, const std::map<int, PowerCorrectionForPort>& corrections,
                           const std::function<bool(int)>& isEnabled,
                           const std::map<int, std::vector<PowerCorrectionPoint>>& adapted, int portCount)
{
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(std::max(portCount, 0)));
    if (pointCount <= 0) {
        return rows;
    }
    for (const auto& [port, correction] : corrections) {
        if (port < 0 || port >= portCount) {
            continue;
        }
        auto& row = rows[static_cast<std::size_t>(port)];
        row.assign(static_cast<std::size_t>(pointCount), 0.0);
        if (!isEnabled(port)) {
            continue;
        }
        const auto it = adapted.find(port);
        // The size test keeps the zeros for a rejected port, whose list is empty, and for lists
        // adapted to a different point count.
        if (it != adapted.end() && it->second.size() == static_cast<std::size_t>(pointCount)) {
            for (int k = 0; k < pointCount; ++k) {
                row[static_cast<std::size_t>(k)] = it->second[static_cast<std::size_t>(k)].value;
            }
        }
    }
    return rows;
}

} // namespace sdk
