// A double click on a diagram of the main window, made with the mouse as the user makes it: on a
// trace's drawn line as well as beside it, the workspace's maximization goes one step on and comes
// back on the next; the line keeps its right click (the trace's menu) and a drag from it still draws
// the rubber band.
#include <dud/charts/abstracttrace.h>
#include <dud/charts/chart.h>
#include <dud/charts/chartmouseevent.h>
#include <dud/charts/tracegeometry.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggerable.h>

#include <quickwindow_support.h>

#include <QAbstractItemModel>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "diagramwindow_fixture.h"

namespace {

using namespace dud::core;
using dud::core::testing::eventually;

class DiagramDoubleClicks : public dud::core::testing::DiagramWindowFixture
{
protected:
    QQuickItem* sweptChart() const override { return activeChart(); }
    TraceView* sweptTrace() const override { return activeTrace(); }

    MaximizeController* maximization() const { return plugin->channelController()->maximizeController(); }
    Diagram* activeDiagram() const { return channel()->diagramController()->activeDiagram(); }
    TraceView* activeTrace() const { return activeDiagram() ? activeDiagram()->activeTrace() : nullptr; }
    MaximizationLevel level() const { return maximization()->state().level; }

    // The chart of the active diagram, as the window shows it.
    QQuickItem* activeChart() const
    {
        QList<QQuickItem*> charts;
        dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("diagramChart"), charts);
        for (QQuickItem* chart : charts)
            if (activeDiagram() && chart->property("diagram").value<QObject*>() == activeDiagram())
                return chart;
        return nullptr;
    }
    // The traces the active diagram shows.
    QList<TraceView*> shownTraces() const
    {
        QList<TraceView*> shown;
        const QAbstractItemModel* model = activeDiagram() ? activeDiagram()->displayedTraces() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (auto* trace = qobject_cast<TraceView*>(
                    model->data(model->index(row, 0), DiagramTraceProxyCollection::TraceRole).value<QObject*>()))
                shown << trace;
        return shown;
    }

    // The line of a trace as the chart draws it, in the chart's pixels.
    static QList<QPointF> lineOf(TraceView* trace, const QSizeF& size)
    {
        QList<QPointF> line;
        const Charts::TraceData* data = trace->chartTrace()->data();
        if (!data)
            return line;
        std::vector<Charts::TracePoint> decimated;
        Charts::decimatePathByPixel(data->array(), {0, data->filledRange()->size()}, data->viewPort(),
                                    data->squaredViewPort(), size, decimated);
        Charts::traceItemPolyline(decimated, {0, int(decimated.size())}, data->viewPort(), data->squaredViewPort(),
                                  data->boundingX() != Charts::Unbounded, data->boundingY() != Charts::Unbounded,
                                  size, line);
        return line;
    }
    // How far the point lies from the nearest line of the shown traces but `except`.
    double distanceToLines(QQuickItem* chart, QPointF point, TraceView* except = nullptr) const
    {
        double nearest = std::numeric_limits<double>::max();
        for (TraceView* trace : shownTraces())
            if (trace != except)
                nearest = std::min(nearest, Charts::distancePointToPolyline(point, lineOf(trace, chart->size())));
        return nearest;
    }
    // A point of the active trace's line in the middle of the chart, 12 pixels at least from the
    // other traces' lines.
    std::optional<QPointF> pointOnLine(QQuickItem* chart) const
    {
        const QList<QPointF> line = lineOf(activeTrace(), chart->size());
        const QRectF middle(chart->width() * 0.3, chart->height() * 0.15, chart->width() * 0.4, chart->height() * 0.7);
        for (int i = 1; i < line.size(); ++i) {
            const QPointF point = (line[i - 1] + line[i]) / 2;
            if (middle.contains(point) && distanceToLines(chart, point, activeTrace()) >= 12)
                return point;
        }
        return std::nullopt;
    }
    // A point in the middle of the chart 30 pixels at least from every shown trace's line.
    std::optional<QPointF> pointBeside(QQuickItem* chart) const
    {
        for (double y = 0.2; y <= 0.8; y += 0.05)
            for (double x = 0.3; x <= 0.7; x += 0.05) {
                const QPointF point(chart->width() * x, chart->height() * y);
                if (distanceToLines(chart, point) >= 30)
                    return point;
            }
        return std::nullopt;
    }

    // The shown traces' lines stand still through a frame: the buffers hold the last sweep.
    bool linesAtRest() const
    {
        QList<QList<QPointF>> last;
        const auto lines = [&] {
            QList<QList<QPointF>> now;
            QQuickItem* chart = activeChart();
            if (chart)
                for (TraceView* trace : shownTraces())
                    now << lineOf(trace, chart->size());
            return now;
        };
        return eventually([&] {
            if (!dud::core::testing::nextFrame(window))
                return false;
            const QList<QList<QPointF>> now = lines();
            return !now.isEmpty() && std::exchange(last, now) == now;
        });
    }

