// The rows of a trace's statistics list: which rows the switches of the marker math list, how the
// values read, and that a sweep's new figures are formatted once, together, for the list.
#include "tracetests_support.h"

#include <dud/core/markers/markercollection.h>
#include <dud/core/tracetests/statisticslistrows.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <ostream>

using namespace dud::core;
using dud::test::GHz;
using dud::test::gridPoints;
using dud::test::settle;
using dud::test::TestOutput;

QT_BEGIN_NAMESPACE
// Readable texts in the failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The rows' texts split by the list starts, one line per row: what each list's text must read.
QStringList joinedByList(const QStringList& rowTexts, const QList<int>& listStarts)
{
    QStringList lists;
    for (qsizetype list = 0; list < listStarts.size(); ++list) {
        const qsizetype end = list + 1 < listStarts.size() ? listStarts[list + 1] : rowTexts.size();
        lists << rowTexts.mid(listStarts[list], end - listStarts[list]).join('\n');
    }
    return lists;
}

// A trace of 1..10 GHz in dB with the four functions of its marker math, listed by one rows object.
struct ListedTrace
{
    TestOutput output{gridPoints(10, 1 * GHz, 1 * GHz), {-30, -0.8, -1.1, -1.3, -0.9, -0.8, -48, -50, -45, -60}};
    TraceStatistics statistics{&output};
    BandwidthSearchController bandwidth{&output};
    FlatnessEvaluationStatistics flatness{&output};
    TraceRfStatistics rf{&output};
    StatisticsListRows rows;

    ListedTrace()
    {
        rows.setStimulusUnit(static_cast<int>(dud::units::UnitType::Hertz));
        rows.setResponseUnit(static_cast<int>(dud::units::UnitType::Decibel));
        rows.setStatistics(&statistics);
        rows.setBandwidth(&bandwidth);
        rows.setFlatness(&flatness);
        rows.setRf(&rf);
    }
};

