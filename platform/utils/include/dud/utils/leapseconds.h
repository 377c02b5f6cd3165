// The leap seconds inserted into UTC, for a time scale that counts them: such a scale runs
// ahead of Unix time by the number of leap seconds inserted up to the moment (27 s since
// 2017-01-01). Its time points are 100-ns ticks since 1970-01-01.
#pragma once

#include <cstdint>
#include <span>

namespace dud::utils {

class LeapSeconds
{
public:
    // Unix times (seconds) at which each leap second ended: 00:00:00 UTC of the day after
    // the inserted 23:59:60.
    static std::span<const std::int64_t> insertions();

    // Leap seconds inserted up to the Unix time (milliseconds).
    static int insertedUpTo(std::int64_t unixMs);

    // Removes the elapsed leap seconds; a moment inside a leap second maps to the last
    // millisecond before it. The ticks are truncated toward zero to milliseconds.
    static std::int64_t utcTicksToUnixMs(std::int64_t ticks100ns);
    // The inverse: adds the leap seconds inserted up to the moment (saturating).
    static std::int64_t unixMsToUtcTicks(std::int64_t unixMs);

    // The current time on the leap-second counting scale.
    static std::int64_t nowUtcTicks();
};

} // namespace dud::utils
