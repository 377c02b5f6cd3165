// The bounded range: clamping into the bounds and the signals of what changed.
#include <dud/core/collections/boundedrange.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using dud::core::BoundedRange;

namespace {

// Counts the three signals of one range. It is created after the range, so the range's
// construction is not counted, and the counts add up over all later calls.
struct Spies
{
    explicit Spies(BoundedRange<double>& range)
        : min(&range, &dud::core::BoundedRangeSignals::minChanged)
        , max(&range, &dud::core::BoundedRangeSignals::maxChanged)
        , range(&range, &dud::core::BoundedRangeSignals::rangeChanged)
    {}
    std::array<int, 3> counts() const { return {int(min.count()), int(max.count()), int(range.count())}; }

    QSignalSpy min;
    QSignalSpy max;
    QSignalSpy range;
};

} // namespace

// Each case starts from a new range of 1e9 to 2e9 within the bounds 0 to 2e11, so its counts come
// from a single setRange() call.
TEST(BoundedRange, ClampsAndReportsWhatChanged)
{
    struct Case
    {
        const char* name;
        double min, max;
        double expectedMin, expectedMax;
        std::array<int, 3> signalCounts; // min, max, range
    };
    // In "within tolerance" the minimum moves by 1e-4, far more than EXPECT_DOUBLE_EQ accepts, so
    // the new value must be stored although no signal is sent. In "min above max" the minimum
    // wins: 5e9 and 1e9 give 5e9 for both ends, and both differ from the start.
    const Case cases[] = {
        {"unchanged", 1e9, 2e9, 1e9, 2e9, {0, 0, 0}},
        {"within tolerance", 1e9 * (1 + 1e-13), 2e9, 1e9 * (1 + 1e-13), 2e9, {0, 0, 0}},
        {"only maximum", 1e9, 3e9, 1e9, 3e9, {0, 1, 1}},
        {"only minimum", 5e8, 2e9, 5e8, 2e9, {1, 0, 1}},
        {"both", 3e8, 4e9, 3e8, 4e9, {1, 1, 1}},
        {"below the lower bound", -5.0, 2e9, 0.0, 2e9, {1, 0, 1}},
        {"above the upper bound", 1e9, 3e11, 1e9, 2e11, {0, 1, 1}},
        {"min above max", 5e9, 1e9, 5e9, 5e9, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedRange<double> range(0.0, 2e11, 1e9, 2e9);
        Spies spies(range);
        range.setRange(c.min, c.max);
        EXPECT_DOUBLE_EQ(range.min(), c.expectedMin);
        EXPECT_DOUBLE_EQ(range.max(), c.expectedMax);
        EXPECT_EQ(spies.counts(), c.signalCounts);
        // Whatever was asked for, the order lower bound, minimum, maximum, upper bound must hold
        // afterwards.
        EXPECT_LE(range.lowerBound(), range.min());
        EXPECT_LE(range.min(), range.max());
        EXPECT_LE(range.max(), range.upperBound());
    }
}

// A purely relative comparison finds no nonzero number close to 0, so the tolerance needs an
// absolute part as well; this pins down its size between 1e-13 and 1e-9.
TEST(BoundedRange, ValuesNearZero)
{
    BoundedRange<double> range(-1.0, 1.0, 0.0, 0.5);
    Spies spies(range);
    range.setRange(1e-13, 0.5);
    EXPECT_EQ(spies.counts(), (std::array<int, 3>{0, 0, 0})) << "0 and 1e-13 count as equal";
    // The counts are totals since the spies were made; the first call added nothing, so this one
    // accounts for both signals.
    range.setRange(1e-9, 0.5);
    EXPECT_EQ(spies.counts(), (std::array<int, 3>{1, 0, 1})) << "0 and 1e-9 differ";
}

TEST(BoundedRange, SignalOrderIsMinMaxRange)
{
    BoundedRange<double> range(0.0, 10.0, 1.0, 2.0);
    QStringList order;
    QObject::connect(&range, &dud::core::BoundedRangeSignals::minChanged, [&] { order << "min"; });
    QObject::connect(&range, &dud::core::BoundedRangeSignals::maxChanged, [&] { order << "max"; });
    QObject::connect(&range, &dud::core::BoundedRangeSignals::rangeChanged, [&] { order << "range"; });
    // Both ends move, so all three signals are sent, and a listener to rangeChanged hears it after
    // the two single ones.
    range.setRange(3.0, 4.0);
    EXPECT_EQ(order, (QStringList{"min", "max", "range"}));
}
