/*
 * Runs the marker searches on small traces with known values and checks where the marker ends up.
 * A test fills the trace output, the format turns its complex values into real ones, and the
 * controller's processor moves the cursor, limited to the interval of the range lines while these
 * are enabled. Searches run either on demand or, with tracking on, when trace data, the range or
 * the target value changes. Later tests check the controller's choice of processor, its saved
 * settings and the range lines on their own.
 */
#include "markers_support.h"

#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/peaksearch.h>
#include <dud/core/markers/targetsearch.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace dud;
using core::markersearch::SearchTransition;
using core::markersearch::SearchType;

namespace {

// A marker on a trace whose points stand at 1, 2, 3, ... with the given real values.
class SearchTest : public ::testing::Test
{
protected:
    // Gives the trace new points and then its values, one per point, so the length may change
    // between calls. Three values stand at 1, 2 and 3, which makes an index in setReal() one less
    // than the abscissa.
    void setTrace(const std::vector<double>& values)
    {
        output.setPoints(test::range(static_cast<int>(values.size()), 1.0, 1.0));
        output.setReal(values);
    }
    // Places the marker, runs the search of `type` and answers where the marker is.
    double searchFrom(double x, SearchType type)
    {
        // The position comes first because peak and target searches judge "nearest", "left" and
        // "right" from where the marker stands. If nothing is found, this same x comes back, which
        // is how the tests recognise a failed search.
        cursor.setAbscissaPosition(x);
        controller.setSearchType(type);
        controller.processor()->performSearch();
        return cursor.abscissaPosition();
    }
    core::PeakSearchAttributes& peak() { return *controller.peakSearchAttributes(); }
    core::TargetSearchAttributes& target() { return *controller.targetSearchAttributes(); }
    core::RangeLine& range() { return *lines.rangeLine(); }

    // The order of these members matters. The lines, cursor and format take the address of the
    // output, and the controller takes those of the cursor and lines, so each is built after what
    // it points to and destroyed before it.
    test::TestOutput output;
    core::MarkerSearchRangeLines lines{&output};
    core::DataCursor cursor{&output};
    core::RealMarkerFormat format{&output};
    core::MarkerSearchController controller{&cursor, &lines};

