// Chart input: presses, releases, clicks, hovers and rubber-band zoom reach the right trace.
#include "windowfixture.h"

#include <dud/charts/refreshpulse.h>

#include <QSignalSpy>
#include <QThread>

using namespace Charts;
using namespace Charts::test;

namespace {

// Counts each signal of a trace or chart; handlers may leave the event unaccepted.
struct Recorder
{
    std::vector<std::string> log;
    bool accept = true;
    bool hovers = false; // QTest moves the cursor before a press: hovers are noise there

    void watch(AbstractTrace* trace)
    {
        const std::string n = trace->name().toStdString();
        QObject::connect(trace, &AbstractTrace::pressed,
                         [=, this](ChartMouseEvent* e) { note(n + ".pressed", e); });
        QObject::connect(trace, &AbstractTrace::released,
                         [=, this](ChartMouseEvent* e) { note(n + ".released", e); });
        QObject::connect(trace, &AbstractTrace::clicked,
                         [=, this](ChartMouseEvent* e) { note(n + ".clicked", e); });
        QObject::connect(trace, &AbstractTrace::doubleClicked,
                         [=, this](ChartMouseEvent* e) { note(n + ".doubleClicked", e); });
        QObject::connect(trace, &AbstractTrace::hovered, [=, this](ChartMouseEvent*, bool on) {
            if (hovers)
                log.push_back(n + (on ? ".hoverOn" : ".hoverOff"));
        });
    }
    void watch(Chart* chart)
    {
        QObject::connect(chart, &Chart::pressed,
                         [this](ChartMouseEvent*) { log.push_back("chart.pressed"); });
        QObject::connect(chart, &Chart::released,
                         [this](ChartMouseEvent*) { log.push_back("chart.released"); });
        QObject::connect(chart, &Chart::clicked,
                         [this](ChartMouseEvent*) { log.push_back("chart.clicked"); });
        QObject::connect(chart, &Chart::doubleClicked,
                         [this](ChartMouseEvent*) { log.push_back("chart.doubleClicked"); });
        QObject::connect(chart, &Chart::hovered, [this](ChartMouseEvent*, bool on) {
            if (hovers)
                log.push_back(on ? "chart.hoverOn" : "chart.hoverOff");
        });
    }
    void note(const std::string& what, ChartMouseEvent* e)
    {
        log.push_back(what);
        e->setAccepted(accept);
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

class ChartInput : public ChartWindow
{
protected:
    void SetUp() override
    {
        ChartWindow::SetUp();
        // Queued behind the chart's own handling, so a count means the signals are out.
        QObject::connect(chart, &Chart::mouseEventResponsesReceived, chart, [this] { ++responses; });
        recorder.watch(chart);
    }
    void watchTraces()
    {
        addTwoTraces();
        recorder.watch(a.get());
        recorder.watch(b.get());
        ASSERT_TRUE(frame()); // the traces are drawn
        recorder.take();
    }
    void clickAndSettle(QPoint at)
    {
        responses = 0;
        click(at);
    }
    Recorder recorder;
};

TEST_F(ChartInput, NoTracesNoSignals)
{
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, {200, 150});
    // Time itself under test: a few frames pass and nothing answers.
    QTest::qWait(100);
    EXPECT_EQ(responses, 0);
    QTest::mouseMove(window.get(), {100, 100});
    // Time itself under test: a few frames pass and the move brings nothing either.
    QTest::qWait(100);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(ChartInput, ClickOnTraceStaysWithTheTrace)
{
    watchTraces();
    clickAndSettle({200, 226});
    EXPECT_EQ(recorder.take(), (Log{"A.pressed", "A.released", "A.clicked"}));
    clickAndSettle({200, 73});
    EXPECT_EQ(recorder.take(), (Log{"B.pressed", "B.released", "B.clicked"}));
}

TEST_F(ChartInput, ClickInEmptySpaceGoesToTheChart)
{
    watchTraces();
    clickAndSettle({200, 150});
    EXPECT_EQ(recorder.take(), (Log{"chart.pressed", "chart.released", "chart.clicked"}));
}

TEST_F(ChartInput, UnacceptedEventsReachTheChart)
{
    watchTraces();
    recorder.accept = false;
    clickAndSettle({200, 225});
    EXPECT_EQ(recorder.take(), (Log{"A.pressed", "chart.pressed", "A.released", "chart.released", "A.clicked",
                                    "chart.clicked"}));
}

TEST_F(ChartInput, PressOnOneReleaseOnAnother)
{
    watchTraces();
    responses = 0;
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {200, 225});
    QTest::mouseMove(window.get(), {200, 75});
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {200, 75});
    settle();
    EXPECT_EQ(recorder.take(), (Log{"A.pressed", "B.released", "chart.clicked"}));
}

TEST_F(ChartInput, NearestTraceWinsAndPointTracesAreNeverHit)
{
    watchTraces();
    // Within reach of neither: five pixels is the least reach.
    clickAndSettle({200, 231});
    EXPECT_EQ(recorder.take().front(), "chart.pressed");

    b->fill(101, flatLine(0.27, 101)); // pixel y 219, 6 from A at 225
    b->data()->setColor(Qt::blue);
    clickAndSettle({200, 221});
    EXPECT_EQ(recorder.take().front(), "B.pressed");

    b->data()->setDrawType(Points);
    clickAndSettle({200, 221});
    EXPECT_EQ(recorder.take().front(), "A.pressed");
}

TEST_F(ChartInput, HoverEntersAndLeavesTraces)
{
    watchTraces();
    recorder.hovers = true;
    responses = 0;
    QTest::mouseMove(window.get(), {190, 140}); // into the window, away from the traces
    settle();
    recorder.take();
    responses = 0;
    QTest::mouseMove(window.get(), {210, 224});
    settle();
    responses = 0;
    QTest::mouseMove(window.get(), {220, 150});
    settle();
    const Log log = recorder.take();
    EXPECT_EQ(log, (Log{"A.hoverOn", "A.hoverOff"}));
}

TEST_F(ChartInput, DoubleClickGoesToThePressedTrace)
{
    watchTraces();
    responses = 0;
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, {200, 225});
    settle();
    const Log log = recorder.take();
    EXPECT_NE(std::find(log.begin(), log.end(), "A.doubleClicked"), log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "A.pressed"), 1)
        << "the press of the double click is not queued";
}

