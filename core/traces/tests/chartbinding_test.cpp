// Chart traces over a trace output: default points, coordinates per domain, dirty and filled
// ranges, logarithmic X, grid types, scale ranges and the sweep-marker watcher.
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/charttracepointwatcher.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracekinds.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "trace_support.h"

#include <wait_until.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;

class LogAbscissa : public ValueAbscissa
{
public:
    using ValueAbscissa::ValueAbscissa;
    vna::DistributionType distributionType() override { return vna::DistributionType::Logarithmic; }
};

void feed(TraceDataOutput& output, int begin, const QList<Complex>& values)
{
    output.setData(begin, dud::view<Complex>(values.constData(), values.size()));
}

TEST(ChartTrace, InputDefaultPointsAndRanges)
{
    TraceDataOutput output;
    output.setAbscissa(test::linearAbscissa(200, 0, 199));
    ChartTrace chart(nullptr, nullptr);
    QSignalSpy points(&chart, &BaseChartTrace::pointsChanged);
    chart.setInput(&output);
    ASSERT_EQ(chart.tracePoints().size(), 200u);
    // The whole buffer is written from the output's values (zeros) in the scale's (-50, 50).
    EXPECT_FLOAT_EQ(chart.tracePoints()[7].x, 7.f / 199);
    EXPECT_FLOAT_EQ(chart.tracePoints()[7].y, 0.5f);
    EXPECT_EQ(chart.tracePoints()[7].weight, 1.f);
    const auto writes = points.count();
    EXPECT_GE(writes, 1);
    chart.setInput(&output);
    EXPECT_EQ(points.count(), writes) << "the same output twice does nothing";

    // Scale reference -10, position 5, step 10, divisions 10: Y base range (-60, 40).
    chart.scale()->setReference(-10);
    EXPECT_DOUBLE_EQ(chart.domain()->yRange().min, -60);
    EXPECT_DOUBLE_EQ(chart.domain()->yRange().max, 40);
    chart.data()->dirtyRange()->pop(true);
    chart.data()->filledRange()->pop(true);

    QSignalSpy received(&chart, &BaseChartTrace::dataReceived);
    points.clear();
    feed(output, 100, QList<Complex>(50, Complex(-10, 0)));
    ASSERT_EQ(points.count(), 1);
    EXPECT_EQ(points.at(0).at(0).toInt(), 100);
    EXPECT_EQ(points.at(0).at(1).toInt(), 150);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(1).toInt(), 150);
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{100, 50}}));
    EXPECT_EQ(chart.data()->filledRange()->ranges(), (std::vector<Charts::Range<int>>{{100, 50}}));
    EXPECT_FLOAT_EQ(chart.tracePoints()[120].y, 0.5f) << "-10 in (-60, 40)";
    EXPECT_FLOAT_EQ(chart.tracePoints()[199].x, 1.f);

    // A new abscissa resets every point before data of the new sweep arrives.
    output.setAbscissa(test::linearAbscissa(10, 0, 9));
    EXPECT_EQ(chart.tracePoints().size(), 10u);
    EXPECT_EQ(chart.tracePoints()[3].y, -300.f);
}