    // Gives the controller its source of real values before a test searches. A derived fixture
    // that overrides SetUp() has to call this one.
    void SetUp() override { controller.setMarkerFormat(&format); }
};

// Minimum and maximum

TEST_F(SearchTest, MinimumAndMaximumOverTheWholeTrace)
{
    setTrace({3, 1, 4, 1, 5, 9, 2, 6});
    // The 9 is the sixth value and so stands at 6. The smallest value, 1, stands at both 2 and 4.
    EXPECT_DOUBLE_EQ(searchFrom(8, SearchType::Maximum), 6.0);
    EXPECT_DOUBLE_EQ(searchFrom(8, SearchType::Minimum), 2.0); // the first of two equal minima
    setTrace({7, 7, 7, 7});
    // The marker starts between two points, at 3.5, and equal values do not keep it there.
    EXPECT_DOUBLE_EQ(searchFrom(3.5, SearchType::Maximum), 1.0); // a flat trace: the interval's start
}

// No trace point lies between 1.2 and 1.8, so only the ends of the range can be results. On the
// straight line from 0 at 1 to 10 at 2 they read 2 and 8.
TEST_F(SearchTest, RangeBetweenTwoPointsGoesToTheBetterEnd)
{
    setTrace({0, 10, 0});
    lines.setIsEnabled(true);
    range().setStart(1.2);
    range().setStop(1.8);
    EXPECT_DOUBLE_EQ(searchFrom(3, SearchType::Maximum), 1.8);
    EXPECT_DOUBLE_EQ(searchFrom(3, SearchType::Minimum), 1.2);
    setTrace({5, 5, 5});
    // Unlike the flat trace over whole points, which answers its start, a tie between the two
    // range ends goes to the stop.
    EXPECT_DOUBLE_EQ(searchFrom(3, SearchType::Maximum), 1.8); // equal ends: the stop
}

// The marker at 5 reads 50, more than anything in the range from 1 to 4. It must still move to the
// largest value inside, the 3 at 4, so the marker's own value does not count when it stands
// outside.
TEST_F(SearchTest, RangeMovesABetterMarkerOutsideIntoTheRange)
{
    setTrace({0, 1, 2, 3, 50, 4});
    lines.setIsEnabled(true);
    range().setStart(1);
    range().setStop(4);
    EXPECT_DOUBLE_EQ(searchFrom(5, SearchType::Maximum), 4.0);
}

TEST_F(SearchTest, TrackingSearchesTheArrivingPieces)
{
    setTrace({0, 1, 2, 3, 4, 5, 6, 7});
    controller.setSearchType(SearchType::Maximum);
    controller.setIsAutomaticTrackingEnabled(true);
    // No search was asked for: switching tracking on searches at once and finds the 7 at 8.
    ASSERT_DOUBLE_EQ(cursor.abscissaPosition(), 8.0);
    // A piece before the marker with a larger value moves it; a smaller one leaves it.
    output.setReal({20, 1}, 1);
    // The piece begins at index 1, so 20 lands at 2 and 1 at 3. As 20 exceeds the 7 under the
    // marker, the marker moves.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
    output.setReal({3, 4}, 4);
    // The 3 and 4 land at 5 and 6 and stay below the 20 at the marker.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
    // The peak under the marker falls: the whole trace is searched again.
    output.setReal({0}, 1);
    // With 0 now at 2, comparing only the arriving piece would leave the marker on a value that is
    // no longer the largest. The whole trace gives the 7 at 8.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 8.0);
    // Without tracking the trace updates without moving the marker.
    controller.setIsAutomaticTrackingEnabled(false);
    output.setReal({100}, 2);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 8.0);
}

// Peak

// Peaks of 5, 3, 10 and 2 at 2, 4, 6 and 8 with valleys of 0 between them.
class PeakSearchTest : public SearchTest
{
protected:
    // The base call installs the marker format. The trace begins and ends with 0, so that each
    // peak has a lower neighbour on both sides.
    void SetUp() override
    {
        SearchTest::SetUp();
        setTrace({0, 5, 0, 3, 0, 10, 0, 2, 0});
        // Maxima only: with both polarities the valleys between them count as well.
        peak().setPolarity(SearchTransition::Positive);
    }
    double peakFrom(double x, core::PeakSearchAttributes::PeakSearchType type)
    {
        // The type is set for each search, so a case does not depend on the one before it.
        peak().setType(type);
        return searchFrom(x, SearchType::Peak);
    }
};

TEST_F(PeakSearchTest, NearestLeftAndRight)
{
    using T = core::PeakSearchAttributes;
    // Each case gives a start, a direction and the expected place. From 4.8 the peak at 4 is 0.8
    // away and the one at 6 is 1.2 away, so the left one wins.
    struct Case
    {
        double from;
        T::PeakSearchType type;
        double to;
    };
    const Case cases[] = {
        {6, T::Peak, 6},                     // on a peak: it stays
        {6, T::Right, 8},                    // the next peak to the right
        {6, T::Left, 4},  {4.8, T::Peak, 4}, // nearer to the left one
        {5, T::Peak, 6},                     // equally near: the right one
        {8, T::Right, 8},                    // nothing further right: it stays
        {4, T::Left, 4},                     // the peak at the second point is never found leftwards
    };
    for (const Case& c : cases) {
        // Adds the start and type to a failure message, since all cases share one assertion.
        SCOPED_TRACE(testing::Message() << c.from << " " << c.type);
        EXPECT_DOUBLE_EQ(peakFrom(c.from, c.type), c.to);
    }
}

