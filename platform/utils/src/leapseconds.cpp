/*
 * Converts between Unix milliseconds, which skip leap seconds, and UTC ticks of 100 ns since 1970,
 * which count them. Both directions use one ascending table of the moments just after each
 * inserted second, built at compile time from calendar dates.
 */
#include <dud/utils/leapseconds.h>

#include <array>
#include <chrono>
#include <limits>

namespace dud::utils {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // Years are counted from March, so that the leap day falls at the end of the year: January and
    // February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t at(int y, unsigned m)
{
    return daysFromCivil(y, m, 1) * 86400;
}

constexpr std::array<std::int64_t, 27> table = {
    at(1972, 7), at(1973, 1), at(1974, 1), at(1975, 1), at(1976, 1), at(1977, 1), at(1978, 1),
    at(1979, 1), at(1980, 1), at(1981, 7), at(1982, 7), at(1983, 7), at(1985, 7), at(1988, 1),
    at(1990, 1), at(1991, 1), at(1992, 7), at(1993, 7), at(1994, 7), at(1996, 1), at(1997, 7),
    at(1999, 1), at(2006, 1), at(2009, 1), at(2012, 7), at(2015, 7), at(2017, 1),
};
static_assert(at(2017, 1) == 1483228800);

constexpr std::int64_t ticksPerMs = 10'000;

} // namespace

std::span<const std::int64_t> LeapSeconds::insertions()
{
    return table;
}

int LeapSeconds::insertedUpTo(std::int64_t unixMs)
{
    int count = 0;
    for (const std::int64_t end : table)
        if (unixMs >= end * 1000)
            ++count;
    return count;
}

std::int64_t LeapSeconds::utcTicksToUnixMs(std::int64_t ticks100ns)
{
    const std::int64_t utcMs = ticks100ns / ticksPerMs;
    // Searched from the newest entry down, so the first match gives the number of seconds to
    // subtract. With k = 1 and end = 78796800000, utcMs 78796801000 gives 78796800000, while
    // 78796800500 lies inside the inserted second and gives 78796799999.
    for (int k = static_cast<int>(table.size()); k >= 1; --k) {
        const std::int64_t end = table[static_cast<std::size_t>(k - 1)] * 1000;
        if (utcMs >= end + k * 1000LL)
            return utcMs - k * 1000LL;
        // The threshold has k - 1 because only the earlier insertions are in utcMs when leap
        // second k begins.
        if (utcMs >= end + (k - 1) * 1000LL)
            return end - 1; // inside leap second k
    }
    return utcMs;
}

std::int64_t LeapSeconds::unixMsToUtcTicks(std::int64_t unixMs)
{
    const std::int64_t utcMs = unixMs + insertedUpTo(unixMs) * 1000LL;
    std::int64_t ticks = 0;
    // A product outside 64 bits is clamped to the nearest limit instead of wrapping.
    if (__builtin_mul_overflow(utcMs, ticksPerMs, &ticks))
        return utcMs < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return ticks;
}

std::int64_t LeapSeconds::nowUtcTicks()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return unixMsToUtcTicks(now.count());
}

} // namespace dud::utils
