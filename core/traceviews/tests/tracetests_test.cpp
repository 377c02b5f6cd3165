// The test base (first full run, queued enable reaction, configuration watching, flag counts), the
// merge of the tests of a trace, the failure-points chart trace, and the tests and the drawing
// controller on the trace view of a simulated analyzer.
#include "pipeline_support.h"
#include "tracetests_support.h"
#include "traceview_fixture.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/failurepointstrace.h>
#include <dud/core/traceviews/tracelimitlinedrawingcontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using namespace dud::core;
using dud::test::failingPoints;
using dud::test::gridPoints;
using dud::test::settle;
using dud::test::TestOutput;
using LimitType = TraceLimitLine::Type;

namespace {

constexpr double GHz = 1e9;

// A test that fails the points it is told to, so that the base's bookkeeping shows.
class MarkingTest : public BaseTraceTest
{
public:
    // The base is complete and both vectors are constructed before the body runs, so a run started
    // while connecting would already reach this class's runTest and find them usable.
    explicit MarkingTest(dud::not_null<IDataOutput*> output) : BaseTraceTest(output)
    {
        connectDataOutput(output);
    }

    // Records the segment that segmentToTest returns, not the one asked for, because the base may
    // widen it: a request for {10, 10} on an untested 30-point output is logged as {0, 30}.
    // Segments are a first index and a length, so {5, 2} means points 5 and 6.
    void runTest(const dud::utils::Segment& segment) override
    {
        const auto seg = segmentToTest(segment);
        runs.push_back(seg);
        // The flags of the segment are cleared before the failing points are marked. Without this,
        // a point taken out of the failing list would keep its flag from an earlier run.
        fillTestData(seg, false);
        // Points outside the segment are left alone: with 3 in the list, a run over {5, 2} marks
        // nothing.
        for (int i : failing)
            if (seg.contains(i))
                updatePointFailure(i);
        // The overall state is derived once the flags are final, and the signal comes last, so
        // listeners that read the result or isFailed see the finished run.
        updateFailureState();
        emit testResultChanged(seg);
    }
    void save(QSettings&) const override {}
    void recall(QSettings&) override {}

    // Changes flags without refreshing the overall state or emitting testResultChanged itself,
    // which lets a test look at the counting alone.
    void fill(const dud::utils::Segment& segment, bool value) { fillTestData(segment, value); }
    void watch(dud::objkit::ListModelBase& model, const QList<int>& roles)
    {
        connectCollectionChanges(model, roles);
    }

