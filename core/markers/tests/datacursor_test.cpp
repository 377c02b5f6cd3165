/*
 * Checks how a DataCursor holds its place on a sweep: by position, by relative position from 0 to
 * 1, by index and by the value read there. Most tests share a fixture with a five-point sweep,
 * then move the cursor or change the output beneath it and read the cursor back. Signal spies
 * check that changes which do not affect the cursor stay silent.
 */
#include "markers_support.h"

#include <dud/core/markers/datacursor.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dud;
using core::DataCursor;
using test::TestOutput;

namespace {

// Five points 1..5 MHz with values 10, 20, 30, 40, 50.
class DataCursorTest : public ::testing::Test
{
protected:
    DataCursorTest() { output.setReal({10, 20, 30, 40, 50}); }

    // Declared before the cursor, which is given its address: the output is built first and
    // destroyed last.
    TestOutput output{test::range(5, 1e6, 1e6)};
    DataCursor cursor{&output};
};

TEST_F(DataCursorTest, MovesClampsAndInterpolates)
{
    struct Case
    {
        double x;
        double position;
        double relative;
        // Either a single point or, between two points, the pair of their indices.
        core::DataCursor::Index index;
        double value;
    };
    const Case cases[] = {
        {9e6, 5e6, 1.0, 4, 50.0},                     // beyond the last point
        {-1e6, 1e6, 0.0, 0, 10.0},                    // before the first point
        {3e6, 3e6, 0.5, 2, 30.0},                     // on a point
        {3e6 * (1 - 1e-14), 3e6, 0.5, 2, 30.0},       // fuzzily on a point
        {2.5e6, 2.5e6, 0.375, std::pair(1, 2), 25.0}, // between points: interpolated
        {4.25e6, 4.25e6, 0.8125, std::pair(3, 4), 42.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        cursor.setAbscissaPosition(c.x);
        EXPECT_NEAR(cursor.abscissaPosition(), c.position, 1e-6);
        EXPECT_NEAR(cursor.relativePosition(), c.relative, 1e-12);
        EXPECT_EQ(cursor.abscissaIndex(), c.index);
        EXPECT_DOUBLE_EQ(cursor.value().real(), c.value);
    }
}

TEST_F(DataCursorTest, DiscreteCursorSnapsToNearestPointLaterOnTie)
{
    cursor.setAbscissaPosition(2.5e6);
    QSignalSpy moved(&cursor, &DataCursor::abscissaPositionChanged);
    // Switching interpolation off moves the cursor at once. 2.5 MHz is as far from 2 as from 3
    // MHz, and the later point wins.
    cursor.enableInterpolation(false);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 3e6);
    EXPECT_EQ(cursor.abscissaIndex(), DataCursor::Index(2));
    // Here there is no tie: 1.4 MHz is 0.4 from the first point and 0.6 from the second.
    cursor.setAbscissaPosition(1.4e6);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 1e6);
    // Switching interpolation on again leaves the cursor where it is.
    moved.clear();
    cursor.enableInterpolation(true);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 1e6);
}

TEST_F(DataCursorTest, RelativePositionIsClamped)
{
    cursor.setRelativePosition(1.5);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 5e6);
    EXPECT_DOUBLE_EQ(cursor.relativePosition(), 1.0);
    cursor.setRelativePosition(-0.2);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 1e6);
    EXPECT_DOUBLE_EQ(cursor.relativePosition(), 0.0);
    // A quarter of the 4 MHz span above the start: 1 + 0.25 * 4 = 2 MHz.
    cursor.setRelativePosition(0.25);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2e6);
}

TEST_F(DataCursorTest, SteppingFromBetweenPointsAndAtTheEnds)
{
    cursor.setAbscissaPosition(2.5e6);
    // From between two points, a step ends on the adjacent point and does not go a full spacing to
    // 3.5 MHz.
    cursor.goToNextAbscissaPoint();
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 3e6);
    cursor.setAbscissaPosition(2.5e6);
    cursor.goToPrevAbscissaPoint();
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2e6);
    cursor.setAbscissaPosition(5e6);
    QSignalSpy moved(&cursor, &DataCursor::abscissaPositionChanged);
    cursor.goToNextAbscissaPoint();
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 5e6);
    cursor.setAbscissaPosition(1e6);
    // The move to 1 MHz was itself a change, so the spy is emptied before the step that must stay
    // silent.
    moved.clear();
    cursor.goToPrevAbscissaPoint();
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 1e6);
    EXPECT_EQ(moved.count(), 0);
}