    // The sweeps held, the window done with its last change: its traces and chart stand still.
    void holdSweeps()
    {
        channel()->setMode(Triggerable::Mode::Hold);
        ASSERT_TRUE(eventually([&] { return channel()->mode() == Triggerable::Mode::Hold && !channel()->isOnTrigger(); }));
        ASSERT_TRUE(dud::core::testing::standsStill(activeChart()));
        ASSERT_TRUE(linesAtRest());
    }

    // Double clicks on the active diagram's chart, on the active trace's line or beside the lines:
    // the maximization goes to `maximized` in one step and back to none on the next double click at
    // the same kind of place, with `tracesWhenMaximized` traces shown in between. A single click
    // at the place first shows where it lies as the chart sees it: on that trace's line, or on no
    // line. (The chart finds what lies under the double click itself only on its next frame, when
    // a maximization of the diagram has already drawn it larger.)
    void doubleClickThereAndBack(bool onLine, MaximizationLevel maximized, int tracesWhenMaximized)
    {
        SCOPED_TRACE(onLine ? "on the trace's line" : "beside the lines");
        const int shownBefore = shownTraces().size();
        QSignalSpy changes(maximization(), &MaximizeController::stateChanged);
        for (const MaximizationLevel wanted : {maximized, MaximizationLevel::None}) {
            SCOPED_TRACE(wanted == MaximizationLevel::None ? "back" : "there");
            ASSERT_NO_FATAL_FAILURE(holdSweeps());
            auto* chart = qobject_cast<Charts::Chart*>(activeChart());
            ASSERT_NE(chart, nullptr);
            const std::optional<QPointF> at = onLine ? pointOnLine(chart) : pointBeside(chart);
            ASSERT_TRUE(at.has_value()) << "no such point in the chart";
            const QPoint point = chart->mapToScene(*at).toPoint();
            const MaximizationLevel before = level();

            QSignalSpy traceClicked(activeTrace()->chartTrace(), &Charts::AbstractTrace::clicked);
            QSignalSpy chartClicked(chart, &Charts::Chart::clicked);
            QTest::mouseClick(window, Qt::LeftButton, {}, point);
            ASSERT_TRUE(eventually([&] { return traceClicked.size() + chartClicked.size() > 0; }))
                << "the chart answered no click";
            ASSERT_EQ(traceClicked.size(), onLine ? 1 : 0) << "the trace under the click";
            ASSERT_EQ(chartClicked.size(), onLine ? 0 : 1) << "no trace under the click";
            EXPECT_EQ(level(), before) << "a single click maximized";

            const int changed = changes.size();
            QTest::mouseDClick(window, Qt::LeftButton, {}, point);
            EXPECT_TRUE(eventually([&] { return level() == wanted; }))
                << "level " << int(level()) << " after the double click";
            // One step for one double click: nothing follows once the chart has answered it.
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
            EXPECT_EQ(changes.size(), changed + 1);
            EXPECT_EQ(level(), wanted);
            EXPECT_TRUE(eventually([&] {
                return shownTraces().size() == (wanted == MaximizationLevel::None ? shownBefore : tracesWhenMaximized);
            })) << shownTraces().size() << " traces shown";
        }
    }
};

// Two traces in the one diagram: a double click maximizes the active trace, on its line as beside
// it; two diagrams with a trace each: it maximizes the active diagram, also on a marker's glyph. The
// next double click brings the workspace back each time.
TEST_F(DiagramDoubleClicks, OnATracesLineAndBesideItCycleTheMaximization)
{
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(eventually([&] { return shownTraces().size() == 2 && activeTrace() == (*traces->traces())[1]; }));
    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
    ASSERT_TRUE(eventually([&] { return swept.size() >= 2; }));
    ASSERT_EQ(level(), MaximizationLevel::None);
    for (const bool onLine : {true, false})
        ASSERT_NO_FATAL_FAILURE(doubleClickThereAndBack(onLine, MaximizationLevel::Trace, 1));

    // Two diagrams, each with one trace.
    channel()->setMode(Triggerable::Mode::Continuous);
    channel()->diagramController()->allocateDiagrams(2);
    ASSERT_TRUE(eventually([&] {
        QList<QQuickItem*> frames;
        dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("diagramFrame"), frames);
        return frames.size() == 2 && activeChart() && shownTraces().size() == 1;
    }));
    swept.clear();
    ASSERT_TRUE(eventually([&] { return swept.size() >= 2; }));
    for (const bool onLine : {true, false})
        ASSERT_NO_FATAL_FAILURE(doubleClickThereAndBack(onLine, MaximizationLevel::Diagram, 1));

    // On a marker's glyph, which lies over the line and takes the presses for its drag: one step
    // as well, and back.
    {
        SCOPED_TRACE("on a marker's glyph");
        MarkerCollection* markers = activeTrace()->markers();
        markers->addMarker();
        QSignalSpy changes(maximization(), &MaximizeController::stateChanged);
        for (const MaximizationLevel wanted : {MaximizationLevel::Diagram, MaximizationLevel::None}) {
            ASSERT_NO_FATAL_FAILURE(holdSweeps());
            QList<QQuickItem*> glyphs;
            dud::test::collectVisibleItems(activeChart(), QStringLiteral("markerGlyph"), glyphs);
            ASSERT_EQ(glyphs.size(), 1);
            ASSERT_TRUE(dud::core::testing::standsStill(glyphs.first()));
            const int changed = changes.size();
            QTest::mouseDClick(window, Qt::LeftButton, {},
                               glyphs.first()->mapToScene(QPointF(glyphs.first()->width() / 2,
                                                                  glyphs.first()->height() / 2)).toPoint());
            EXPECT_TRUE(eventually([&] { return level() == wanted; })) << "level " << int(level());
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
            ASSERT_TRUE(dud::core::testing::nextFrame(window));
            EXPECT_EQ(changes.size(), changed + 1);
        }
    }
}