    // Read anew on each run, so a test may change it between runs.
    std::vector<int> failing;
    // One entry per run in order, holding the segment after any widening; its size serves as the
    // run counter in the tests below.
    std::vector<dud::utils::Segment> runs;
};

TEST(TraceTestBase, FirstRunAfterAnAbscissaChangeIsFull)
{
    TestOutput output(gridPoints(30, 0.0, 1.0), std::vector<double>(30, 0.0));
    MarkingTest test(&output);
    // The same partial request is made twice: the first is widened to all 30 points because
    // nothing has been tested yet, the second is taken as asked.
    test.runTest({10, 10});
    test.runTest({10, 10});
    ASSERT_EQ(test.runs.size(), 2u);
    EXPECT_EQ(test.runs[0], (dud::utils::Segment{0, 30}));
    EXPECT_EQ(test.runs[1], (dud::utils::Segment{10, 10}));
    output.setAbscissa(dud::test::abscissaOf(gridPoints(40, 0.0, 1.0)));
    // The result takes the new length with the abscissa itself, before the explicit run below, so
    // its readers never index a 30-point result with 40 points.
    EXPECT_EQ(test.testResult().size(), 40u);
    test.runTest({5, 2});
    // The abscissa change calls for a full run again, so the request for two points covers all 40.
    EXPECT_EQ(test.runs.back(), (dud::utils::Segment{0, 40}));
}

TEST(TraceTestBase, EnablingIsQueued)
{
    TestOutput output(gridPoints(10, 0.0, 1.0), std::vector<double>(10, 0.0));
    MarkingTest test(&output);
    test.failing = {3};
    test.setIsEnabled(true);
    // Enabling only posts the reaction. Code that needs the result right after setIsEnabled has to
    // let the event loop run first, which settle does here.
    EXPECT_TRUE(test.runs.empty()) << "no run before the event loop";
    settle();
    ASSERT_EQ(test.runs.size(), 1u);
    EXPECT_TRUE(test.isFailed());

    // Three toggles queue their reactions, and each looks at the state when it is delivered rather
    // than when it was posted. The final state is disabled, so the run count stays at 1 although
    // the test was briefly on.
    test.setIsEnabled(false);
    test.setIsEnabled(true);
    test.setIsEnabled(false);
    // Created after the toggles and still in time, since the signals are only emitted once settle
    // delivers the queued reactions.
    QSignalSpy published(&test, &BaseTraceTest::testResultChanged);
    settle();
    EXPECT_EQ(test.runs.size(), 1u) << "every queued reaction finds the test disabled";
    EXPECT_FALSE(test.isFailed());
    EXPECT_GE(published.count(), 1);
    // Disabling clears the flags of every point, so the published segment is the whole trace and
    // not just the point that had failed.
    EXPECT_EQ(published.last().at(0).value<dud::utils::Segment>(), (dud::utils::Segment{0, 10}));
}

TEST(TraceTestBase, FlagCountsAndWatchedRoles)
{
    TestOutput output(gridPoints(10, 0.0, 1.0), std::vector<double>(10, 0.0));
    MarkingTest test(&output);
    // The count is kept by differences: points 0 and 1 give 2, filling 0 to 4 adds the three that
    // were still clear, and clearing points 1 and 2 takes two away, leaving 3.
    test.fill({0, 2}, true);
    test.fill({0, 5}, true);
    EXPECT_EQ(test.failedPointCount(), 5) << "5 points of which 2 were set add 3";
    test.fill({1, 2}, false);
    EXPECT_EQ(test.failedPointCount(), 3);

    // The queued first run is delivered here, so that it cannot slip in between the run counts
    // compared below.
    test.setIsEnabled(true);
    settle();
    TraceLimitLineCollection model;
    test.watch(model, {256});
    const auto abscissa = output.abscissa();
    model.append(std::make_unique<TraceLimitLine>(LimitType::Max, *abscissa, dud::utils::Range<double>{0, 1},
                                                  dud::utils::Range<double>{0, 0}));
    // The baseline is taken after the append, which keeps any run caused by the new row out of the
    // comparison.
    const std::size_t afterAdd = test.runs.size();
    // In Qt an empty role list means that any role may have changed, so it has to count as a
    // change of the watched one.
    emit model.dataChanged(model.index(0), model.index(0), {});
    EXPECT_EQ(test.runs.size(), afterAdd + 1) << "no roles named: rerun";
    emit model.dataChanged(model.index(0), model.index(0), {300});
    EXPECT_EQ(test.runs.size(), afterAdd + 1) << "only unwatched roles: no rerun";
    // One watched role in the list is enough, and the unwatched one beside it neither blocks the
    // rerun nor adds a second.
    emit model.dataChanged(model.index(0), model.index(0), {300, 256});
    EXPECT_EQ(test.runs.size(), afterAdd + 2);
}

// The three tests of a trace on 20 points of 1..2.9 GHz.
class TraceTestsMerge : public ::testing::Test
{
protected:
    // Point i lies at 1 + 0.1 * i GHz, so 1.5 GHz is index 5; the expected indices below are read
    // off this way. The level of -20 is flat, so there is no peak until a test publishes one.
    TraceTestsMerge()
        : output(gridPoints(20, 1 * GHz, 0.1 * GHz), std::vector<double>(20, -20.0)), tests(&output)
    {}