TEST_F(ChartInput, RubberBandZoomsEveryDomain)
{
    watchTraces();
    for (AbstractTrace* t : {static_cast<AbstractTrace*>(a.get()), static_cast<AbstractTrace*>(b.get())}) {
        t->domain()->setRangeXY(0, 400, 0, 300);
    }
    auto* band = new ZoomDelegate(chart);
    band->setVisible(false);
    band->setMinSize(25);
    chart->setRubberBand(band);
    chart->setIsZoomEnabled(true);
    std::vector<std::string> order;
    QObject::connect(chart, &Chart::isZoomedChanged,
                     [&](bool z) { order.push_back(z ? "zoomed" : "reset"); });
    QObject::connect(chart, &Chart::zoomedIn, [&] { order.push_back("zoomedIn"); });

    // 20 x 40: too narrow, only hides the band.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(window.get(), {110, 120});
    QTest::mouseMove(window.get(), {120, 140});
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {120, 140});
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(chart->isZoomed());

    // 30 x 40: zooms.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(window.get(), {115, 120});
    QTest::mouseMove(window.get(), {130, 140});
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->rectangle(), QRectF(100, 100, 30, 40));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, {130, 140});
    EXPECT_EQ(order, (std::vector<std::string>{"zoomed", "zoomedIn"}));
    EXPECT_TRUE(a->domain()->isZoomed());
    EXPECT_EQ(a->domain()->xRange(), Span(100, 130));
    EXPECT_EQ(a->domain()->yRange(), Span(160, 200));

    // Removing the rubber band resets the zoom.
    chart->setRubberBand(nullptr);
    EXPECT_FALSE(chart->isZoomed());
    EXPECT_FALSE(b->domain()->isZoomed());
}

TEST_F(ChartInput, HorizontalBandSpansTheWidth)
{
    auto* band = new ZoomDelegate(chart);
    band->setZoomType(ZoomDelegate::Horizontal);
    band->begin({100, 100});
    band->extend({150, 500});
    EXPECT_EQ(band->rectangle(), QRectF(0, 100, 400, 200)) << "clipped to the chart";
}

TEST_F(ChartInput, DeletedTraceLeavesChartAndZoom)
{
    addTwoTraces();
    a->domain()->setRangeXY(0, 1, 0, 1);
    b->domain()->setFormat(TraceDomain::SmithFormat); // b cannot zoom
    chart->zoomIn(QRectF(10, 10, 100, 100));
    ASSERT_TRUE(chart->isZoomed());
    ASSERT_TRUE(a->domain()->isZoomed());
    a.reset();
    EXPECT_FALSE(chart->includes(nullptr));
    EXPECT_FALSE(chart->isZoomed()) << "no zoomed domain is left";
    EXPECT_TRUE(frame()); // the next frame draws without the deleted trace
    chart->removeTrace(b.get());
    EXPECT_FALSE(chart->includes(b.get()));
}

TEST_F(ChartInput, RefreshSyncsEveryTraceAndSurvivesAThrowingProducer)
{
    addTwoTraces();
    a->onSync = [](TraceData&) { throw std::runtime_error("producer failed"); };
    const int before = b->syncCount;
    // Each refresh asked for of one trace syncs every trace.
    EXPECT_TRUE(waitFor(
        [&] {
            a->requestRefresh();
            return b->syncCount > before + 2;
        },
        2000));
    a->onSync = nullptr;
}

