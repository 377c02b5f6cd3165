/*
 * Finds the entry closest to a value by binary search, so the values must be in ascending order.
 */
#include <dud/core/stimulus/nearestlistindex.h>

#include <dud/core/stimulus/comparisons.h>

#include <cmath>

namespace dud::core {

ListPosition positionInAscending(std::span<const double> values, double x)
{
    const int n = static_cast<int>(values.size());
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (x > values[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    // Above the last entry the last index is returned; an empty list gives -1 here, which
    // nearestListValue answers by returning x unchanged.
    if (lo >= n)
        return n - 1;
    if (lo == 0 || isNearlyEqual(values[lo], x))
        return lo;
    return std::pair{lo - 1, lo};
}

int nearestIndexInAscending(std::span<const double> values, double x)
{
    const auto position = positionInAscending(values, x);
    if (const int* index = std::get_if<int>(&position))
        return *index;
    const auto [lo, hi] = std::get<std::pair<int, int>>(position);
    // In {1, 3, 10}, 5 lies between indexes 1 and 2 and goes to 3. A tie goes to the upper entry.
    return std::abs(values[hi] - x) > std::abs(values[lo] - x) ? lo : hi;
}

int nearestListIndex(const QList<double>& list, double x)
{
    return nearestIndexInAscending(std::span<const double>(list.constData(), list.size()), x);
}

double nearestListValue(const QList<double>& list, double x)
{
    const int index = nearestListIndex(list, x);
    return index < 0 ? x : list.at(index);
}

} // namespace dud::core
