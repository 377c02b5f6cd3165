/*
 * Keeps a list of index ranges within a settable size: push adds or widens a range, pop hands back
 * the last entry or empties the list, and a new size discards them all.
 */
#include <dud/charts/boundrange.h>

#include <algorithm>
#include <cstdint>

namespace Charts {

void BoundRange::push(Range<int> range)
{
    if (range.count == 0)
        return;
    // 64-bit sums: a hostile start or count must not wrap around and slip past the size check.
    const std::int64_t end = std::int64_t(range.start) + range.count;
    if (end > m_size)
        return;
    for (auto& stored : m_ranges) {
        const std::int64_t storedEnd = std::int64_t(stored.start) + stored.count;
        // Ranges that merely touch are joined too: {0, 5} stored and {5, 3} pushed become {0, 8}.
        if (range.start <= storedEnd && stored.start <= end) {
            const int start = std::min(range.start, stored.start);
            stored = {start, int(std::max(storedEnd, end) - start)};
            return;
        }
    }
    m_ranges.push_back(range);
}

Range<int> BoundRange::pop(bool all)
{
    // The caller gets one range over the full size, even when none was stored.
    if (all) {
        m_ranges.clear();
        return {0, m_size};
    }
    if (m_ranges.empty())
        return {0, 0};
    const Range<int> last = m_ranges.back();
    m_ranges.pop_back();
    return last;
}

bool BoundRange::contain(int index) const
{
    return std::any_of(m_ranges.begin(), m_ranges.end(), [index](const Range<int>& r) {
        return r.start <= index && std::int64_t(index) < std::int64_t(r.start) + r.count;
    });
}

void BoundRange::setSize(int size)
{
    if (size == m_size)
        return;
    m_ranges.clear();
    m_size = size;
}

} // namespace Charts