TEST_F(DataCursorTest, NewAbscissaOfSameKindClampsOtherKindKeepsRelativePlace)
{
    cursor.setAbscissaPosition(4.5e6);
    output.setPoints(test::range(3, 1e6, 1e6)); // 1..3 MHz
    // The axis is still a frequency, so 4.5 MHz is kept as far as possible and ends at the new
    // last point.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 3e6);
    EXPECT_DOUBLE_EQ(cursor.relativePosition(), 1.0);

    cursor.setRelativePosition(0.25); // 1.5 MHz
    output.setPoints(test::range(5, 0.0, 1e-9), units::UnitType::Second);
    EXPECT_DOUBLE_EQ(cursor.relativePosition(), 0.25);
    // On an axis in seconds a frequency means nothing, so the relative place is kept: 0.25 of 4 ns
    // is 1 ns.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 1e-9);
}

// Time domain on, its range changed, and off again: the marker is back on its frequency.
TEST_F(DataCursorTest, BackOnAnAxisOfAKindItLeftTheCursorReturnsToItsPlace)
{
    output.setPoints(test::range(5, 1e6, 1e6)); // 1..5 MHz
    cursor.setAbscissaPosition(2.5e6);
    output.setPoints(test::range(5, 0.0, 1e-9), units::UnitType::Second);
    // A second change within the time axis must not overwrite the remembered frequency.
    output.setPoints(test::range(11, 0.0, 0.5e-9), units::UnitType::Second);
    output.setPoints(test::range(5, 1e6, 1e6));
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.5e6);
    // A sweep that no longer holds the place clamps it as for any new sweep.
    output.setPoints(test::range(5, 0.0, 1e-9), units::UnitType::Second);
    output.setPoints(test::range(3, 3e6, 1e6));
    // The remembered 2.5 MHz lies below the new sweep of 3 to 5 MHz, so the cursor goes to its
    // first point.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 3e6);
}

// Five points with three values do not belong together. The cursor must read 0 even though its own
// index, 1, has a value, and must read 2 once a full set of five is announced.
TEST_F(DataCursorTest, MismatchedDataReadsZero)
{
    cursor.setAbscissaPosition(2e6);
    ASSERT_DOUBLE_EQ(cursor.value().real(), 20.0);
    test::LooseOutput other;
    other.axis = test::sweepAbscissa(test::range(5, 1e6, 1e6));
    other.values = {1, 2, 3};
    cursor.setInput(&other);
    EXPECT_DOUBLE_EQ(cursor.value().real(), 0.0);
    other.values = {1, 2, 3, 4, 5};
    emit other.dataReady(0, dud::view<std::complex<double>>(other.values.data(), 5));
    EXPECT_DOUBLE_EQ(cursor.value().real(), 2.0);
}

TEST_F(DataCursorTest, DataChunksThatMissTheCursorEmitNothing)
{
    cursor.setAbscissaPosition(2.5e6); // between points 1 and 2
    QSignalSpy changed(&cursor, &DataCursor::valueChanged);
    // Replaces points 3 and 4, which play no part in the value between points 1 and 2.
    output.setReal({99, 99}, 3);
    EXPECT_EQ(changed.count(), 0);
    output.setReal({21}, 1);
    EXPECT_EQ(changed.count(), 1);
    // Point 1 went from 20 to 21, so halfway to 30 the value is (21 + 30) / 2 = 25.5.
    EXPECT_DOUBLE_EQ(cursor.value().real(), 25.5);
    // The same values again emit nothing.
    output.setReal({21}, 1);
    EXPECT_EQ(changed.count(), 1);
}

// Uses its own output without any points, as the fixture would supply a sweep. Moves, steps and
// relative positions must then all leave position, index and value at zero.
TEST(DataCursor, EmptyAbscissaLeavesEverythingUnchanged)
{
    core::TraceDataOutput output;
    DataCursor cursor(&output);
    cursor.setAbscissaPosition(5.0);
    cursor.goToNextAbscissaPoint();
    cursor.setRelativePosition(0.5);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 0.0);
    EXPECT_EQ(cursor.abscissaIndex(), DataCursor::Index(0));
    EXPECT_EQ(cursor.value(), std::complex<double>());
}

} // namespace