// A sweep made much smaller gives back the room its larger one took, in the trace's output and in
// its chart's points, and keeps the values it still holds; one a little smaller keeps its room.
TEST(ChartTrace, ASmallerSweepGivesBackTheRoomOfTheLargerOne)
{
    struct Case
    {
        int from;
        int to;
        bool givenBack;
    };
    for (const Case& c : {Case{100000, 201, true}, Case{100000, 49999, true}, Case{1000, 700, false},
                          Case{201, 201, false}, Case{201, 100000, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        TraceDataOutput output;
        output.setAbscissa(test::linearAbscissa(c.from, 0, c.from - 1));
        ChartTrace chart(nullptr, nullptr);
        chart.setInput(&output);
        feed(output, 3, QList<Complex>(2, Complex(-10, 0)));
        const qsizetype valuesRoom = output.data().capacity();
        const std::size_t pointsRoom = chart.tracePoints().capacity();

        output.setAbscissa(test::linearAbscissa(c.to, 0, c.to - 1));
        ASSERT_EQ(output.data().size(), c.to);
        ASSERT_EQ(chart.tracePoints().size(), std::size_t(c.to));
        EXPECT_EQ(output.data()[4], Complex(-10, 0));
        EXPECT_EQ(output.data()[5], Complex(0, 0));
        if (c.givenBack) {
            EXPECT_LT(output.data().capacity(), 2 * qsizetype(c.to));
            EXPECT_LT(chart.tracePoints().capacity(), 2 * std::size_t(c.to));
        } else if (c.to <= c.from) {
            EXPECT_EQ(output.data().capacity(), valuesRoom);
            EXPECT_EQ(chart.tracePoints().capacity(), pointsRoom);
        }
    }
}

TEST(ChartTrace, RoundDomainsAndGridTypes)
{
    TraceDataOutput output;
    output.setAbscissa(test::linearAbscissa(4));
    ChartTrace chart(nullptr, nullptr);
    chart.setInput(&output);
    chart.setGridType(BaseChartTrace::Smith);
    EXPECT_EQ(chart.domain()->format(), Charts::TraceDomain::SmithFormat);
    EXPECT_FALSE(chart.domain()->isLeftSmith());
    feed(output, 0, {{0.5, -0.5}});
    EXPECT_FLOAT_EQ(chart.tracePoints()[0].x, 0.5f);
    EXPECT_FLOAT_EQ(chart.tracePoints()[0].y, -0.5f);
    EXPECT_EQ(chart.tracePoints()[1].y, 0.f) << "the grid change rewrote every point as a complex value";

    chart.scale()->setStep(0.0001);
    EXPECT_DOUBLE_EQ(chart.domain()->xRange().max, 0.001) << "the radius is at least 0.001";
    EXPECT_DOUBLE_EQ(chart.domain()->yRange().min, -0.001);

    chart.setGridType(BaseChartTrace::LeftSmith);
    EXPECT_TRUE(chart.domain()->isLeftSmith());
    chart.setGridType(BaseChartTrace::Polar);
    EXPECT_EQ(chart.domain()->format(), Charts::TraceDomain::PolarFormat);
    EXPECT_FALSE(chart.domain()->isLeftSmith());
    static_cast<Charts::AbstractTrace&>(chart).syncData();
    EXPECT_TRUE(chart.data()->squaredViewPort());
    EXPECT_EQ(chart.data()->boundingX(), Charts::BoundedRound);
}

TEST(ChartTrace, LogarithmicAbscissa)
{
    TraceDataOutput output;
    output.setAbscissa(std::make_shared<LogAbscissa>(std::vector<double>{1e6, 1e7, 1e8, 1e9}));
    ChartTrace chart(nullptr, nullptr);
    chart.setInput(&output);
    EXPECT_TRUE(chart.domain()->isLogX());
    EXPECT_DOUBLE_EQ(chart.domain()->argRange().min, 6);
    EXPECT_DOUBLE_EQ(chart.domain()->argRange().max, 9);
    EXPECT_DOUBLE_EQ(chart.domain()->baseXRange().min, 6);
    EXPECT_DOUBLE_EQ(chart.domain()->baseXRange().max, 9);
    feed(output, 0, {{0, 0}, {0, 0}});
    EXPECT_FLOAT_EQ(chart.tracePoints()[1].x, float((7.0 - 6) / 3));
    static_cast<Charts::AbstractTrace&>(chart).syncData();
    EXPECT_EQ(chart.data()->viewPort(), (Charts::ViewPort{0, 0, 1, 1}));
    EXPECT_EQ(chart.data()->boundingY(), Charts::Bounded);
    // The points were written as the chunk arrived; the chart syncs the settings without the pool.
    EXPECT_FALSE(static_cast<Charts::AbstractTrace&>(chart).syncWritesPoints());
}

// A sweep writes only the values of its points; every point's x follows the x range and the
// abscissa, whichever of them changed since, also outside the chunk that arrives.
TEST(ChartTrace, EveryPointFollowsZoomsAndNewAbscissas)
{
    TraceDataOutput output;
    output.setAbscissa(test::linearAbscissa(200, 0, 199));
    ChartTrace chart(nullptr, nullptr);
    chart.setInput(&output);
    struct Step
    {
        const char* name;
        std::function<void()> act;
        int begin;
        int count;
    };
    const Step steps[] = {
        {"a sweep", [] {}, 0, 200},
        {"a chunk of the next sweep", [] {}, 100, 50},
        {"a zoom, then a chunk", [&] { chart.domain()->setRangeX(50, 150); }, 100, 50},
        {"a chunk after the zoom", [] {}, 0, 30},
        {"the zoom left, then a chunk", [&] { chart.domain()->setRangeX(0, 199); }, 150, 50},
        {"a new abscissa of as many points, then a chunk",
         [&] { output.setAbscissa(test::linearAbscissa(200, 1000, 1398)); }, 20, 10},
        {"a chunk on the new abscissa", [] {}, 30, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        chart.data()->dirtyRange()->pop(true);
        feed(output, step.begin, QList<Complex>(step.count, Complex(step.begin, 0)));
        const Charts::Span x = chart.domain()->xRange();
        const Charts::Span y = chart.domain()->yRange();
        const vna::IAbscissa& abscissa = *output.abscissa();
        ASSERT_EQ(chart.tracePoints().size(), 200u);
        for (int i = 0; i < 200; ++i) {
            const Charts::TracePoint& point = chart.tracePoints()[std::size_t(i)];
            EXPECT_EQ(point.x, float((abscissa.at(i) - x.min) / (x.max - x.min))) << i;
            if (i >= step.begin && i < step.begin + step.count) {
                EXPECT_EQ(point.y, float((step.begin - y.min) / (y.max - y.min))) << i;
            }
        }
    }
    // Without a change of the x axis a chunk marks only its own points for drawing.
    chart.data()->dirtyRange()->pop(true);
    feed(output, 60, QList<Complex>(5, Complex(1, 0)));
    EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{60, 5}}));
}

