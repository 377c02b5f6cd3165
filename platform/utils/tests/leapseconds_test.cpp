/*
 * Checks the conversion between Unix milliseconds and a UTC tick count, 10,000 ticks to the
 * millisecond, that also counts the inserted leap seconds. The number of seconds inserted up to a
 * moment is the offset between the two scales. The samples therefore sit on both sides of an
 * insertion, inside the inserted second itself and at the ends of the range.
 */
#include <dud/utils/leapseconds.h>

#include <QDateTime>
#include <gtest/gtest.h>

using dud::utils::LeapSeconds;

namespace {

std::int64_t unixMs(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

TEST(LeapSeconds, TableAndCounts)
{
    EXPECT_EQ(LeapSeconds::insertions().size(), 27u);
    EXPECT_EQ(LeapSeconds::insertedUpTo(unixMs("1972-06-30T23:59:59.999Z")), 0);
    EXPECT_EQ(LeapSeconds::insertedUpTo(unixMs("1972-07-01T00:00:00.000Z")), 1);
    EXPECT_EQ(LeapSeconds::insertedUpTo(unixMs("2016-12-31T23:59:59.999Z")), 26);
    EXPECT_EQ(LeapSeconds::insertedUpTo(unixMs("2017-01-01T00:00:00.000Z")), 27);
    EXPECT_EQ(LeapSeconds::insertedUpTo(unixMs("2025-06-01T12:00:00.000Z")), 27);
}

TEST(LeapSeconds, ConversionsBothWays)
{
    // The first two samples precede the first insertion, where the offset is zero; the 2016 and
    // 2017 ones lie on either side of the last.
    for (const char* iso : {"1970-01-01T00:00:00.000Z", "1971-03-04T05:06:07.089Z", "1990-05-05T10:00:00.500Z",
                            "2016-12-31T23:59:59.999Z", "2017-01-01T00:00:00.000Z", "2024-02-29T12:34:56.789Z"}) {
        SCOPED_TRACE(iso);
        const std::int64_t ms = unixMs(iso);
        const std::int64_t ticks = LeapSeconds::unixMsToUtcTicks(ms);
        EXPECT_EQ(LeapSeconds::utcTicksToUnixMs(ticks), ms);
    }
    // 27 s ahead since 2017.
    const std::int64_t ms2020 = unixMs("2020-01-01T00:00:00.000Z");
    EXPECT_EQ(LeapSeconds::unixMsToUtcTicks(ms2020), (ms2020 + 27'000) * 10'000);
    // Sub-millisecond ticks truncate.
    EXPECT_EQ(LeapSeconds::utcTicksToUnixMs((ms2020 + 27'000) * 10'000 + 9'999), ms2020);
}

TEST(LeapSeconds, MomentInsideLeapSecondMapsToLastMillisecondBefore)
{
    const std::int64_t end2017 = unixMs("2017-01-01T00:00:00.000Z");
    // On the counting scale 2016-12-31T23:59:60 starts at end2017 + 26 s.
    const std::int64_t insideStart = (end2017 + 26'000) * 10'000;
    const std::int64_t insideLate = (end2017 + 26'999) * 10'000;
    // The inserted second has no Unix millisecond of its own: offsets 26,000 and 26,999 ms both
    // give end2017 - 1, and 27,000 gives end2017.
    EXPECT_EQ(LeapSeconds::utcTicksToUnixMs(insideStart), end2017 - 1);
    EXPECT_EQ(LeapSeconds::utcTicksToUnixMs(insideLate), end2017 - 1);
    EXPECT_EQ(LeapSeconds::utcTicksToUnixMs((end2017 + 27'000) * 10'000), end2017);
}

TEST(LeapSeconds, NowAndExtremes)
{
    const std::int64_t now = LeapSeconds::nowUtcTicks();
    const std::int64_t sys = QDateTime::currentMSecsSinceEpoch();
    EXPECT_NEAR(static_cast<double>(LeapSeconds::utcTicksToUnixMs(now)), static_cast<double>(sys), 5'000.0);
    // Half the maximum times 10,000 does not fit in 64 bits, so the result must stop at the
    // maximum instead of wrapping.
    EXPECT_EQ(LeapSeconds::unixMsToUtcTicks(std::numeric_limits<std::int64_t>::max() / 2),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(LeapSeconds::utcTicksToUnixMs(-10'000), -1);
}