    // Declared before the tests, which hold its address: it is constructed first and destroyed
    // last.
    TestOutput output;
    TraceTests tests;
};

TEST_F(TraceTestsMerge, EnabledTestsAreMergedPerPoint)
{
    QSignalSpy anyEnabled(&tests, &TraceTests::anyTestEnabledChanged);
    TraceLimitLineController* limit = tests.traceLimitTest();
    TracePeakLineController* peak = tests.tracePeakTest();
    // Both ends lie on 1.5 GHz, so the limit touches index 5 alone. The flat -20 is above its
    // maximum of -30 and fails there.
    limit->addLimit(LimitType::Max, {1.5 * GHz, 1.5 * GHz}, {-30, -30});
    peak->setPeakPolarity(TracePeakEnums::TracePeakPolarity::Positive);
    peak->setPeakLimitType(TracePeakEnums::TracePeakLimitType::Response);
    // Peaks must have a response from -40 to -10. The -5 published at index 7 below is above that
    // range and fails, while the flat points are no peaks and are not judged.
    peak->setResponseRange({-40, -10});
    limit->setIsEnabled(true);
    peak->setIsEnabled(true);
    // The signal reports a change of whether any test is enabled, not of each test, so the second
    // switch is silent.
    EXPECT_EQ(anyEnabled.count(), 1) << "only the first test switched on counts";
    settle();
    std::vector<double> values(20, -20.0);
    values[7] = -5.0;
    output.publish(values);
    // A point fails in the merge if either test fails it: 5 comes from the limit and 7 from the
    // peak test.
    EXPECT_EQ(failingPoints(tests.testsResult()), (std::vector<int>{5, 7}));
    EXPECT_TRUE(limit->isFailed() && peak->isFailed());

    // No new data is published after this. The merge has to drop point 7 by itself when the peak
    // test clears its flags, and keep point 5, which belongs to the limit test.
    peak->setIsEnabled(false);
    settle();
    EXPECT_EQ(failingPoints(tests.testsResult()), (std::vector<int>{5}));
    limit->setIsEnabled(false);
    settle();
    EXPECT_TRUE(failingPoints(tests.testsResult()).empty());
    EXPECT_EQ(anyEnabled.count(), 2) << "and the last one switched off";
}

TEST_F(TraceTestsMerge, RippleIsMeasuredOnEveryChunkButInvalidSegmentsRunNothing)
{
    TraceRippleLineController* ripple = tests.traceRippleTest();
    // The line spans indices 0 to 10. Its ripple is the highest minus the lowest value there: -15
    // - (-20) = 5, and with -17 at index 3 it becomes 3.
    ripple->addRipple(TraceRippleLine::Type::On, {1 * GHz, 2 * GHz}, 1.0);
    std::vector<double> values(20, -20.0);
    values[3] = -15.0;
    output.publish(values);
    EXPECT_EQ((*ripple->rippleLineCollection())[0]->rippleValue(), 5.0) << "measured while disabled";
    values[3] = -17.0;
    output.publish(values); // the output changes, the chunk below is invalid
    // A negative start and a default segment are both ignored: they neither reset the measured
    // ripple nor move it from 3.
    tests.runTests({-1, 0});
    EXPECT_EQ((*ripple->rippleLineCollection())[0]->rippleValue(), 3.0);
    tests.runTests({});
    EXPECT_EQ((*ripple->rippleLineCollection())[0]->rippleValue(), 3.0);
}

TEST_F(TraceTestsMerge, SaveAndRecallKeepEachTestInItsGroup)
{
    QTemporaryDir dir;
    // An INI file in a temporary directory keeps the test away from the user's stored settings.
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    tests.traceLimitTest()->addLimit(LimitType::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    tests.traceLimitTest()->setIsEnabled(true);
    tests.traceRippleTest()->addRipple(TraceRippleLine::Type::On, {1 * GHz, 2 * GHz}, 1.0);
    // The caller opens the group and the tests write relative to it, so recall must be made inside
    // a group of the same name.
    settings.beginGroup("trace_tests");
    tests.save(settings);
    settings.endGroup();
    EXPECT_TRUE(settings.contains("trace_tests/limit_test_group/is_enabled"));
    EXPECT_TRUE(settings.contains("trace_tests/peak_test_group/peak_polarity"));
    // QSettings stores the length of an array under "size", so this key shows that the lines were
    // written as an array.
    EXPECT_TRUE(settings.contains("trace_tests/ripple_test_group/ripple_lines/size"));

    // Recalling into separate tests on their own output proves that the values come from the file
    // and not from state shared with the first set.
    TestOutput other(gridPoints(20, 1 * GHz, 0.1 * GHz), std::vector<double>(20, -20.0));
    TraceTests recalled(&other);
    settings.beginGroup("trace_tests");
    recalled.recall(settings);
    settings.endGroup();
    EXPECT_TRUE(recalled.traceLimitTest()->isEnabled());
    EXPECT_FALSE(recalled.tracePeakTest()->isEnabled());
    EXPECT_FALSE(recalled.traceRippleTest()->isEnabled());
    EXPECT_EQ(recalled.traceLimitTest()->limitLineCollection()->size(), 1);
    EXPECT_EQ(recalled.traceRippleTest()->rippleLineCollection()->size(), 1);
}

TEST_F(TraceTestsMerge, FailurePointsTraceDrawsTheFailingPoints)
{
    FailurePointsTrace failures(&tests, nullptr, nullptr);
    failures.setInput(&output);
    // The trace takes its enabled state from the tests it draws, and none of them is on yet.
    EXPECT_FALSE(failures.enabled());
    TraceLimitLineController* limit = tests.traceLimitTest();
    // The line covers indices 3 and 4, where -20 is above the maximum of -30.
    limit->addLimit(LimitType::Max, {1.3 * GHz, 1.4 * GHz}, {-30, -30});
    limit->setIsEnabled(true);
    settle();
    EXPECT_TRUE(failures.enabled());
    output.publish(std::vector<double>(20, -20.0));
    // A failing point is drawn by its weight, so the points stay one per abscissa value and
    // passing ones merely fall below 0.1. The lambda reads the trace on each call and can be
    // reused after every change.
    const auto weights = [&failures] {
        std::vector<int> drawn;
        const auto& points = failures.tracePoints();
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].weight >= 0.1f)
                drawn.push_back(static_cast<int>(i));
        return drawn;
    };
    EXPECT_EQ(weights(), (std::vector<int>{3, 4}));
    // The chart's data object is compared only after syncData, which carries the trace's state
    // over to it; the visibility check at the end needs the same step.
    static_cast<Charts::AbstractTrace&>(failures).syncData();
    Charts::TraceData* data = failures.data();
    EXPECT_EQ(data->width(), 6.0f);
    EXPECT_EQ(data->drawType(), Charts::Points);
    EXPECT_EQ(data->color(), QColor(255, 0, 0));
    EXPECT_TRUE(data->visible());

