// The marker-math objects on a trace output: statistics with a range of plain values, the trigger
// point, the forbidden state and settings; the bandwidth search, flatness and RF objects following
// data chunks and boundaries.
#include "tracetests_support.h"

#include <dud/core/tracetests/bandwidthsearchcontroller.h>
#include <dud/core/tracetests/filterstatistics.h>
#include <dud/core/tracetests/tracestatistics.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace dud::core;
using dud::test::GHz;
using dud::test::gridPoints;
using dud::test::TestOutput;

namespace {

// One statistics object goes through the whole test, so each block starts from the range, data and
// flags that the block before it left behind.
TEST(TraceStatisticsObject, RangeTriggerAndForbiddenState)
{
    // 1..4 GHz with 0, 10, 20, 40.
    TestOutput output(gridPoints(4, 1 * GHz, 1 * GHz), {0.0, 10.0, 20.0, 40.0});
    TraceStatistics statistics(&output);
    EXPECT_EQ(statistics.rangeType(), StatisticsBoundary::StraightValue) << "no markers: plain values";
    statistics.setIsEnabled(true);
    // All four points count at first: (0 + 10 + 20 + 40) / 4 = 17.5. The trigger point is then the
    // last index, 3.
    EXPECT_DOUBLE_EQ(statistics.mean(), 17.5);
    EXPECT_EQ(statistics.triggerIndex(), 3);

    // Range ends that fall between points are interpolated: 5 at 1.5 GHz and 15 at 2.5 GHz join
    // the point 10 at 2 GHz. The mean is 10, and the deviation is sqrt((25 + 0 + 25) / 2) = 5, so
    // the divisor is the number of values less one.
    statistics.startBoundary()->setBoundaryValue(1.5 * GHz);
    statistics.stopBoundary()->setBoundaryValue(2.5 * GHz);
    statistics.setIsRangeEnabled(true);
    EXPECT_DOUBLE_EQ(statistics.mean(), 10.0);
    EXPECT_DOUBLE_EQ(statistics.standartDeviation(), 5.0);
    EXPECT_DOUBLE_EQ(statistics.peakToPeak(), 10.0);
    EXPECT_DOUBLE_EQ(statistics.markersAbscissaValueDifference(), 1 * GHz);
    // The value at 2.5 GHz needs its right neighbour at 3 GHz, so index 2 is the point that
    // completes the range.
    EXPECT_EQ(statistics.triggerIndex(), 2);

    // A chunk without the trigger point recomputes nothing; one with it does.
    QSignalSpy mean(&statistics, &TraceStatistics::meanChanged);
    output.publish(0, {100.0, 100.0});
    EXPECT_EQ(mean.count(), 0);
    EXPECT_DOUBLE_EQ(statistics.mean(), 10.0);
    // Point 2 brings in the earlier chunk as well: 100 at 1.5 and at 2 GHz, and (100 + 20) / 2 =
    // 60 at 2.5 GHz.
    output.publish(2, {20.0});
    EXPECT_EQ(mean.count(), 1);
    EXPECT_DOUBLE_EQ(statistics.mean(), (100.0 + 100.0 + 60.0) / 3.0);

    // Polar and Smith grids read 0 until the grid is rectangular again.
    statistics.setIsForbiddenToUpdate(true);
    EXPECT_EQ(statistics.mean(), 0.0);
    output.publish(2, {20.0});
    EXPECT_EQ(statistics.mean(), 0.0);
    // Lifting the ban restores the figures without waiting for another chunk.
    statistics.setIsForbiddenToUpdate(false);
    EXPECT_NE(statistics.mean(), 0.0);

    // Boundaries stay inside the sweep.
    statistics.stopBoundary()->setBoundaryValue(9 * GHz);
    EXPECT_EQ(statistics.stopBoundary()->boundaryValue(), 4 * GHz);
    // NaN compares false with both ends of the sweep, so comparing against them would not catch
    // it; the boundary has to keep its old value.
    statistics.startBoundary()->setBoundaryValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(statistics.startBoundary()->boundaryValue(), 1.5 * GHz);
}

TEST(TraceStatisticsObject, SaveAndRecall)
{
    // Declared before the settings so that it is destroyed after them: QSettings writes pending
    // changes in its destructor and needs the folder until then.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    TestOutput output(gridPoints(4, 1 * GHz, 1 * GHz), {0.0, 10.0, 20.0, 40.0});
    TraceStatistics statistics(&output);
    statistics.setIsEnabled(true);
    statistics.setIsRangeEnabled(true);
    statistics.startBoundary()->setBoundaryValue(2 * GHz);
    statistics.stopBoundary()->setBoundaryValue(3.5 * GHz);
    // save() writes keys relative to the open group, so recall() has to run inside the same group
    // to find them.
    settings.beginGroup("trace_statistics");
    statistics.save(settings);
    settings.endGroup();
    EXPECT_EQ(settings.value("trace_statistics/start_boundary/boundary_value").toDouble(), 2 * GHz);

    TraceStatistics recalled(&output);
    settings.beginGroup("trace_statistics");
    recalled.recall(settings);
    settings.endGroup();
    EXPECT_TRUE(recalled.isEnabled());
    EXPECT_TRUE(recalled.isRangeEnabled());
    EXPECT_EQ(recalled.stopBoundary()->boundaryValue(), 3.5 * GHz);
    // Nothing is published after recall(), so the mean has to come from the data the output
    // already holds: 10, 20 and the interpolated 30 at 3.5 GHz give 20.
    EXPECT_DOUBLE_EQ(recalled.mean(), statistics.mean());
}

TEST(BandwidthSearchObject, FollowsDataAndSettings)
{
    TestOutput output(gridPoints(11, 0.0, 1 * GHz), {-20, -14, -8, -2, -1, -2, -8, -14, -20, -26, -32});
    BandwidthSearchController search(&output);
    EXPECT_EQ(search.searchReference(), BandwidthSearchReference::Maximum) << "no markers: the peak";
    search.setIsSearchEnabled(true);
    EXPECT_EQ(search.bandwidth(), 0.0) << "switching on does not search by itself";
    output.publish({-20, -14, -8, -2, -1, -2, -8, -14, -20, -26, -32});
    // The peak is -1 and the default drop is 3 dB, so the lower edge is where the curve crosses
    // -4: from -8 at 2 GHz to -2 at 3 GHz that is 4/6 of the step.
    EXPECT_NEAR(search.low(), 2 * GHz + 4.0 / 6.0 * GHz, 1e-3);
    EXPECT_NEAR(search.loss(), -1.0, 1e-12);
    EXPECT_NEAR(search.characteristicsValueAt(3.5 * GHz), -1.5, 1e-12);
    // A new drop searches the present data again at once. The edge is now at -7, which is 1/6 of
    // the way from -8 to -2.
    search.setBandwidthValue(-6.0);
    EXPECT_NEAR(search.low(), 2 * GHz + 1.0 / 6.0 * GHz, 1e-3);

    // A sweep in chunks: the band is searched once the data reaches its last point.
    QSignalSpy center(&search, &BandwidthSearchController::centerChanged);
    output.publish(0, {-26, -20, -14, -8, -2, -1});
    EXPECT_EQ(center.count(), 0) << "the sweep has not reached its end";
    EXPECT_NEAR(search.center(), 4 * GHz, 1e-3);
    // Points 6 to 10 include the last index. The joined curve is symmetric about its peak at 5
    // GHz, and so is the band.
    output.publish(6, {-2, -8, -14, -20, -26});
    EXPECT_EQ(center.count(), 1);
    EXPECT_NEAR(search.center(), 5 * GHz, 1e-3);
    output.publish({-20, -14, -8, -2, -1, -2, -8, -14, -20, -26, -32});
    EXPECT_NEAR(search.center(), 4 * GHz, 1e-3);

    search.setSearchReference(BandwidthSearchReference::Marker);
    EXPECT_EQ(search.bandwidth(), 0.0) << "no marker to follow";

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    search.save(settings);
    BandwidthSearchController recalled(&output);
    recalled.recall(settings);
    EXPECT_TRUE(recalled.isSearchEnabled());
    EXPECT_EQ(recalled.bandwidthValue(), -6.0);
    EXPECT_EQ(recalled.searchReference(), BandwidthSearchReference::Marker);
    // save() ran without a group, so its keys are at the top level and this overwrites the stored
    // type.
    settings.setValue("type", 9);
    recalled.recall(settings);
    EXPECT_EQ(recalled.type(), SelectionType::Bandpass) << "no such type";
}

TEST(FilterStatisticsObjects, FlatnessAndRfFollowTheirRanges)
{
    // 1..10 GHz.
    TestOutput output(gridPoints(10, 1 * GHz, 1 * GHz),
                      {-30, -0.8, -1.1, -1.3, -0.9, -0.8, -48, -50, -45, -60});
    // The pass band 2 to 5 GHz holds -0.8, -1.1, -1.3 and -0.9: the loss is the lowest value, and
    // deltaPeak the highest less the lowest, 0.5.
    TraceRfStatistics rf(&output);
    rf.passBandRange()->start()->setBoundaryValue(2 * GHz);
    rf.passBandRange()->stop()->setBoundaryValue(5 * GHz);
    rf.stopBandRange()->start()->setBoundaryValue(7 * GHz);
    rf.stopBandRange()->stop()->setBoundaryValue(9 * GHz);
    rf.setIsEnabled(true);
    EXPECT_NEAR(rf.loss(), -1.3, 1e-12);
    EXPECT_NEAR(rf.deltaPeak(), 0.5, 1e-12);
    EXPECT_EQ(rf.reject(), 0.0) << "the stop band counts once switched on";
    // The reject is the highest stop band value less the loss: -45 + 1.3 = -43.7. Moving the end 1
    // Hz past 9 GHz shifts the interpolated end by about 1.5e-8 dB, far inside the tolerance.
    rf.setIsStopBandEnabled(true);
    rf.stopBandRange()->stop()->setBoundaryValue(9.0 * GHz + 1);
    EXPECT_NEAR(rf.reject(), -43.7, 1e-6);
    EXPECT_NEAR(rf.passBandRange()->abscissaValueDifference(), 3 * GHz, 1);
    // A chunk inside the pass band's reach recomputes.
    output.publish(2, {-2.0});
    EXPECT_NEAR(rf.loss(), -2.0, 1e-12);

    // The chunk above left 3 GHz at -2. The slope is the end value less the start value, -1.3 +
    // 0.8 = -0.5, not a figure per GHz.
    FlatnessEvaluationStatistics flatness(&output);
    flatness.markerRange()->start()->setBoundaryValue(2 * GHz);
    flatness.markerRange()->stop()->setBoundaryValue(4 * GHz);
    flatness.setIsEnabled(true);
    EXPECT_NEAR(flatness.gain(), -0.8, 1e-12);
    EXPECT_NEAR(flatness.slope(), -0.5, 1e-12);
    const auto evaluation = flatness.evaluate();
    EXPECT_NEAR(evaluation.span, 2 * GHz, 1);
    // Line from (2, -0.8) to (4, -1.3); points 1..3 GHz: 1 GHz -30 (far above the line), 3 GHz -2.
    EXPECT_NEAR(flatness.flat(), (-0.55 + 30.0) - 0.0, 1e-9);
    // With the stop at 3 GHz the slope would become -2 + 0.8 = -1.2, so an unchanged -0.5 shows
    // that nothing was computed.
    flatness.setIsEnabled(false);
    flatness.markerRange()->stop()->setBoundaryValue(3 * GHz);
    EXPECT_NEAR(flatness.slope(), -0.5, 1e-12) << "disabled: the last figures stay";
}

} // namespace