// A running watcher on a chart trace of 100 points fed by an output.
class ChartTracePointWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        output.setAbscissa(test::linearAbscissa(100, 0, 99));
        chart.setInput(&output);
        watcher.setChartTrace(&chart);
        watcher.setRunning(true);
    }

    TraceDataOutput output;
    ChartTrace chart{nullptr, nullptr};
    ChartTracePointWatcher watcher;
};

TEST_F(ChartTracePointWatcherTest, SweepMarkerVisibility)
{
    watcher.setSweepTime(1.25);
    QSignalSpy visible(&watcher, &ChartTracePointWatcher::visibleChanged);

    feed(output, 0, QList<Complex>(20, Complex(0, 0)));
    EXPECT_FALSE(watcher.visible()) << "a sweep of 1.25 s shows no marker";

    watcher.setSweepTime(2.0);
    EXPECT_TRUE(watcher.visible());
    EXPECT_NEAR(watcher.lastPoint().x(), 20, 1e-4) << "the first point after the chunk";
    EXPECT_NEAR(watcher.lastPoint().y(), 0, 1e-4);

    // After the last chunk the index equals the number of points: hidden.
    feed(output, 21, QList<Complex>(79, Complex(0, 0)));
    ASSERT_TRUE(test::waitFor([&] { return !watcher.visible(); }));

    feed(output, 0, QList<Complex>(10, Complex(0, 0)));
    ASSERT_TRUE(test::waitFor([&] { return watcher.visible(); }));
    chart.setGridType(BaseChartTrace::Smith);
    feed(output, 10, QList<Complex>(10, Complex(0, 0)));
    ASSERT_TRUE(test::waitFor([&] { return !watcher.visible(); })) << "never on a round chart";
    watcher.setRunning(false);
    EXPECT_FALSE(watcher.visible());
}

// A data trace deleted under the watcher leaves it none, told as a change, and a trace given after
// it is followed as before: its new abscissa hides the marker until the sweep comes again.
TEST_F(ChartTracePointWatcherTest, DataTraceDeletedUnderTheWatcherLeavesItNone)
{
    registerMeasurementFormats();
    watcher.setSweepTime(2.0);
    auto gone = std::make_unique<ScatteringTrace>(vna::ScanPorts{1, 0}, nullptr);
    watcher.setDataTrace(gone.get());
    ASSERT_EQ(watcher.dataTrace(), gone.get());
    QSignalSpy changed(&watcher, &ChartTracePointWatcher::dataTraceChanged);
    gone.reset();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(watcher.dataTrace(), nullptr);

    ScatteringTrace next(vna::ScanPorts{0, 1}, nullptr);
    watcher.setDataTrace(&next);
    EXPECT_EQ(watcher.dataTrace(), &next);
    EXPECT_EQ(changed.size(), 2);
    feed(output, 0, QList<Complex>(20, Complex(0, 0)));
    ASSERT_TRUE(test::waitFor([&] { return watcher.visible(); }));
    emit next.abscissaChanged();
    EXPECT_FALSE(watcher.visible());
    watcher.setDataTrace(nullptr);
    EXPECT_EQ(watcher.dataTrace(), nullptr);
    EXPECT_EQ(changed.size(), 3);
}