// Two traces in the one diagram, a marker on the active (the second) one: maximized to that trace
// and back, by double clicks on its line and beside it, the diagram shows the first trace again
// before it, and the second's read-out list, which takes a row further on, goes back to where it
// stood, placed once from its measures (its place never follows its own box, which the window
// would tell as a binding loop).
TEST_F(DiagramDoubleClicks, AMarkedTracesReadOutsComeBackToTheirPlaceAfterItsMaximization)
{
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(eventually([&] { return shownTraces().size() == 2 && activeTrace() == (*traces->traces())[1]; }));
    TraceView* marked = activeTrace();
    marked->markers()->addMarker();
    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
    ASSERT_TRUE(eventually([&] { return swept.size() >= 2; }));

    // The marked trace's free list as the window shows it, with a marker's row at least.
    const auto shownList = [&]() -> QQuickItem* {
        QList<QQuickItem*> lists;
        dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("freeMarkerList"), lists);
        for (QQuickItem* list : lists)
            if (list->property("trace").value<QObject*>() == marked && list->property("shownRows").toInt() > 0)
                return list;
        return nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(holdSweeps());
    ASSERT_TRUE(eventually([&] { return shownList() != nullptr; })) << "no read-out list of the marker";
    ASSERT_TRUE(dud::core::testing::standsStill(shownList()));
    const QRectF before(shownList()->position(), shownList()->size());
    ASSERT_TRUE(dud::core::testing::ProgramQmlWarnings::seen().isEmpty())
        << dud::core::testing::ProgramQmlWarnings::seen().join(QLatin1Char('\n')).toStdString();

    for (const bool onLine : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(doubleClickThereAndBack(onLine, MaximizationLevel::Trace, 1));
        ASSERT_EQ(activeTrace(), marked);
        EXPECT_TRUE(eventually([&] {
            QQuickItem* list = shownList();
            return list && dud::core::testing::nextFrame(window)
                   && QRectF(list->position(), list->size()) == before;
        })) << "the list stands elsewhere after the maximization";
        const QStringList warnings = dud::core::testing::ProgramQmlWarnings::seen();
        EXPECT_TRUE(warnings.isEmpty()) << (onLine ? "on the line: " : "beside the lines: ")
                                        << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// The line keeps what a press on it does: a right click opens the trace's menu for that trace, a
// single left click maximizes nothing, and a drag from it draws the rubber band and zooms.
TEST_F(DiagramDoubleClicks, ATracesLineKeepsItsRightClickClickAndDrag)
{
    ASSERT_NO_FATAL_FAILURE(holdSweeps());
    QQuickItem* chart = activeChart();
    const std::optional<QPointF> at = pointOnLine(chart);
    ASSERT_TRUE(at.has_value());
    const QPoint point = chart->mapToScene(*at).toPoint();

    QObject* traceMenu = nullptr;
    QList<QQuickItem*> areas;
    dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("diagramsArea"), areas);
    for (QQuickItem* area : areas)
        for (QObject* candidate : area->findChildren<QObject*>(QStringLiteral("traceContextMenu")))
            traceMenu = candidate;
    ASSERT_NE(traceMenu, nullptr);
    QTest::mouseClick(window, Qt::RightButton, {}, point);
    ASSERT_TRUE(eventually([&] { return traceMenu->property("opened").toBool(); }));
    EXPECT_EQ(traceMenu->property("trace").value<QObject*>(), activeTrace());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !traceMenu->property("visible").toBool(); }));

    QSignalSpy clicked(activeTrace()->chartTrace(), &Charts::AbstractTrace::clicked);
    QTest::mouseClick(window, Qt::LeftButton, {}, point);
    ASSERT_TRUE(eventually([&] { return !clicked.isEmpty(); }));
    EXPECT_EQ(level(), MaximizationLevel::None);

    const QPoint to = point + QPoint(int(chart->width() * 0.2), int(chart->height() * 0.25));
    QTest::mousePress(window, Qt::LeftButton, {}, point);
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(window, point + (to - point) * i / 8);
        ASSERT_TRUE(dud::core::testing::nextFrame(window));
    }
    QQuickItem* band = chart->property("rubberBand").value<QQuickItem*>();
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    EXPECT_TRUE(eventually([&] { return chart->property("isZoomed").toBool(); }));
    EXPECT_EQ(level(), MaximizationLevel::None);
}

} // namespace