    // A passing chunk clears the point; a new abscissa rebuilds the points from the result.
    std::vector<double> values(20, -20.0);
    // At -40 the point is under the limit of -30 and passes, so only index 3 remains.
    values[4] = -40.0;
    output.publish(values);
    EXPECT_EQ(weights(), (std::vector<int>{3}));
    // Half the points at the same start and step: indices 3 and 4 are still 1.3 and 1.4 GHz, and
    // with -20 everywhere both fail again.
    output.setAbscissa(dud::test::abscissaOf(gridPoints(10, 1 * GHz, 0.1 * GHz)));
    output.publish(std::vector<double>(10, -20.0));
    EXPECT_EQ(weights(), (std::vector<int>{3, 4}));

    limit->setIsEnabled(false);
    settle();
    EXPECT_FALSE(failures.enabled());
    static_cast<Charts::AbstractTrace&>(failures).syncData();
    EXPECT_FALSE(data->visible());
}

// On the trace view of a simulated two-port analyzer --------------------------------------

class TraceViewTestsTest : public dud::test::TraceViewFixture
{
};

TEST_F(TraceViewTestsTest, TestsFollowTheViewsData)
{
    // The fixture has already attached the tests, so a second attach must hand back the same
    // object instead of adding another set to the view.
    EXPECT_EQ(TraceViewTests::attach(view.get(), &undo), attached) << "attached once";
    EXPECT_EQ(traceTestsOf(view.get()), attached->traceTests());
    limitTest()->addLimit(LimitType::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    limitTest()->setIsEnabled(true);
    settle();
    setValues(-5.0);
    EXPECT_TRUE(limitTest()->isFailed());
    // The view's sweep has 11 points from 1 to 2 GHz and the limit spans all of them, so -5
    // against a maximum of -10 fails each one.
    EXPECT_EQ(failingPoints(attached->traceTests()->testsResult()).size(), 11u);
    setValues(-15.0);
    EXPECT_FALSE(limitTest()->isFailed());
}

// The row selections of a view's limit and ripple line tables are made when a table first asks
// for them (a trace whose lines nobody edits holds none: some 1 KiB a trace, live or held by the
// undo history), once, over the view's own lines, and they follow the lines' rows as before.
TEST_F(TraceViewTestsTest, LineSelectionsMadeWhenATableAsks)
{
    TraceRippleLineController* ripple = attached->traceTests()->traceRippleTest();
    // The selection models are looked for among the QObject children, so asking for the selection
    // itself, which would create one, is avoided.
    EXPECT_TRUE(limitTest()->findChildren<QItemSelectionModel*>().isEmpty());
    EXPECT_TRUE(ripple->findChildren<QItemSelectionModel*>().isEmpty());

    QItemSelectionModel* limits = limitTest()->limitSelection();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->model(), limitTest()->limitLineCollection());
    EXPECT_EQ(limitTest()->limitSelection(), limits);
    // After two requests there is still exactly one child, so the second call created nothing.
    EXPECT_EQ(limitTest()->findChildren<QItemSelectionModel*>(), QList<QItemSelectionModel*>{limits});
    QItemSelectionModel* ripples = ripple->rippleSelection();
    ASSERT_NE(ripples, nullptr);
    EXPECT_EQ(ripples->model(), ripple->rippleLineCollection());
    EXPECT_EQ(ripple->rippleSelection(), ripples);

    limitTest()->addLimit(LimitType::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    limitTest()->addLimit(LimitType::Min, {2 * GHz, 3 * GHz}, {-30, -30});
    // Row 1 is selected and row 0 then removed, which shifts the selected line to row 0. The
    // selection model can only follow if the collection announces its row removal properly; Rows
    // selects whole rows, as isRowSelected requires.
    limits->select(limitTest()->limitLineCollection()->index(1),
                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    limitTest()->removeLimit(0);
    ASSERT_EQ(limitTest()->limitLineCollection()->size(), 1);
    EXPECT_TRUE(limits->isRowSelected(0)) << "the selection followed its row";
}

TEST_F(TraceViewTestsTest, DrawingControllerDrawsFinishesAndCancels)
{
    TraceLimitLineDrawingController drawer;
    // A minimum of -50 passes with the data at -15, so any failure below comes from the drawn
    // lines. Its edit mode is switched on to show that starting a drawing ends it.
    limitTest()->addLimit(LimitType::Min, {1 * GHz, 2 * GHz}, {-50, -50});
    (*limitTest()->limitLineCollection())[0]->setEditMode(true);
    limitTest()->setIsEnabled(true);
    settle();
    setValues(-15.0);

    drawer.start(view.get(), LimitType::Single);
    EXPECT_FALSE(drawer.drawing()) << "only Max and Min lines are drawn";
    QSignalSpy drawing(&drawer, &TraceLimitLineDrawingController::drawingChanged);
    drawer.start(view.get(), LimitType::Max);
    ASSERT_TRUE(drawer.drawing());
    EXPECT_TRUE(limitTest()->limitLinesShown());
    EXPECT_FALSE((*limitTest()->limitLineCollection())[0]->editMode()) << "existing lines leave edit mode";

    // The same line is pushed from right to left and then from left to right. Both are stored with
    // the lower stimulus first, and each response stays with its own end: -20 at 1 GHz, -10 at 2
    // GHz.
    drawer.pushLine({2 * GHz, -10}, {1 * GHz, -20});
    drawer.pushLine({1 * GHz, -20}, {2 * GHz, -10});
    EXPECT_EQ(drawer.drawedCount(), 2);
    // Row 0 holds the older Min line, so the drawn ones are rows 1 and 2.
    for (int row : {1, 2}) {
        const TraceLimitLine* line = (*limitTest()->limitLineCollection())[row];
        EXPECT_EQ(line->stimulusStart(), 1 * GHz);
        EXPECT_EQ(line->responseStart(), -20);
        EXPECT_EQ(line->responseStop(), -10);
        EXPECT_TRUE(line->editMode());
    }
    // The drawn maximum is -20 at 1 GHz, where the data is -15 and would fail. It does not count
    // as long as the line is in edit mode.
    EXPECT_FALSE(limitTest()->isFailed()) << "lines being drawn are not tested";
    limitTest()->removeLimit(2);
    EXPECT_EQ(drawer.drawedCount(), 1) << "a line deleted from the table leaves the drawing";
    drawer.finish();
    EXPECT_FALSE(drawer.drawing());
    EXPECT_TRUE(limitTest()->isFailed()) << "finished lines are tested";
    // The Min line and the one drawn line that was not deleted.
    EXPECT_EQ(limitTest()->limitLineCollection()->size(), 2);

    drawer.start(view.get(), LimitType::Min);
    drawer.pushLine({1 * GHz, 0}, {1.5 * GHz, 0});
    EXPECT_EQ(limitTest()->limitLineCollection()->size(), 3);
    // The line finished in the previous drawing belongs to the table by now, so cancelling this
    // one takes away only its own line and leaves two.
    drawer.cancel();
    EXPECT_EQ(limitTest()->limitLineCollection()->size(), 2) << "cancel removes only the drawn lines";
    EXPECT_FALSE(drawer.drawing());
}

TEST_F(TraceViewTestsTest, DrawingEndsWithAFormatChangeAndRefusesPhase)
{
    TraceLimitLineDrawingController drawer;
    drawer.start(view.get(), LimitType::Max);
    drawer.pushLine({1 * GHz, 0}, {1.5 * GHz, 0});
    // The format change completes asynchronously, so the test waits on the future before it looks
    // at the drawing.
    const QFuture<void> phase = view->requestSetFormat(trace::TraceFormat::Phase);
    ASSERT_TRUE(dud::test::waitFor([&] { return phase.isFinished(); }));
    EXPECT_FALSE(drawer.drawing()) << "a format change finishes the drawing";
    EXPECT_EQ(limitTest()->limitLineCollection()->size(), 1) << "and keeps its lines";
    // The drawing was finished, not cancelled: its line is kept and leaves edit mode just as after
    // finish.
    EXPECT_FALSE((*limitTest()->limitLineCollection())[0]->editMode());
    drawer.start(view.get(), LimitType::Max);
    EXPECT_FALSE(drawer.drawing()) << "no drawing on a phase trace";
}

TEST_F(TraceViewTestsTest, MarkerMathFollowsTheViewAndRestsOnSmithGrids)
{
    TraceViewMarkerMath* math = TraceViewMarkerMath::attach(view.get());
    ASSERT_TRUE(math);
    EXPECT_EQ(TraceViewMarkerMath::attach(view.get()), math) << "attached once";
    TraceStatistics* statistics = math->statistics();
    statistics->setIsEnabled(true);
    // A constant trace has its own level as mean, which makes the expected value independent of
    // the range.
    setValues(-7.0);
    EXPECT_DOUBLE_EQ(statistics->mean(), -7.0);
    const QFuture<void> smith = view->requestSetFormat(trace::TraceFormat::SmithLog);
    ASSERT_TRUE(dud::test::waitFor([&] { return smith.isFinished(); }));
    EXPECT_EQ(statistics->mean(), 0.0) << "no statistics on a Smith grid";
    const QFuture<void> logMag = view->requestSetFormat(trace::TraceFormat::LogMag);
    ASSERT_TRUE(dud::test::waitFor([&] { return logMag.isFinished(); }));
    // Statistics are not enabled again after the Smith format, so the new mean shows that the
    // format only suspended them.
    setValues(-9.0);
    EXPECT_DOUBLE_EQ(statistics->mean(), -9.0);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    math->bandwidthSearchController()->setBandwidthValue(-6.0);
    math->save(settings);
    EXPECT_TRUE(settings.contains("trace_statistics/enabled"));
    EXPECT_EQ(settings.value("bandwidth_search/bandwidth_value").toDouble(), -6.0);
    EXPECT_TRUE(settings.contains("flatness_evaluation_statistics/enabled"));
    EXPECT_TRUE(settings.contains("rf_filter_statistics/passband_range/start_boundary/boundary_value"));
}

class TraceViewMarkerMathTest : public dud::test::TraceViewFixture
{
protected:
    // The view is built by the base fixture before this initializer runs. The pointer is merely
    // kept here, and attaching again would return the same object.
    TraceViewMarkerMathTest() : math(TraceViewMarkerMath::attach(view.get())) {}

    // A pass band over 1..2 GHz in 0.1 GHz steps with its peak of -1 at 1.4 GHz.
    void setBand()
    {
        // Eleven values, one for each sweep point. The slopes change by 6 per step away from the
        // top, which puts crossings halfway between points at round levels.
        const QList<std::complex<double>> values{{-20, 0}, {-14, 0}, {-8, 0},  {-2, 0},  {-1, 0}, {-2, 0},
                                                 {-8, 0},  {-14, 0}, {-20, 0}, {-26, 0}, {-32, 0}};
        // A fatal assertion in a helper returns from the helper only, so the calling test would go
        // on after a failure here.
        ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    }

    // The value at a point equals its index, so 1.2 GHz reads 2 and 1.6 GHz reads 6, and means
    // over a range can be worked out by hand.
    void setRamp()
    {
        QList<std::complex<double>> values;
        for (int i = 0; i < 11; ++i)
            values.append(std::complex<double>(i, 0.0));
        ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    }

    // Looks the marker up by its current position, so after a removal the same index can name a
    // different marker.
    MarkerView* marker(int index) { return (*view->markers())[index]; }

    TraceViewMarkerMath* math;
};

TEST_F(TraceViewMarkerMathTest, StatisticsRangeFollowsTheViewsMarkers)
{
    TraceStatistics* statistics = math->statistics();
    statistics->setIsEnabled(true);
    statistics->setIsRangeEnabled(true);
    // Set to a plain value first, so that the refused change to Marker is visible as a type that
    // stays put.
    statistics->setRangeType(StatisticsBoundary::StraightValue);
    statistics->setRangeType(StatisticsBoundary::Marker);
    EXPECT_EQ(statistics->rangeType(), StatisticsBoundary::StraightValue) << "no markers to follow";

    view->markers()->addMarkers(2);
    marker(0)->setAbsoluteAbscissaValue(1.2e9);
    marker(1)->setAbsoluteAbscissaValue(1.6e9);
    setRamp();
    statistics->setRangeType(StatisticsBoundary::Marker);
    ASSERT_EQ(statistics->rangeType(), StatisticsBoundary::Marker);
    EXPECT_EQ(statistics->startBoundary()->rangeMarkerIdx(), 0);
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), 1);
    EXPECT_NEAR(statistics->startBoundary()->boundaryValue(), 1.2e9, 1.0);
    EXPECT_NEAR(statistics->stopBoundary()->boundaryValue(), 1.6e9, 1.0);
    // Values 2, 3, 4, 5, 6 between and at the markers.
    EXPECT_NEAR(statistics->mean(), 4.0, 1e-9);
    EXPECT_NEAR(statistics->peakToPeak(), 4.0, 1e-9);
    EXPECT_NEAR(statistics->markersAbscissaValueDifference(), 0.4e9, 1.0);

    // Moving a marker moves the range.
    marker(1)->setAbsoluteAbscissaValue(1.8e9);
    EXPECT_NEAR(statistics->stopBoundary()->boundaryValue(), 1.8e9, 1.0);
    // The range now holds 2 to 8, so the mean is 5 and the spread 6, without new data being set.
    EXPECT_NEAR(statistics->mean(), 5.0, 1e-9);
    EXPECT_NEAR(statistics->peakToPeak(), 6.0, 1e-9);

    // A third marker; removing the first keeps the indices (the start now follows the old second
    // marker, the stop the third).
    view->markers()->addMarker();
    marker(2)->setAbsoluteAbscissaValue(1.3e9);
    view->markers()->removeMarkerAt(0);
    EXPECT_EQ(statistics->startBoundary()->rangeMarkerIdx(), 0);
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), 1);
    EXPECT_NEAR(statistics->startBoundary()->boundaryValue(), 1.8e9, 1.0);
    EXPECT_NEAR(statistics->stopBoundary()->boundaryValue(), 1.3e9, 1.0);
    // The start at 1.8 GHz now lies above the stop at 1.3 GHz. The range is still evaluated
    // between the two: 3 to 8 add up to 33 over six points, which is 5.5.
    EXPECT_NEAR(statistics->mean(), 5.5, 1e-9);

    // Removing the last marker moves the stop down to the new last marker, which it follows.
    view->markers()->removeMarkerAt(1);
    // Both boundaries now follow the only marker, which is why the move below shifts start and
    // stop together.
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), 0);
    marker(0)->setAbsoluteAbscissaValue(1.5e9);
    EXPECT_NEAR(statistics->stopBoundary()->boundaryValue(), 1.5e9, 1.0);
    EXPECT_NEAR(statistics->startBoundary()->boundaryValue(), 1.5e9, 1.0);

    // Without markers the range stays where they left it, as plain values.
    view->markers()->removeAllMarkers();
    EXPECT_EQ(statistics->rangeType(), StatisticsBoundary::StraightValue);
    EXPECT_EQ(statistics->startBoundary()->rangeMarkerIdx(), -1);
    EXPECT_EQ(statistics->stopBoundary()->rangeMarkerIdx(), -1);
    EXPECT_NEAR(statistics->stopBoundary()->boundaryValue(), 1.5e9, 1.0);
}