// The watcher wakes the thread only while a marker can show: chunks of a sweep too short for one
// (as of every fast sweep, for every trace of a diagram) start no timer.
TEST_F(ChartTracePointWatcherTest, NoTimerWhileNoMarkerCanShow)
{
    struct TimerCount : QObject
    {
        int timers = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            timers += event->type() == QEvent::Timer ? 1 : 0;
            return false;
        }
    } count;
    watcher.installEventFilter(&count);
    // Time itself: the chunks come spread over the sweep, as from the analyzer.
    const auto sweepInChunks = [&] {
        for (int begin = 0; begin < 100; begin += 20) {
            feed(output, begin, QList<Complex>(20, Complex(0, 1)));
            QTest::qWait(15);
        }
    };

    const struct
    {
        double sweepTime;
        bool running;
        bool timers;
    } cases[] = {{1.0, true, false}, {1.25, true, false}, {2.0, false, false}, {2.0, true, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << each.sweepTime << " s, running " << each.running);
        watcher.setSweepTime(each.sweepTime);
        watcher.setRunning(each.running);
        count.timers = 0;
        sweepInChunks();
        if (each.timers)
            EXPECT_TRUE(dud::test::waitUntil([&] { return count.timers > 0; }));
        else
            QTest::qWait(100); // time itself under test: no timer fires after the sweep either
        EXPECT_EQ(count.timers > 0, each.timers) << count.timers;
    }
}

// Whether the marker shows after one chunk of a sweep, over the cases that decide it: the sweep time
// about the 1.25 s threshold, the chart's grid, the measurement running, the chunk the last one.
TEST(ChartTracePointWatcherCases, MarkerShowsOnlyForARunningSlowSweepOnARectangularChart)
{
    const struct
    {
        const char* what;
        double sweepTime;
        BaseChartTrace::GridType grid;
        bool running;
        int chunkBegin;
        int chunkLength;
        bool visible;
    } cases[] = {
        {"a slow sweep half-way", 2.0, BaseChartTrace::Cartesian, true, 0, 50, true},
        {"just above the threshold", 1.26, BaseChartTrace::Cartesian, true, 0, 50, true},
        {"a slow sweep's first chunk", 30.0, BaseChartTrace::Cartesian, true, 0, 1, true},
        {"a sweep of exactly 1.25 s", 1.25, BaseChartTrace::Cartesian, true, 0, 50, false},
        {"a quick sweep", 0.2, BaseChartTrace::Cartesian, true, 0, 50, false},
        {"no sweep time known", 0.0, BaseChartTrace::Cartesian, true, 0, 50, false},
        {"a Smith chart", 2.0, BaseChartTrace::Smith, true, 0, 50, false},
        {"a left Smith chart", 2.0, BaseChartTrace::LeftSmith, true, 0, 50, false},
        {"a polar chart", 2.0, BaseChartTrace::Polar, true, 0, 50, false},
        {"no measurement running", 2.0, BaseChartTrace::Cartesian, false, 0, 50, false},
        {"after the last chunk", 2.0, BaseChartTrace::Cartesian, true, 50, 50, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TraceDataOutput output;
        output.setAbscissa(test::linearAbscissa(100, 0, 99));
        ChartTrace chart{nullptr, nullptr};
        chart.setInput(&output);
        chart.setGridType(each.grid);
        // The grid applies with the next write: a whole sweep before the chunk under test.
        feed(output, 0, QList<Complex>(100, Complex(0, 0)));
        ChartTracePointWatcher watcher;
        watcher.setChartTrace(&chart);
        watcher.setSweepTime(each.sweepTime);
        watcher.setRunning(each.running);
        feed(output, each.chunkBegin, QList<Complex>(each.chunkLength, Complex(0, 0)));
        if (each.visible) {
            ASSERT_TRUE(test::waitFor([&] { return watcher.visible(); }));
            EXPECT_NEAR(watcher.lastPoint().x(), each.chunkBegin + each.chunkLength, 1e-4)
                << "the first point after the chunk";
        } else {
            EXPECT_FALSE(watcher.visible());
        }
    }
}

} // namespace

