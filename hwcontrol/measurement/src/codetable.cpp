/*
 * Turns a measured value into a 16-bit code by interpolating in a table sorted by ascending value,
 * holding the end codes outside its range.
 */
#include <sdk/codetable.h>

#include <algorithm>
#include <cmath>

namespace sdk {

std::uint16_t CodeTable::interpolateCode(double x) const
{
    if (m_entries.empty())
        return 0x0001;
    if (x <= m_entries.front().value)
        return m_entries.front().code;
    if (x >= m_entries.back().value)
        return m_entries.back().code;
    const auto upper = std::ranges::lower_bound(m_entries, x, {}, &CodeTableEntry::value);
    const auto lower = upper - 1;
    const double t = (x - lower->value) / (upper->value - lower->value);
    const double lo = lower->code >> 8;
    const double hi = upper->code >> 8;
    double h = 0.0;
    if (lo == 0 || hi == 0)
        h = (1 - t) * lo + t * hi;
    else if (t == 1)
        h = hi;
    else
        h = hi >= lo ? std::min(std::fma(t, hi - lo, lo), hi) : std::max(std::fma(t, hi - lo, lo), hi);
    const auto high = static_cast<std::uint16_t>(std::lround(h));
    // The low byte is not interpolated but taken from the upper entry: halfway between 0x1002 and
    // 0x2003 gives 0x1803.
    return static_cast<std::uint16_t>((high << 8) | (upper->code & 0xFF));
}

} // namespace sdk