TEST_F(TraceViewMarkerMathTest, BoundaryTypeAndIndexRules)
{
    view->markers()->addMarkers(3);
    marker(2)->setAbsoluteAbscissaValue(1.7e9);
    StatisticsBoundary* stop = math->statistics()->stopBoundary();
    stop->setRangeMarkerIdx(2);
    EXPECT_NEAR(stop->boundaryValue(), 1.7e9, 1.0);
    // With three markers the valid indices are 0 to 2; any other index leaves the boundary without
    // a marker and is reported as -1.
    stop->setRangeMarkerIdx(7);
    EXPECT_EQ(stop->rangeMarkerIdx(), -1) << "no such marker";
    EXPECT_EQ(stop->followedMarker(), nullptr);
    stop->setBoundaryType(StatisticsBoundary::Marker);
    stop->setRangeMarkerIdx(2);
    ASSERT_EQ(stop->followedMarker(), marker(2));
    stop->setBoundaryType(StatisticsBoundary::StraightValue);
    EXPECT_EQ(stop->rangeMarkerIdx(), -1) << "a plain value drops its marker";
    marker(2)->setAbsoluteAbscissaValue(1.9e9);
    EXPECT_NEAR(stop->boundaryValue(), 1.7e9, 1.0) << "and stays where the marker left it";

    // The flatness range's boundaries follow markers of the same collection.
    StatisticsRange* range = math->flatnessEvaluationStatistics()->markerRange();
    EXPECT_EQ(range->start()->rangeMarkerIdx(), 0) << "given the first free markers";
    EXPECT_EQ(range->stop()->rangeMarkerIdx(), 1);
    range->stop()->setRangeMarkerIdx(2);
    marker(0)->setAbsoluteAbscissaValue(1.1e9);
    // Stop follows marker 2, still at 1.9 GHz, and start follows marker 0 at 1.1 GHz.
    EXPECT_NEAR(range->abscissaValueDifference(), 0.8e9, 1.0);

    // RF: the stop band needs four markers; fewer than two disable both objects.
    TraceRfStatistics* rf = math->rfStatistics();
    EXPECT_FALSE(rf->isStopBandEnabled());
    // Three markers give the stop band its start at index 2 but no stop, so it remains disabled
    // until the fourth marker fills index 3.
    EXPECT_EQ(rf->stopBandRange()->start()->rangeMarkerIdx(), 2);
    EXPECT_EQ(rf->stopBandRange()->stop()->rangeMarkerIdx(), -1);
    view->markers()->addMarker();
    EXPECT_TRUE(rf->isStopBandEnabled());
    EXPECT_EQ(rf->stopBandRange()->stop()->rangeMarkerIdx(), 3);
    rf->setIsEnabled(true);
    math->flatnessEvaluationStatistics()->setIsEnabled(true);
    // Removal goes from the front until one marker is left, one short of what a range needs, so
    // both objects switch themselves off.
    while (view->markers()->size() > 1)
        view->markers()->removeMarkerAt(0);
    EXPECT_FALSE(rf->isEnabled());
    EXPECT_FALSE(math->flatnessEvaluationStatistics()->isEnabled());
    EXPECT_EQ(range->stop()->rangeMarkerIdx(), -1);
}