TEST_F(PeakSearchTest, ExcursionIsStrictAndThresholdBoundsEveryPolarity)
{
    using T = core::PeakSearchAttributes;
    peak().setExcursion(2.0); // the drop beside the peak at 8 is exactly 2
    // The peak at 8 rises 2 above its valleys, and a drop equal to the excursion is not enough.
    // The marker stays at 6.
    EXPECT_DOUBLE_EQ(peakFrom(6, T::Right), 6.0);
    peak().setExcursion(-3.0);
    // A negative excursion is stored as 0.
    EXPECT_DOUBLE_EQ(peak().excursion(), 0.0);

    // Two dips, -50 at 3 and -120 at 6. The threshold is still at its default of -110, which a dip
    // must also lie above although the search looks for minima.
    setTrace({0, 0, -50, 0, 0, -120, 0, 0});
    peak().setExcursion(1.0);
    peak().setPolarity(SearchTransition::Negative);
    EXPECT_DOUBLE_EQ(peakFrom(1, T::Right), 3.0);
    EXPECT_DOUBLE_EQ(peakFrom(3, T::Right), 3.0); // -120 lies below the threshold
    peak().setThreshold(-130.0);
    // With the threshold at -130 the dip of -120 passes and is found.
    EXPECT_DOUBLE_EQ(peakFrom(3, T::Right), 6.0);
}

TEST_F(PeakSearchTest, RangeEdgesAreNeverResults)
{
    using T = core::PeakSearchAttributes;
    lines.setIsEnabled(true);
    // The peak at 6 is the first point of the interval.
    range().setStart(6);
    range().setStop(7.5);
    // The marker stands outside the range and is not pulled into it when the search finds nothing,
    // unlike in a maximum search.
    EXPECT_DOUBLE_EQ(peakFrom(9, T::Left), 9.0);
    // The peak at 8 is the last point of the interval.
    range().setStop(8);
    range().setStart(6.5);
    EXPECT_DOUBLE_EQ(peakFrom(1, T::Right), 1.0);
    // Inside, both are found.
    range().setStart(5.5);
    EXPECT_DOUBLE_EQ(peakFrom(9, T::Left), 8.0);
}

// Target

class TargetSearchTest : public SearchTest
{
protected:
    // Sets the direction for this search only. Target value and transition keep what the test set
    // before.
    double targetFrom(double x, core::TargetSearchAttributes::TargetSearchType type)
    {
        target().setType(type);
        return searchFrom(x, SearchType::Target);
    }
};

TEST_F(TargetSearchTest, CrossingsByDirection)
{
    using T = core::TargetSearchAttributes;
    // The level 5 is crossed at 1.5 and 3.5 upwards and at 2.5 and 4.5 downwards, each halfway
    // between two points.
    setTrace({0, 10, 0, 10, 0});
    target().setTargetValue(5);
    struct Case
    {
        double from;
        SearchTransition transition;
        T::TargetSearchType type;
        double to;
    };
    const Case cases[] = {
        {1, SearchTransition::Both, T::Target, 1.5},
        {1.5, SearchTransition::Both, T::Target, 1.5}, // already on a crossing: it stays
        {1.5, SearchTransition::Both, T::Right, 2.5},  // not its own position
        {2, SearchTransition::Both, T::Target, 2.5},   // equally near: the right one
        {2, SearchTransition::Negative, T::Target, 2.5},
        {2, SearchTransition::Positive, T::Target, 1.5},
        {3, SearchTransition::Positive, T::Right, 3.5},
        {3, SearchTransition::Negative, T::Left, 2.5},
        {4, SearchTransition::Negative, T::Right, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << static_cast<int>(c.transition) << " " << c.type);
        // The transition filters the crossings before the nearest is taken: from 2, both 1.5 and
        // 2.5 are equally near, and the direction alone decides which is the result.
        target().setTargetTransition(c.transition);
        EXPECT_DOUBLE_EQ(targetFrom(c.from, c.type), c.to);
    }
}