TEST(StatisticsListRows, ListsTheEnabledFiguresInOrder)
{
    ListedTrace trace;
    EXPECT_TRUE(trace.rows.labels().isEmpty()) << "nothing enabled, nothing listed";
    EXPECT_TRUE(trace.rows.values().isEmpty());
    trace.statistics.startBoundary()->setBoundaryValue(2 * GHz);
    trace.statistics.stopBoundary()->setBoundaryValue(4 * GHz);
    trace.flatness.markerRange()->start()->setBoundaryValue(2 * GHz);
    trace.flatness.markerRange()->stop()->setBoundaryValue(4 * GHz);

    // Each step switches one more thing on; the rows list what is on, in the list's order.
    struct Step
    {
        const char* what;
        std::function<void()> action;
        QStringList labels;
        QList<int> listStarts;
    };
    const Step steps[] = {
        {"statistics", [&] { trace.statistics.setIsEnabled(true); }, {"mean:", "s.dev:", "p-p:"}, {0}},
        {"statistics range",
         [&] { trace.statistics.setIsRangeEnabled(true); },
         {"start:", "stop:", "mean:", "s.dev:", "p-p:"},
         {0}},
        {"RF filter",
         [&] { trace.rf.setIsEnabled(true); },
         {"start:", "stop:", "mean:", "s.dev:", "p-p:", "\u0394v1-v2:", "loss:", "p-p:"},
         {0, 5}},
        {"its stop band",
         [&] { trace.rf.setIsStopBandEnabled(true); },
         {"start:", "stop:", "mean:", "s.dev:", "p-p:", "\u0394v1-v2:", "loss:", "p-p:", "\u0394v3-v4:", "rej:"},
         {0, 5}},
        {"flatness, listed before the RF filter",
         [&] { trace.flatness.setIsEnabled(true); },
         {"start:", "stop:", "mean:", "s.dev:", "p-p:", "\u0394v1-v2:", "gain:", "slope:", "flat:", "\u0394v1-v2:",
          "loss:", "p-p:", "\u0394v3-v4:", "rej:"},
         {0, 5, 9}},
        {"band search, after the statistics",
         [&] { trace.bandwidth.setIsSearchEnabled(true); },
         {"start:", "stop:", "mean:", "s.dev:", "p-p:", "BW:", "cent:", "low:", "high:", "Q:", "loss:",
          "\u0394v1-v2:", "gain:", "slope:", "flat:", "\u0394v1-v2:", "loss:", "p-p:", "\u0394v3-v4:", "rej:"},
         {0, 5, 11, 15}},
        {"statistics off",
         [&] { trace.statistics.setIsEnabled(false); },
         {"BW:", "cent:", "low:", "high:", "Q:", "loss:", "\u0394v1-v2:", "gain:", "slope:", "flat:",
          "\u0394v1-v2:", "loss:", "p-p:", "\u0394v3-v4:", "rej:"},
         {0, 6, 10}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QSignalSpy labels(&trace.rows, &StatisticsListRows::labelsChanged);
        step.action();
        EXPECT_EQ(labels.count(), 1);
        EXPECT_EQ(trace.rows.labels(), step.labels);
        EXPECT_EQ(trace.rows.listStarts(), step.listStarts);
        EXPECT_EQ(trace.rows.values().size(), step.labels.size()) << "every row has its value at once";
        // One text per list, a line per row, labels and values alike.
        EXPECT_EQ(trace.rows.listLabels(), joinedByList(step.labels, step.listStarts));
        EXPECT_EQ(trace.rows.listValues(), joinedByList(trace.rows.values(), step.listStarts));
    }
    EXPECT_EQ(trace.rows.listLabels().value(1), "\u0394v1-v2:\ngain:\nslope:\nflat:") << "the flatness list";

    // A gone function leaves the list.
    auto rf = std::make_unique<TraceRfStatistics>(&trace.output);
    rf->setIsEnabled(true);
    trace.rows.setRf(rf.get());
    EXPECT_EQ(trace.rows.labels().size(), 13);
    rf.reset();
    EXPECT_EQ(trace.rows.labels().size(), 10);
    EXPECT_EQ(trace.rows.labels().constLast(), "flat:");
}

TEST(StatisticsListRows, ValuesInTheirUnitsAndPlaces)
{
    ListedTrace trace;
    trace.statistics.setIsEnabled(true);
    trace.statistics.startBoundary()->setBoundaryValue(2 * GHz);
    trace.statistics.stopBoundary()->setBoundaryValue(4 * GHz);
    trace.statistics.setIsRangeEnabled(true);
    settle();
    // Points 2, 3 and 4 GHz: -0.8, -1.1 and -1.3 dB.
    EXPECT_EQ(trace.rows.values().mid(0, 2), (QStringList{"2.000 GHz", "4.000 GHz"}));
    EXPECT_EQ(trace.rows.values().value(2), "-1.067 dB");
    EXPECT_EQ(trace.rows.values().value(4), "0.500 dB");
    EXPECT_EQ(trace.rows.listValues(), QStringList{trace.rows.values().join('\n')}) << "one list";

    // Other places and units format the rows again at once.
    trace.rows.setStimulusDecimals(1);
    trace.rows.setResponseDecimals(2);
    EXPECT_EQ(trace.rows.values().mid(0, 2), (QStringList{"2.0 GHz", "4.0 GHz"}));
    EXPECT_EQ(trace.rows.values().value(4), "0.50 dB");
    EXPECT_TRUE(trace.rows.listValues().value(0).startsWith("2.0 GHz\n4.0 GHz\n")) << "the list's text too";
    trace.rows.setResponseUnit(static_cast<int>(dud::units::UnitType::Plain));
    EXPECT_EQ(trace.rows.values().value(4), "500.00 m");
    trace.rows.setResponseUnit(999);
    EXPECT_EQ(trace.rows.responseUnit(), static_cast<int>(dud::units::UnitType::Plain)) << "no such unit";

    // The band's quality reads without the response unit.
    trace.rows.setResponseUnit(static_cast<int>(dud::units::UnitType::Decibel));
    trace.bandwidth.setIsSearchEnabled(true);
    trace.output.publish({-20, -14, -8, -2, -1, -2, -8, -14, -20, -26});
    settle();
    const qsizetype quality = trace.rows.labels().indexOf("Q:");
    ASSERT_GE(quality, 0);
    EXPECT_FALSE(trace.rows.values().value(quality).contains("dB")) << trace.rows.values().value(quality).toStdString();
    EXPECT_EQ(trace.rows.values().value(quality + 1), "-1.00 dB") << "the loss";
}

// A sweep changes the figures one after the other; the list's values follow them once.
TEST(StatisticsListRows, ASweepsFiguresFormattedOnce)
{
    ListedTrace trace;
    trace.statistics.setIsEnabled(true);
    trace.bandwidth.setIsSearchEnabled(true);
    trace.output.publish({-20, -14, -8, -2, -1, -2, -8, -14, -20, -26});
    settle();
    const QStringList before = trace.rows.values();
    ASSERT_EQ(before.size(), 9);

    QSignalSpy values(&trace.rows, &StatisticsListRows::valuesChanged);
    QSignalSpy mean(&trace.statistics, &TraceStatistics::meanChanged);
    QSignalSpy center(&trace.bandwidth, &BandwidthSearchController::centerChanged);
    // The next sweep in two chunks finds the band two points higher.
    trace.output.publish(0, {-32, -26, -20, -14, -8});
    trace.output.publish(5, {-2, -1, -2, -8, -14});
    EXPECT_EQ(mean.count(), 1);
    EXPECT_EQ(center.count(), 1);
    EXPECT_EQ(values.count(), 0) << "formatted when the event loop next runs";
    settle();
    EXPECT_EQ(values.count(), 1);
    const QStringList after = trace.rows.values();
    ASSERT_EQ(after.size(), 9);
    EXPECT_NE(after.value(0), before.value(0)) << "the mean";
    EXPECT_EQ(after.value(4), "7.000 GHz") << "the band's center";
    // The two lists' texts follow with the same signal.
    EXPECT_EQ(trace.rows.listValues(), (QStringList{after.mid(0, 3).join('\n'), after.mid(3).join('\n')}));

    // The same figures again: nothing to show anew.
    trace.output.publish({-32, -26, -20, -14, -8, -2, -1, -2, -8, -14});
    settle();
    EXPECT_EQ(values.count(), 1);
}

// A range end that follows a marker is named by it.
TEST(StatisticsListRows, RangeEndsNamedByTheirMarkers)
{
    TestOutput output(gridPoints(10, 1 * GHz, 1 * GHz), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    MarkerCollection markers(&output);
    markers.addMarkers(3);
    TraceStatistics statistics(&output, &markers);
    FlatnessEvaluationStatistics flatness(&output, &markers);
    StatisticsListRows rows;
    rows.setStatistics(&statistics);
    rows.setFlatness(&flatness);
    statistics.setIsEnabled(true);
    statistics.setIsRangeEnabled(true);
    statistics.startBoundary()->setRangeMarkerIdx(0);
    statistics.stopBoundary()->setRangeMarkerIdx(1);
    flatness.setIsEnabled(true);
    flatness.markerRange()->start()->setRangeMarkerIdx(2);
    flatness.markerRange()->stop()->setRangeMarkerIdx(0);
    EXPECT_EQ(rows.labels().mid(0, 2), (QStringList{"mar. 1:", "mar. 2:"}));
    EXPECT_EQ(rows.labels().value(5), "\u03943-1:");
    EXPECT_EQ(rows.listLabels().value(1), "\u03943-1:\ngain:\nslope:\nflat:");
    statistics.setRangeType(StatisticsBoundary::StraightValue);
    EXPECT_EQ(rows.labels().mid(0, 2), (QStringList{"start:", "stop:"}));
    EXPECT_EQ(rows.listLabels().value(0), "start:\nstop:\nmean:\ns.dev:\np-p:") << "the list's text renamed too";
}

} // namespace

namespace {

// A trace that shows no data yet (its values are placeholders): each figure computed from its values
// reads "-", the abscissa values of the ranges' ends and spans as they are; the figures come back as
// soon as it shows data.
TEST(StatisticsListRows, FiguresOfATraceShowingNoDataReadAsADash)
{
    ListedTrace trace;
    trace.statistics.startBoundary()->setBoundaryValue(2 * GHz);
    trace.statistics.stopBoundary()->setBoundaryValue(4 * GHz);
    trace.statistics.setIsEnabled(true);
    trace.statistics.setIsRangeEnabled(true);
    trace.bandwidth.setIsSearchEnabled(true);
    trace.flatness.setIsEnabled(true);
    trace.rf.setIsEnabled(true);
    trace.rf.setIsStopBandEnabled(true);
    settle();
    const QStringList measured = trace.rows.values();
    ASSERT_EQ(measured.size(), trace.rows.labels().size());

    QSignalSpy values(&trace.rows, &StatisticsListRows::valuesChanged);
    trace.rows.setShowsData(false);
    EXPECT_EQ(values.count(), 1);
    const QStringList labels = trace.rows.labels();
    const QStringList unmeasured = trace.rows.values();
    ASSERT_EQ(unmeasured.size(), labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].toStdString());
        const bool abscissa = labels[i] == "start:" || labels[i] == "stop:" || labels[i].startsWith(u'\u0394');
        EXPECT_EQ(unmeasured[i], abscissa ? measured[i] : QStringLiteral("-"));
    }
    EXPECT_EQ(trace.rows.listValues(), joinedByList(unmeasured, trace.rows.listStarts()));

    trace.rows.setShowsData(true);
    EXPECT_EQ(trace.rows.values(), measured);
}

} // namespace