TEST_F(TraceViewMarkerMathTest, BandwidthReferenceFollowsTheActiveMarker)
{
    BandwidthSearchController* search = math->bandwidthSearchController();
    EXPECT_EQ(search->searchReference(), BandwidthSearchReference::Maximum) << "a view without markers";
    search->setIsSearchEnabled(true);
    setBand();
    EXPECT_NEAR(search->loss(), -1.0, 1e-12);

    view->markers()->addMarkers(2);
    search->setSearchReference(BandwidthSearchReference::Marker);
    // The active marker is chosen explicitly, so the test does not depend on which one is active
    // after adding.
    view->markers()->activateAt(0);
    ASSERT_EQ(search->trackedMarker(), marker(0));
    marker(0)->setAbsoluteAbscissaValue(1.3e9);
    EXPECT_NEAR(search->loss(), -2.0, 1e-12) << "the reference value is the marker's";
    // Level -5: the crossings at -5 on both sides of 1.3 GHz.
    EXPECT_NEAR(search->low(), 1.25e9, 1e3);
    EXPECT_NEAR(search->high(), 1.55e9, 1e3);

    marker(1)->setAbsoluteAbscissaValue(1.4e9);
    EXPECT_NEAR(search->loss(), -2.0, 1e-12) << "an inactive marker changes nothing";
    view->markers()->activateAt(1);
    EXPECT_EQ(search->trackedMarker(), marker(1));
    // Activating the second marker alone recomputes the result: it sits on the peak at 1.4 GHz,
    // where the value is -1.
    EXPECT_NEAR(search->loss(), -1.0, 1e-12);

    // The type decides the fallback once the markers are gone: a notch falls back to the minimum,
    // where the view without markers above started at the maximum.
    search->setType(SelectionType::Notch);
    view->markers()->removeAllMarkers();
    EXPECT_EQ(search->searchReference(), BandwidthSearchReference::Minimum) << "no markers left";
    EXPECT_EQ(search->trackedMarker(), nullptr);
}

} // namespace