TEST_F(TargetSearchTest, NoCrossingLeavesTheMarker)
{
    using T = core::TargetSearchAttributes;
    setTrace({0, 1, 2, 1});
    target().setTargetValue(5);
    // The trace peaks at 2 and never reaches 5, so the marker keeps even a position between two
    // points.
    EXPECT_DOUBLE_EQ(targetFrom(2.2, T::Target), 2.2);
    setTrace({10, 0});
    target().setTargetTransition(SearchTransition::Positive);
    // The trace does pass 5 at 1.5, but downwards, while only upward crossings are asked for.
    EXPECT_DOUBLE_EQ(targetFrom(1, T::Target), 1.0);
}

// The two ends of the interval are treated differently: a level met exactly at the lower end
// counts as a crossing, one met exactly at the upper end does not.
TEST_F(TargetSearchTest, LevelAtTheIntervalEnds)
{
    using T = core::TargetSearchAttributes;
    setTrace({0, 10, 20});
    lines.setIsEnabled(true);
    range().setStart(1);
    range().setStop(2.5);
    target().setTargetValue(15); // reached exactly at the upper end
    EXPECT_DOUBLE_EQ(targetFrom(1, T::Right), 1.0);
    range().setStart(1.5);
    range().setStop(3);
    target().setTargetValue(5); // reached exactly at the lower end
    EXPECT_DOUBLE_EQ(targetFrom(3, T::Left), 1.5);
}

TEST_F(TargetSearchTest, TrackingFollowsTheNearestCrossing)
{
    using T = core::TargetSearchAttributes;
    // The values rise by 10 per point, so the level 15 is met at 2.5 and 35 at 4.5.
    setTrace({0, 10, 20, 30, 40});
    target().setTargetValue(15);
    target().setType(T::Left);
    cursor.setAbscissaPosition(5);
    controller.setSearchType(SearchType::Target);
    controller.setIsAutomaticTrackingEnabled(true);
    // Tracking has to follow the nearest crossing, so a left or right type falls back to Target.
    EXPECT_EQ(target().type(), T::Target); // undone at the search
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.5);
    target().setTargetValue(35);
    // Changing the target value searches again without a call to performSearch().
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 4.5);
    // A piece of one point forms a piece with the point before it.
    output.setReal({60}, 4);
    // Only the last point changes, to 60. The line from 30 at 4 to 60 at 5 meets 35 after 5/30 of
    // the step, which is only found if the unchanged point before the piece is used too.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 4.0 + 1.0 / 6.0);
}

// Controller

TEST_F(SearchTest, ControllerTypesAndTracking)
{
    EXPECT_EQ(controller.searchType(), SearchType::Minimum);
    EXPECT_FALSE(controller.isAutomaticTrackingEnabled());
    // Kept to show below that minimum and maximum share one processor object.
    core::MarkerSearchProcessorBase* minMax = controller.processor();
    ASSERT_NE(dynamic_cast<core::MinMaxSearchProcessor*>(minMax), nullptr);
    QSignalSpy types(&controller, &core::MarkerSearchController::searchTypeChanged);
    QSignalSpy tracking(&controller, &core::MarkerSearchController::isAutomaticTrackingEnabledChanged);
    controller.setSearchType(SearchType::Minimum);
    // Setting the current type again emits nothing.
    EXPECT_EQ(types.count(), 0);
    controller.setSearchType(SearchType::Maximum);
    EXPECT_EQ(controller.processor(), minMax);

    controller.setIsAutomaticTrackingEnabled(true);
    controller.setSearchType(SearchType::Peak);
    // One signal for switching tracking on and one for the change to Peak, which switches it off.
    EXPECT_EQ(tracking.count(), 2);
    EXPECT_FALSE(controller.isAutomaticTrackingEnabled());
    EXPECT_NE(dynamic_cast<core::PeakMarkerSearchProcessor*>(controller.processor()), nullptr);
    controller.setIsAutomaticTrackingEnabled(true);
    // Peak search refuses tracking, so the request changes nothing and emits nothing.
    EXPECT_EQ(tracking.count(), 2);
    controller.setSearchType(SearchType::Target);
    EXPECT_NE(dynamic_cast<core::TargetMarkerSearchProcessor*>(controller.processor()), nullptr);
    controller.setSearchType(SearchType::Minimum);
    EXPECT_NE(dynamic_cast<core::MinMaxSearchProcessor*>(controller.processor()), nullptr);
    // Maximum, Peak, Target and Minimum each changed the type; the repeated Minimum at the start
    // did not.
    EXPECT_EQ(types.count(), 4);
}