namespace {

// A chart trace told how many leading points of its input hold data holds those only: none draws no
// curve; more points are written from the input's values as they come, placed along X as the others
// (on a logarithmic abscissa too), and marked changed for the renderer; a chunk reaching beyond them
// marks its part within them; fewer points are dropped; all of them once the input holds data.
TEST(ChartTrace, HoldsTheLeadingPointsThatHoldData)
{
    for (const bool logarithmic : {false, true}) {
        SCOPED_TRACE(logarithmic ? "logarithmic" : "linear");
        TraceDataOutput output;
        const std::shared_ptr<vna::IAbscissa> abscissa =
            logarithmic ? std::make_shared<LogAbscissa>(test::linearPoints(200, 1e6, 1e9))
                        : test::linearAbscissa(200, 0, 199);
        output.setAbscissa(abscissa);
        ChartTrace chart(nullptr, nullptr);
        chart.setVisible(true);
        chart.setInput(&output);
        QSignalSpy shownChanges(&chart, &BaseChartTrace::dataShownChanged);
        chart.setShownPoints(0);
        EXPECT_TRUE(chart.tracePoints().empty());
        EXPECT_FALSE(chart.drawsCurve());
        EXPECT_FALSE(chart.dataShown());
        EXPECT_EQ(shownChanges.count(), 1);
        EXPECT_EQ(chart.data()->filledRange()->size(), 0);

        QList<Complex> values;
        for (int i = 0; i < 200; ++i)
            values << Complex(-40.0 + 0.25 * i, 0.0);
        feed(output, 0, values.mid(0, 50));
        EXPECT_TRUE(chart.tracePoints().empty()) << "values of points not shown yet";
        chart.data()->dirtyRange()->pop(true);

        // The points the values are known of.
        QSignalSpy written(&chart, &BaseChartTrace::pointsChanged);
        chart.setShownPoints(50);
        ASSERT_EQ(chart.tracePoints().size(), 50u);
        EXPECT_TRUE(chart.drawsCurve());
        EXPECT_FALSE(chart.dataShown());
        EXPECT_EQ(chart.data()->filledRange()->size(), 50);
        EXPECT_TRUE(chart.data()->dirtyRange()->contain(49));
        ASSERT_EQ(written.count(), 1);
        EXPECT_EQ(written.at(0).at(1).toInt(), 50);
        const auto y = [&](double value) {
            const Charts::Span range = chart.domain()->yRange();
            return static_cast<float>((value - range.min) / (range.max - range.min));
        };
        const auto x = [&](int index) {
            const Charts::Span range = chart.domain()->xRange();
            const double at = logarithmic ? std::log10(abscissa->at(index)) : abscissa->at(index);
            return static_cast<float>((at - range.min) / (range.max - range.min));
        };
        for (int i : {0, 17, 49}) {
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].y, y(values[i].real())) << i;
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].x, x(i)) << i;
        }

        // A chunk reaching beyond them: its part within them is written and marked.
        chart.data()->dirtyRange()->pop(true);
        written.clear();
        feed(output, 40, values.mid(40, 30));
        EXPECT_EQ(chart.tracePoints().size(), 50u);
        EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{40, 10}}));
        ASSERT_EQ(written.count(), 1);
        EXPECT_EQ(written.at(0).at(0).toInt(), 40);
        EXPECT_EQ(written.at(0).at(1).toInt(), 50);

        // More of them: written from the output, placed as the others.
        chart.data()->dirtyRange()->pop(true);
        feed(output, 70, values.mid(70, 50));
        chart.setShownPoints(120);
        ASSERT_EQ(chart.tracePoints().size(), 120u);
        EXPECT_TRUE(chart.data()->dirtyRange()->contain(50));
        EXPECT_TRUE(chart.data()->dirtyRange()->contain(119));
        for (int i : {49, 50, 69, 70, 119}) {
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].y, y(values[i].real())) << i;
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].x, x(i)) << i;
        }
        // A scale change rewrites the points it holds.
        chart.scale()->setReference(-20);
        EXPECT_FLOAT_EQ(chart.tracePoints()[100].y, y(values[100].real()));

        // Fewer: the others go, those that stay are drawn again.
        chart.data()->dirtyRange()->pop(true);
        chart.setShownPoints(30);
        ASSERT_EQ(chart.tracePoints().size(), 30u);
        EXPECT_EQ(chart.data()->dirtyRange()->ranges(), (std::vector<Charts::Range<int>>{{0, 30}}));
        EXPECT_FLOAT_EQ(chart.tracePoints()[29].x, x(29));

        // All of them.
        feed(output, 120, values.mid(120));
        shownChanges.clear();
        chart.setShownPoints(BaseChartTrace::allPoints);
        ASSERT_EQ(chart.tracePoints().size(), 200u);
        EXPECT_TRUE(chart.dataShown());
        EXPECT_EQ(shownChanges.count(), 1);
        EXPECT_EQ(chart.data()->filledRange()->size(), 200);
        for (int i : {0, 30, 150, 199}) {
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].y, y(values[i].real())) << i;
            EXPECT_FLOAT_EQ(chart.tracePoints()[i].x, x(i)) << i;
        }

        // A new abscissa: its points, as many as hold data.
        chart.setShownPoints(5);
        output.setAbscissa(test::linearAbscissa(10, 0, 9));
        EXPECT_EQ(chart.tracePoints().size(), 5u);
        chart.setShownPoints(BaseChartTrace::allPoints);
        EXPECT_EQ(chart.tracePoints().size(), 10u);
    }
}

} // namespace