namespace {

// The view's state holds its tests and marker math: saved, recalled into a fresh view and saved
// again, every key is the same; a view without markers keeps its statistics range as it was.
TEST_F(TraceViewMarkerMathTest, ViewStateRoundTripKeepsTestsAndMarkerMath)
{
    limitTest()->setIsEnabled(true);
    math->statistics()->setIsEnabled(true);
    math->bandwidthSearchController()->setBandwidthValue(-6.0);
    QTemporaryDir dir;
    QSettings first(dir.filePath("first.ini"), QSettings::IniFormat);
    QDir folder(dir.path());
    view->save(first, folder);
    EXPECT_TRUE(first.value("trace_tests/limit_test_group/is_enabled").toBool());
    EXPECT_TRUE(first.value("trace_statistics/enabled").toBool());

    auto fresh = std::make_unique<TraceView>(
        TraceFactory::create(measurement.get(), {constants::scatteringTrace(), dud::vna::ScanPorts{1, 0}},
                             nullptr),
        &colors, measurement.get(), QThread::currentThread(), nullptr, nullptr, &undo);
    // Tests and marker math are attached before the recall, so that their saved keys have objects
    // to go to.
    TraceViewTests::attach(fresh.get(), &undo);
    TraceViewMarkerMath::attach(fresh.get());
    fresh->subscribe(measurement.get(), &colors);
    fresh->recall(first, folder);
    QSettings second(dir.filePath("second.ini"), QSettings::IniFormat);
    fresh->save(second, folder);
    for (const QString& key : first.allKeys()) {
        // Names the key in the failure message, as the comparison by itself shows only the two
        // values.
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(second.value(key), first.value(key));
    }
    // Ends the subscription while the measurement and the view both still exist; the view is
    // destroyed right after, when the pointer goes out of scope.
    fresh->unsubscribe();
}

} // namespace
