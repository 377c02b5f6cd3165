/*
 * Gives target frequencies a scale factor and the two source indexes to interpolate between,
 * appended to map in target order. Targets below the source range get {0.0, 0, 0}, and those above
 * it get the last index twice. Both grids must ascend, since the source index only moves forward.
 */
#include <dud/core/calkits/frequencygrid.h>

#include <dud/utils/interpolation.h>

namespace dud::core {

bool commonFrequencyRange(const vna::IFrequencyPoints& source, const vna::IFrequencyPoints& target,
                          std::vector<FrequencyMapEntry>& map)
{
    const int n = target.size();
    if (n <= 0)
        return true;
    const int m = source.size();
    if (m <= 0)
        return false;
    int t = 0;
    const double first = source.at(0);
    if (first > target.at(0)) {
        // Bisection for the first target frequency not below the source grid.
        int low = 0;
        int high = n;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (target.at(mid) < first)
                low = mid + 1;
            else
                high = mid;
        }
        for (; t < low; ++t)
            map.push_back({0.0, 0, 0});
    }
    const int last = m - 1;
    int i = 0;
    for (; t < n; ++t) {
        const double f = target.at(t);
        // With source 1, 2, 4, a target of 3 moves i to 1 and lies between indexes 1 and 2; a
        // target of 5 reaches last.
        while (i < last && f > source.at(i + 1))
            ++i;
        if (i == last) {
            for (; t < n; ++t)
                map.push_back({0.0, last, last});
            break;
        }
        if (f == source.at(i))
            map.push_back({0.0, i, i});
        else
            map.push_back({utils::scaleFactor(f, source.at(i), source.at(i + 1)), i, i + 1});
    }
    return true;
}

} // namespace dud::core