// A refresh syncs every trace once. Traces whose sync only copies settings are synced on the GUI
// thread without waking the pool; those that write their points may go to the pool when they are
// several and long, and still each sync once.
TEST_F(ChartInput, RefreshSyncsSettingsOnlyTracesOnTheGuiThread)
{
    struct Case
    {
        const char* name;
        int settingsOnly; // traces whose sync copies settings only
        int writing;      // traces whose sync writes their points
        int points;       // points per trace
    };
    const std::vector<Case> cases{
        {"settings only, long", 16, 0, 10'001},
        {"settings only beside long writers", 3, 4, 10'001},
        {"short writers", 2, 2, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<SampleTrace>> traces;
        std::vector<std::unique_ptr<std::atomic<int>>> offThread;
        for (int t = 0; t < c.settingsOnly + c.writing; ++t) {
            auto trace = std::make_unique<SampleTrace>();
            trace->writesPoints = t >= c.settingsOnly;
            trace->fill(c.points, flatLine(0.1 + 0.05 * t, c.points));
            auto& elsewhere = *offThread.emplace_back(std::make_unique<std::atomic<int>>(0));
            QThread* gui = QThread::currentThread();
            trace->onSync = [&elsewhere, gui](TraceData&) {
                if (QThread::currentThread() != gui)
                    ++elsewhere;
            };
            chart->addTrace(trace.get());
            traces.push_back(std::move(trace));
        }
        // The ticks asked for by adding the traces have run.
        ASSERT_TRUE(waitFor([&] { return traces.back()->syncCount > 0; }, 3000));
        ASSERT_TRUE(waitForIdleChart());
        std::vector<int> before;
        for (const auto& trace : traces)
            before.push_back(trace->syncCount);
        traces.front()->requestRefresh();
        ASSERT_TRUE(waitFor([&] { return traces.front()->syncCount > before.front(); }, 3000));
        for (std::size_t t = 0; t < traces.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(traces[t]->syncCount, before[t] + 1) << "one sync per trace and refresh";
            if (!traces[t]->writesPoints) {
                EXPECT_EQ(*offThread[t], 0) << "a settings-only sync stays on the GUI thread";
            }
        }
        for (const auto& trace : traces)
            chart->removeTrace(trace.get());
    }
}

// The refresh tick runs only while refreshes are asked for: with nothing changed the traces are
// not synced and no frame is drawn; a change of data or of a drawing property draws one.
TEST_F(ChartInput, RefreshOnlyWhenAsked)
{
    addTwoTraces();
    ASSERT_TRUE(waitForIdleChart()); // the ticks asked for by the setup have run
    const int syncs = b->syncCount;
    const int frames = framesSwapped;
    // Time itself under test: ten of the tick's periods pass without a tick or a frame.
    waitFor([] { return false; }, 330);
    EXPECT_EQ(b->syncCount, syncs) << "no tick without a change";
    EXPECT_EQ(framesSwapped, frames) << "no frame without a change";
    struct Change
    {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"data", [&] { a->requestRefresh(); }},
        {"colour", [&] { a->setColor(Qt::green); }},
        {"width", [&] { b->setLineWidth(3.0); }},
        {"visibility", [&] { b->setVisible(false); }},
        {"range", [&] { a->domain()->setRangeXY(0, 2, 0, 2); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const int asked = synchronized;
        const int synced = b->syncCount;
        change.make();
        // Nothing else asks for a frame here: one drawn after the change is the chart's.
        EXPECT_TRUE(frameSince(asked));
        EXPECT_GT(b->syncCount, synced);
    }
}

// A redraw with new data is announced to the read-outs that wait for the chart's frame; a chart
// with nothing new announces nothing.
TEST_F(ChartInput, RedrawWithNewDataIsAnnounced)
{
    addTwoTraces();
    ASSERT_TRUE(waitForIdleChart()); // the ticks asked for by the setup have run
    QSignalSpy pulses(&RefreshPulse::instance(), &RefreshPulse::chartRedrawing);
    // Time itself under test: ten of the tick's periods pass without a notice.
    waitFor([] { return false; }, 330);
    EXPECT_EQ(pulses.size(), 0) << "no notice without a change";
    const int synced = b->syncCount;
    a->requestRefresh();
    EXPECT_TRUE(waitFor([&] { return pulses.size() > 0; }, 3000));
    EXPECT_GT(b->syncCount, synced) << "announced with the traces' data up to date";
}

TEST_F(ChartInput, TracesSortedByZ)
{
    addTwoTraces();
    // Both on the same line: the higher z wins.
    b->fill(101, flatLine(0.25, 101));
    b->data()->setColor(Qt::blue);
    recorder.watch(a.get());
    recorder.watch(b.get());
    ASSERT_TRUE(frame());
    clickAndSettle({200, 225});
    EXPECT_EQ(recorder.take().front(), "B.pressed");
    a->setZ(1);
    clickAndSettle({200, 225});
    EXPECT_EQ(recorder.take().front(), "A.pressed");
}

} // namespace