TEST_F(SearchTest, TrackingFollowsRangeLinesOnlyWhileEnabled)
{
    // The 9 stands at 2 and the 8 at 5, so the result shows whether the range from 3 to 6 is in
    // force.
    setTrace({0, 9, 0, 0, 8, 0});
    controller.setSearchType(SearchType::Maximum);
    controller.setIsAutomaticTrackingEnabled(true);
    ASSERT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
    range().setStop(6);
    range().setStart(3); // range disabled: nothing moves
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
    lines.setIsEnabled(true); // searches again inside [3, 6]
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 5.0);
    range().setStart(1);
    // The range is now 1 to 6 and takes in the 9 again: moving an enabled line also starts a
    // search.
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
}

TEST_F(SearchTest, TrackingMovesToTheNewInput)
{
    setTrace({0, 1, 2});
    test::TestOutput other(test::range(3, 1.0, 1.0));
    core::RealMarkerFormat otherFormat(&other);
    controller.setSearchType(SearchType::Maximum);
    controller.setIsAutomaticTrackingEnabled(true);
    ASSERT_DOUBLE_EQ(cursor.abscissaPosition(), 3.0);
    cursor.setInput(&other);
    controller.setMarkerFormat(&otherFormat);
    // The new output has points but no values yet, so the test only records the position and makes
    // no claim about it.
    const double settled = cursor.abscissaPosition();
    // This 9 would be the largest value, at 1, if the controller still followed the old output.
    output.setReal({9}, 0);
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), settled);
    other.setReal({0, 9, 0});
    EXPECT_DOUBLE_EQ(cursor.abscissaPosition(), 2.0);
}

TEST_F(SearchTest, SaveAndRecall)
{
    // The settings go to a file in a temporary directory, not to the user's own. The directory is
    // declared first, so it outlives the settings object, which may still write when it is
    // destroyed.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("markers.ini"), QSettings::IniFormat);
    controller.setSearchType(SearchType::Peak);
    peak().setExcursion(3.5);
    peak().setPolarity(SearchTransition::Negative);
    peak().setType(core::PeakSearchAttributes::Left);
    controller.save(settings);

    core::MarkerSearchController recalled(&cursor, &lines);
    recalled.recall(settings);
    EXPECT_EQ(recalled.searchType(), SearchType::Peak);
    EXPECT_DOUBLE_EQ(recalled.peakSearchAttributes()->excursion(), 3.5);
    EXPECT_EQ(recalled.peakSearchAttributes()->polarity(), SearchTransition::Negative);
    EXPECT_EQ(recalled.peakSearchAttributes()->type(), core::PeakSearchAttributes::Left);
    // The threshold was never set, so the default of -110 survives the round trip.
    EXPECT_DOUBLE_EQ(recalled.peakSearchAttributes()->threshold(), -110.0);

    settings.clear();
    // Keys written by hand fix the stored format: type 2 is Target, and the attributes lie under
    // the search_processor group. The transition has no key here and falls back to Both.
    settings.setValue("search_type", 2);
    settings.setValue("search_automatic_tracking_enabled", true);
    settings.setValue("search_processor/target_value", -3.0);
    core::MarkerSearchController target(&cursor, &lines);
    target.recall(settings);
    EXPECT_EQ(target.searchType(), SearchType::Target);
    EXPECT_TRUE(target.isAutomaticTrackingEnabled());
    EXPECT_DOUBLE_EQ(target.targetSearchAttributes()->targetValue(), -3.0);
    EXPECT_EQ(target.targetSearchAttributes()->transition(), SearchTransition::Both);

    settings.clear();
    core::MarkerSearchController defaults(&cursor, &lines);
    // Moves away from the default first, so that the test can tell a reset by recall() from a
    // value left untouched.
    defaults.setSearchType(SearchType::Maximum);
    defaults.recall(settings);
    EXPECT_EQ(defaults.searchType(), SearchType::Minimum);
    EXPECT_FALSE(defaults.isAutomaticTrackingEnabled());
}

// Range lines

TEST(RangeLines, DragTheOtherLineAlongAndClamp)
{
    test::TestOutput output(test::range(5, 1e6, 1e6));
    core::MarkerSearchRangeLines lines(&output);
    core::RangeLine& line = *lines.rangeLine();
    EXPECT_FALSE(lines.isEnabled());
    EXPECT_FALSE(lines.isLinesVisible());
    // New lines start at the two ends of the sweep.
    EXPECT_DOUBLE_EQ(line.start(), 1e6);
    EXPECT_DOUBLE_EQ(line.stop(), 5e6);

    line.setStop(3e6);
    QList<QString> order;
    QObject::connect(&line, &core::RangeLine::startChanged, [&] { order << "start"; });
    QObject::connect(&line, &core::RangeLine::stopChanged, [&] { order << "stop"; });
    line.setStart(4e6);
    // The start passes the stop at 3e6 and takes it along to 4e6. The dragged line reports first,
    // before the line that was set.
    EXPECT_EQ(order, (QList<QString>{"stop", "start"}));
    EXPECT_DOUBLE_EQ(line.stop(), 4e6);
    order.clear();
    line.setStop(2e6);
    EXPECT_EQ(order, (QList<QString>{"start", "stop"}));
    EXPECT_DOUBLE_EQ(line.start(), 2e6);
    line.setStart(-5.0);
    EXPECT_DOUBLE_EQ(line.start(), 1e6);
    line.setStop(9e9);
    EXPECT_DOUBLE_EQ(line.stop(), 5e6);
    order.clear();
    line.setStop(5e6 * (1 + 1e-14));
    // The value differs from the present stop, 5e6, only by a tiny fraction, and no signal is
    // emitted.
    EXPECT_TRUE(order.isEmpty());

    // The sweep's stop moves down: the stop line is pulled along.
    output.setPoints(test::range(4, 1e6, 1e6));
    EXPECT_DOUBLE_EQ(line.upperLimit(), 4e6);
    EXPECT_DOUBLE_EQ(line.stop(), 4e6);
    // No points: the limits stay.
    output.setPoints({});
    // An empty abscissa has no ends to take limits from, so those of the last sweep remain.
    EXPECT_DOUBLE_EQ(line.upperLimit(), 4e6);
}

TEST(RangeLines, RecallWithoutKeysClampsZeroIntoTheSpan)
{
    test::TestOutput output(test::range(5, 1e6, 1e6));
    core::MarkerSearchRangeLines lines(&output);
    lines.setIsEnabled(true);
    lines.rangeLine()->setStart(2e6);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("lines.ini"), QSettings::IniFormat);
    lines.save(settings);
    core::MarkerSearchRangeLines recalled(&output);
    recalled.recall(settings);
    EXPECT_TRUE(recalled.isEnabled());
    EXPECT_DOUBLE_EQ(recalled.rangeLine()->start(), 2e6);
    EXPECT_DOUBLE_EQ(recalled.rangeLine()->stop(), 5e6);
    settings.clear();
    recalled.recall(settings);
    EXPECT_FALSE(recalled.isEnabled());
    // The missing positions read as 0 and are clamped to the lower limit, so both lines meet at
    // 1e6 instead of spanning the sweep.
    EXPECT_DOUBLE_EQ(recalled.rangeLine()->start(), 1e6);
    EXPECT_DOUBLE_EQ(recalled.rangeLine()->stop(), 1e6);
}

} // namespace
