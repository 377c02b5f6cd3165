// The diagram of the main window on the simulated analyzer, driven with the mouse as a user does:
// marker context menu, memory-trace markers, search range lines, statistics and band markers,
// the gate, zoom by rubber band and its mode, the Y axis, the limit and ripple tables and the
// drawing of limit lines. Pictures go to <build>/artifacts/diagram.
#include <dud/charts/tracedomain.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/frame/measurementsystem.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/collections/layouttype.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/units/unittype.h>
#include <dud/core/tracetests/failurepointstrace.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/tracetestsqml.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <quickwindow_support.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMetaProperty>
#include <QMutex>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "diagramwindow_fixture.h"
#include "loggedmessages.h"
#include "remoteclient.h"

namespace {

using namespace dud::core;
using dud::test::waitFor;

class DiagramOfMainWindow : public dud::core::testing::DiagramWindowFixture
{
protected:
    TraceView* trace() const { return sweptTrace(); }
    QObject* markerMath() const { return TraceTestsLookup().markerMathOf(trace()); }
    QObject* traceTests() const { return TraceTestsLookup().of(trace()); }

    QQuickItem* item(const char* name) const
    {
        return dud::test::findVisibleItem(window->contentItem(), QString::fromLatin1(name));
    }
    QList<QQuickItem*> items(const char* name, QQuickItem* under = nullptr) const
    {
        QList<QQuickItem*> found;
        dud::test::collectVisibleItems(under ? under : window->contentItem(), QString::fromLatin1(name),
                                       found);
        return found;
    }
    // The lines of the "text" of every visible item of that name: the rows of the statistics
    // lists, whose texts hold one line per row.
    QStringList lines(const char* name) const
    {
        QStringList texts;
        dud::test::collectTexts(window->contentItem(), QString::fromLatin1(name), texts);
        QStringList found;
        for (const QString& text : texts)
            found << text.split(QLatin1Char('\n'));
        return found;
    }
    // A visible item of that name whose "text" is the one given.
    QQuickItem* itemWithText(const char* name, const QString& text) const
    {
        for (QQuickItem* candidate : items(name)) {
            if (candidate->property("text").toString() == text)
                return candidate;
        }
        return nullptr;
    }
    QQuickItem* chart() const { return item("diagramChart"); }
    QPoint inWindow(QQuickItem* on, QPointF local) const { return on->mapToScene(local).toPoint(); }
    QPoint centreOf(QQuickItem* on) const { return inWindow(on, QPointF(on->width() / 2, on->height() / 2)); }

    // As the user's hand does: the window draws a frame after each step.
    void drag(QPoint from, QPoint to, int steps = 8)
    {
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            QTest::mouseMove(window, at);
            ASSERT_TRUE(nextFrame());
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        ASSERT_TRUE(nextFrame());
    }
    void wheel(QPoint at, int delta)
    {
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        ASSERT_TRUE(nextFrame());
    }
    // The window has drawn one more frame: what was pending (layouts, hover updates) is done.
    bool nextFrame() const { return dud::core::testing::nextFrame(window); }
    // Scrolls the pages that hold the item so that it is in view.
    static void bringIntoViewForWalk(QQuickItem* target)
    {
        dud::core::testing::bringIntoView(target);
        QCoreApplication::processEvents();
    }
    void screenshot(const char* name) { EXPECT_TRUE(dud::test::saveScreenshot(window, "diagram", name)); }

};

TEST_F(DiagramOfMainWindow, RightClickOnAMarkerOpensItsMenuAndTheMarkerMenuSwitchesTheLists)
{
    MarkerCollection* markers = trace()->markers();
    markers->addMarkers(2);
    ASSERT_TRUE(waitFor([&] { return items("markerGlyph").size() == 2; }));
    QQuickItem* glyph = items("markerGlyph").first();
    QTest::mouseClick(window, Qt::RightButton, {}, centreOf(glyph));
    QObject* menu = chart()->findChild<QObject*>(QStringLiteral("markerContextMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitFor([&] { return menu->property("visible").toBool(); }));
    EXPECT_EQ(menu->property("trace").value<QObject*>(), trace());
    EXPECT_NE(menu->property("marker").value<QObject*>(), nullptr);
    // The picture once the menu has faded in.
    EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    screenshot("marker-context-menu");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));

    // A second trace with its own markers: "Active Only" leaves the active trace's list alone.
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 2 && items("markerView").size() == 2; }));
    (*traces->traces())[1]->markers()->addMarker();
    QObject* viewSettings = traces->property("viewSettings").value<QObject*>();
    ASSERT_NE(viewSettings, nullptr);
    // "Active Only" is on at first: only the active trace's list is shown.
    EXPECT_TRUE(viewSettings->property("markersOfActiveTraceOnly").toBool());
    ASSERT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 1; }));
    EXPECT_EQ(items("freeMarkerList").first()->property("trace").value<QObject*>(), trace());
    viewSettings->setProperty("markersOfActiveTraceOnly", false);
    EXPECT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 2; }));
    screenshot("marker-lists-all");
    viewSettings->setProperty("markersOfActiveTraceOnly", true);
    EXPECT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 1; }));
    viewSettings->setProperty("markersOfActiveTraceOnly", false);

    // Alignment: the lists gather in one group.
    QObject* coupling = channel()->property("markerCoupling").value<QObject*>();
    ASSERT_NE(coupling, nullptr);
    coupling->setProperty("alignment", 2);
    EXPECT_TRUE(waitFor([&] { return items("freeMarkerList").isEmpty(); }));
    screenshot("marker-lists-vertical");
    coupling->setProperty("alignment", 0);
    EXPECT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 2; }));
}

// A marker list that is hidden ("Active Only" and another trace active) keeps no response labels,
// so the sweeps lay out no text nobody sees; shown again, its labels come back with the responses.
TEST_F(DiagramOfMainWindow, HiddenMarkerListsKeepNoResponseLabels)
{
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 2 && items("markerView").size() == 2; }));
    TraceView* active = trace();
    TraceView* other = (*traces->traces())[1] == active ? (*traces->traces())[0] : (*traces->traces())[1];
    active->markers()->addMarkers(2);
    other->markers()->addMarkers(3);
    QObject* viewSettings = traces->property("viewSettings").value<QObject*>();
    ASSERT_NE(viewSettings, nullptr);
    // Every list of a trace, shown or not, and the response labels under it.
    const auto listOf = [&](TraceView* view) -> QQuickItem* {
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("freeMarkerList") && at->property("trace").value<QObject*>() == view)
                found = at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    };
    const auto labelsUnder = [](QQuickItem* list) {
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("responseLabel"))
                ++count;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (list)
            walk(list);
        return count;
    };

    struct Case
    {
        const char* what;
        bool activeOnly;
        bool otherShown;
    };
    const Case cases[] = {{"Active Only", true, false}, {"every list", false, true}, {"Active Only again", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewSettings->setProperty("markersOfActiveTraceOnly", c.activeOnly);
        ASSERT_TRUE(waitFor([&] { return listOf(other) && listOf(other)->isVisible() == c.otherShown; }));
        QQuickItem* activeList = listOf(active);
        ASSERT_NE(activeList, nullptr);
        EXPECT_TRUE(waitFor([&] { return labelsUnder(activeList) >= 2; }));
        if (c.otherShown)
            EXPECT_TRUE(waitFor([&] { return labelsUnder(listOf(other)) >= 3; }));
        else
            EXPECT_TRUE(waitFor([&] { return labelsUnder(listOf(other)) == 0; }));
    }
}

TEST_F(DiagramOfMainWindow, MemoryTracesCarryTheMarkersWhileMemoryMarkersAreOn)
{
    TraceView* view = trace();
    view->markers()->addMarkers(2);
    MemoryTraceController* memories = view->memoryTraceController();
    memories->addMemoryTrace();
    ASSERT_EQ(memories->traces()->size(), 1);
    MemoryTraceView* memory = (*memories->traces())[0];
    EXPECT_EQ(memory->markers()->size(), 0);
    EXPECT_TRUE(items("memoryMarkerView").size() == 1);
    EXPECT_TRUE(items("markerGlyph", items("memoryMarkerView").value(0)).isEmpty());

    memories->setIsMemoryMarkersEnabled(true);
    EXPECT_TRUE(memories->isMemoryMarkersEnabled());
    ASSERT_EQ(memory->markers()->size(), 2);
    EXPECT_TRUE(
        waitFor([&] { return items("markerGlyph", items("memoryMarkerView").value(0)).size() == 2; }));
    // They follow the trace's markers.
    view->markers()->addMarker();
    EXPECT_EQ(memory->markers()->size(), 3);
    const double moved = (*view->markers())[0]->absoluteAbscissaValue() * 1.1;
    (*view->markers())[0]->setAbsoluteAbscissaValue(moved);
    EXPECT_DOUBLE_EQ((*memory->markers())[0]->absoluteAbscissaValue(),
                     (*view->markers())[0]->absoluteAbscissaValue());
    screenshot("memory-markers");

    // Saved and recalled with the trace.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
        QDir data(dir.path());
        memories->save(settings, data);
        settings.sync();
        EXPECT_TRUE(settings.value("memory_markers_enabled").toBool());
    }
    memories->setIsMemoryMarkersEnabled(false);
    EXPECT_EQ(memory->markers()->size(), 0);
    {
        QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
        QDir data(dir.path());
        memories->recall(settings, data);
    }
    EXPECT_TRUE(memories->isMemoryMarkersEnabled());
    ASSERT_GE(memories->traces()->size(), 1);
    EXPECT_EQ((*memories->traces())[0]->markers()->size(), 3);
}

// With memory markers on, the read-out list shows each memory marker's values beside its trace
// marker's, in the memory trace's colour.
TEST_F(DiagramOfMainWindow, MemoryMarkersValuesInTheReadOutList)
{
    TraceView* view = trace();
    view->markers()->addMarkers(2);
    MemoryTraceController* memories = view->memoryTraceController();
    memories->addMemoryTrace();
    ASSERT_EQ(memories->traces()->size(), 1);
    ASSERT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 1; }));
    QQuickItem* list = items("freeMarkerList").first();
    // The read-outs of the memory markers in the list, and the markers' rows that hold them.
    const auto memoryLabels = [&] {
        QList<QQuickItem*> labels;
        for (QQuickItem* label : items("responseLabel", list))
            if (label->property("memoryValue").toBool())
                labels << label;
        return labels;
    };
    const auto rowsWithMemoryLabels = [&] {
        QSet<QQuickItem*> rows;
        for (QQuickItem* label : memoryLabels())
            rows.insert(label->parentItem());
        return rows.size();
    };
    EXPECT_TRUE(memoryLabels().isEmpty());

    memories->setIsMemoryMarkersEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rowsWithMemoryLabels() == 2; })) << rowsWithMemoryLabels();
    // Beside the trace's own values, each row's memory values after them.
    for (QQuickItem* label : memoryLabels()) {
        EXPECT_FALSE(label->property("text").toString().isEmpty());
        const QList<QQuickItem*> siblings = label->parentItem()->childItems();
        const auto own = std::find_if(siblings.begin(), siblings.end(), [](QQuickItem* at) {
            return at->objectName() == QLatin1String("responseLabel") && !at->property("memoryValue").toBool();
        });
        EXPECT_TRUE(own != siblings.end() && siblings.indexOf(*own) < siblings.indexOf(label))
            << "a memory value without its trace's value before it";
    }
    screenshot("memory-markers-read-out");
    memories->setIsMemoryMarkersEnabled(false);
    EXPECT_TRUE(waitFor([&] { return memoryLabels().isEmpty(); }));
}

// The aligned group of marker lists starts at the first trace's list position and keeps its place
// between the layouts; back to their own places, the lists return to their stored positions.
TEST_F(DiagramOfMainWindow, AlignedMarkerListsKeepTheirPlace)
{
    TraceView* first = trace();
    first->markers()->addMarkers(2);
    QObject* properties = first->property("viewProperties").value<QObject*>();
    properties->setProperty("markerListPositionX", 160.0);
    properties->setProperty("markerListPositionY", 120.0);
    ASSERT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 1; }));
    QQuickItem* lists = item("markersListsView");
    ASSERT_NE(lists, nullptr);
    QObject* coupling = channel()->property("markerCoupling").value<QObject*>();
    ASSERT_NE(coupling, nullptr);
    coupling->setProperty("alignment", 2);
    QQuickItem* group = nullptr;
    ASSERT_TRUE(waitFor([&] {
        group = item("alignedMarkerLists");
        return group && group->position() == QPointF(160, 120);
    })) << (group ? group->x() : -1) << ',' << (group ? group->y() : -1);
    screenshot("marker-lists-aligned-in-place");

    // Dragged, it stays where it was put when the layout changes and markers come.
    const QPointF before = group->position();
    // Taken by its numbers column (the abscissa inputs beside it take their own presses).
    const QPoint grip = inWindow(group, QPointF(10, group->height() / 2));
    drag(grip, grip + QPoint(60, 40));
    ASSERT_TRUE(waitFor([&] { return group->position() != before; }));
    const QPointF dragged = group->position();
    first->markers()->addMarker();
    coupling->setProperty("enabled", true);
    coupling->setProperty("alignment", 1);
    ASSERT_TRUE(nextFrame());
    EXPECT_TRUE(waitFor([&] { return item("alignedMarkerLists") && item("alignedMarkerLists")->position() == dragged; }));

    coupling->setProperty("alignment", 0);
    ASSERT_TRUE(waitFor([&] { return items("freeMarkerList").size() == 1; }));
    EXPECT_EQ(items("freeMarkerList").first()->position(), QPointF(160, 120));
}

// A Smith trace's marker read-outs (three values a marker) in a quarter of the window, 2 × 2 diagrams,
// with the trace's limit test on: every read-out lies inside its diagram and apart from the limit
// caption at the diagram's top right, at the list's first place and when the list is stored over
// the caption or beyond the diagram's right edge.
TEST_F(DiagramOfMainWindow, SmithReadOutsInAQuarterDiagramKeepInsideAndApartFromTheCaption)
{
    TraceView* smith = trace();
    DiagramController* diagrams = channel()->diagramController();
    diagrams->allocateDiagrams(4);
    ASSERT_TRUE(waitFor([&] { return items("diagramChart").size() == 4; }));
    // The layout once the diagrams are there (their allocation picks one of its own).
    diagrams->setLayoutType(layout::LayoutType::Grid2x2);
    ASSERT_TRUE(waitFor([&] {
        const QList<QQuickItem*> charts = items("diagramChart");
        return diagrams->layoutType() == layout::LayoutType::Grid2x2 && charts.size() == 4 &&
               charts.first()->width() < window->width() * 0.6 && charts.first()->height() > 100;
    })) << int(diagrams->layoutType());
    smith->requestSetFormat(trace::TraceFormat::SmithRjX);
    ASSERT_TRUE(waitFor([&] { return smith->format() == trace::TraceFormat::SmithRjX; }));
    smith->markers()->addMarkers(3);
    QObject* limits = TraceTestsLookup().of(smith)->property("limitLineController").value<QObject*>();
    ASSERT_NE(limits, nullptr);
    limits->setProperty("enabled", true);

    const auto sceneRect = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
    QQuickItem* caption = nullptr;
    QQuickItem* diagram = nullptr;
    QQuickItem* list = nullptr;
    // The caption, the Smith trace's list and the diagram that holds it, as the window shows them.
    const auto found = [&] {
        caption = item("limitCaption");
        list = nullptr;
        diagram = nullptr;
        for (QQuickItem* at : items("freeMarkerList"))
            if (at->property("trace").value<QObject*>() == smith)
                list = at;
        // The diagram's drawing area: the chart and the room it leaves beside a round chart.
        for (QQuickItem* up = list ? list->parentItem() : nullptr; up && !diagram; up = up->parentItem())
            if (up->objectName() == QLatin1String("plotter"))
                diagram = up;
        return caption && diagram && caption->width() > 0 && items("responseLabel", list).size() == 9;
    };
    ASSERT_TRUE(waitFor(found)) << "caption " << (caption != nullptr) << " list " << (list != nullptr);
    EXPECT_LT(sceneRect(diagram).width(), window->width() * 0.6) << "a quarter of the window";
    EXPECT_TRUE(diagram->isAncestorOf(caption)) << "the caption of the Smith trace's diagram";

    // Every part of every row: inside the diagram, apart from the caption.
    const auto placedWell = [&](QString* why) {
        const QRectF bounds = sceneRect(diagram);
        const QRectF captionRect = sceneRect(caption);
        QList<QQuickItem*> parts = items("responseLabel", list) + items("abscissaInput", list) +
                                   items("markerNumber", list);
        parts << list;
        for (QQuickItem* part : parts) {
            const QRectF at = sceneRect(part);
            const QString name = part->objectName() + QStringLiteral(" at %1,%2 %3x%4")
                                                          .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
            if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at)) {
                *why = name + QStringLiteral(" leaves the diagram %1,%2 %3x%4")
                                  .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height());
                return false;
            }
            if (at.intersects(captionRect)) {
                *why = name + QStringLiteral(" covers the caption at %1,%2 %3x%4")
                                  .arg(captionRect.x()).arg(captionRect.y())
                                  .arg(captionRect.width()).arg(captionRect.height());
                return false;
            }
        }
        // Read-outs of one list never overlap one another.
        const QList<QQuickItem*> labels = items("responseLabel", list);
        for (int i = 0; i < labels.size(); ++i)
            for (int j = i + 1; j < labels.size(); ++j)
                if (sceneRect(labels[i]).intersects(sceneRect(labels[j]))) {
                    *why = QStringLiteral("read-outs %1 and %2 overlap").arg(i).arg(j);
                    return false;
                }
        return true;
    };
    QObject* properties = smith->property("viewProperties").value<QObject*>();
    struct Stored
    {
        const char* where;
        double x;
        double y;
    };
    const double right = diagram->width();
    for (const Stored& place : {Stored{"first place", 0, 0}, Stored{"over the caption", right - 60, 4},
                                Stored{"beyond the right edge", right + 200, 40}}) {
        SCOPED_TRACE(place.where);
        properties->setProperty("markerListPositionX", place.x);
        properties->setProperty("markerListPositionY", place.y);
        QString why;
        EXPECT_TRUE(waitFor([&] { return placedWell(&why); })) << why.toStdString();
    }
    screenshot("smith-read-outs-quarter-diagram");

    // Four diagrams side by side, each narrower than a row of read-outs: the rows wrap within it.
    diagrams->setLayoutType(layout::LayoutType::Grid4x2);
    ASSERT_TRUE(waitFor([&] { return found() && diagram->width() < list->property("naturalWidth").toDouble(); }));
    properties->setProperty("markerListPositionX", 0.0);
    properties->setProperty("markerListPositionY", 0.0);
    QString why;
    EXPECT_TRUE(waitFor([&] { return found() && placedWell(&why); })) << why.toStdString();
    EXPECT_GT(list->height(), 3 * 30) << "each marker's row over more than one line";
    screenshot("smith-read-outs-narrow-diagram");
}

// Traces added together each bring their failure points into the chart, which the diagram's list
// gives in its "failureChartTrace" role; markers added to all traces show on each of them.
TEST_F(DiagramOfMainWindow, TracesAddedTogetherCarryTheirFailurePointsAndMarkers)
{
    TraceController* traces = channel()->traceController();
    QQuickItem* diagramChart = chart();
    const int drawnBefore = diagramChart->property("drawnTraceCount").toInt();
    traces->addTrace();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 3; }));
    // Each view: its chart trace and its failure points.
    EXPECT_TRUE(waitFor([&] { return diagramChart->property("drawnTraceCount").toInt() == drawnBefore + 4; }))
        << diagramChart->property("drawnTraceCount").toInt();

    auto* diagram = diagramChart->property("diagram").value<QObject*>();
    ASSERT_NE(diagram, nullptr);
    auto* displayed = diagram->property("displayedTraces").value<QAbstractItemModel*>();
    ASSERT_NE(displayed, nullptr);
    const int traceRole = displayed->roleNames().key("trace");
    const int failureRole = displayed->roleNames().key("failureChartTrace");
    ASSERT_EQ(displayed->rowCount(), 3);
    for (int row = 0; row < displayed->rowCount(); ++row) {
        auto* view = qobject_cast<TraceView*>(displayed->data(displayed->index(row, 0), traceRole).value<QObject*>());
        ASSERT_NE(view, nullptr);
        QObject* failures = displayed->data(displayed->index(row, 0), failureRole).value<QObject*>();
        EXPECT_NE(failures, nullptr);
        EXPECT_EQ(failures, TraceTestsLookup().failureTraceOf(view));
    }
    QAbstractItemModel* collection = traces->traces();
    const int collectionFailureRole = collection->roleNames().key("failureChartTrace");
    EXPECT_EQ(collection->data(collection->index(0, 0), collectionFailureRole).value<QObject*>(),
              TraceTestsLookup().failureTraceOf((*traces->traces())[0]));

    QObject* viewSettings = traces->property("viewSettings").value<QObject*>();
    viewSettings->setProperty("markersOfActiveTraceOnly", false);
    ASSERT_TRUE(QMetaObject::invokeMethod(traces, "addMarkersToTraces", Q_ARG(int, 2)));
    for (TraceView* view : *traces->traces())
        EXPECT_EQ(view->markers()->size(), 2);
    EXPECT_TRUE(waitFor([&] { return items("markerGlyph").size() == 6; })) << items("markerGlyph").size();
    screenshot("markers-on-all-traces");
}

TEST_F(DiagramOfMainWindow, SearchRangeLinesAreDrawnAndDragged)
{
    MarkerSearchRangeLines* lines = trace()->markers()->searchRangeLines();
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(item("markerSearchRanges"), nullptr);
    lines->setIsEnabled(true);
    lines->setIsLinesVisible(true);
    ASSERT_TRUE(waitFor([&] { return item("markerSearchRanges") != nullptr; }));
    QObject* range = lines->property("rangeLine").value<QObject*>();
    ASSERT_NE(range, nullptr);
    const double stopBefore = range->property("stop").toDouble();
    QQuickItem* stop = item("stopHandle");
    ASSERT_NE(stop, nullptr);
    // The handle's icon sits at the bottom of the line, inside the chart.
    QQuickItem* overlay = item("markerSearchRanges");
    const QPoint grab = inWindow(stop, QPointF(0, stop->height() - 6));
    drag(grab, grab - QPoint(int(overlay->width() / 3), 0));
    EXPECT_LT(range->property("stop").toDouble(), stopBefore);
    screenshot("search-range-lines");
}

// The handles' icons grow while the pointer rests on them and shrink when it leaves.
TEST_F(DiagramOfMainWindow, SearchRangeHandlesGrowUnderThePointer)
{
    MarkerSearchRangeLines* lines = trace()->markers()->searchRangeLines();
    ASSERT_NE(lines, nullptr);
    lines->setIsEnabled(true);
    lines->setIsLinesVisible(true);
    ASSERT_TRUE(waitFor([&] { return item("markerSearchRanges") != nullptr; }));
    QQuickItem* overlay = item("markerSearchRanges");
    const QPoint away = inWindow(overlay, QPointF(overlay->width() / 2, overlay->height() / 3));
    for (const char* name : {"startHandle", "stopHandle"}) {
        SCOPED_TRACE(name);
        QQuickItem* handle = item(name);
        ASSERT_NE(handle, nullptr);
        QQuickItem* icon = dud::test::findVisibleItem(handle, QStringLiteral("handleIcon"));
        ASSERT_NE(icon, nullptr);
        QTest::mouseMove(window, away);
        ASSERT_TRUE(waitFor([&] { return icon->width() == 12; }));
        // The icon is turned over: this point lies left of its centre, for the start handle outside
        // the chart, over its left edge.
        const QPoint on = inWindow(icon, QPointF(icon->width() * 0.75, icon->height() / 2));
        QTest::mouseMove(window, on);
        EXPECT_TRUE(waitFor([&] { return icon->width() == 18 && icon->height() == 18; }));
        // Still on the grown icon a little further out; off it, it shrinks again.
        QTest::mouseMove(window, inWindow(icon, QPointF(icon->width() * 0.75, 2)));
        // Through two drawn frames (a change of size would have begun by the second).
        ASSERT_TRUE(nextFrame());
        ASSERT_TRUE(nextFrame());
        EXPECT_EQ(icon->width(), 18);
        QTest::mouseMove(window, away);
        EXPECT_TRUE(waitFor([&] { return icon->width() == 12; }));
    }
}

// The drag cursor shows on a marker glyph, its indicator on the bottom edge, a search range handle
// and a reference caret beside the chart while the pointer rests on them; elsewhere none of the
// diagram's plot items has a cursor of its own (each one would be visited by Qt's hover walk with
// every frame of a sweep).
TEST_F(DiagramOfMainWindow, DragCursorsShowOnlyUnderThePointer)
{
    trace()->markers()->addMarker();
    MarkerSearchRangeLines* lines = trace()->markers()->searchRangeLines();
    ASSERT_NE(lines, nullptr);
    lines->setIsEnabled(true);
    lines->setIsLinesVisible(true);
    ASSERT_TRUE(waitFor([&] { return items("markerGlyph").size() == 1 && item("startHandle") != nullptr; }));
    const auto itemsWithCursor = [&] {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->cursor().shape() != Qt::ArrowCursor)
                    found.append(child);
                walk(child);
            }
        };
        walk(chart()->parentItem());
        return found;
    };
    // The pointer on the chart, away from every glyph and handle.
    const QPoint away = inWindow(chart(), QPointF(chart()->width() * 0.1, chart()->height() * 0.1));
    QTest::mouseMove(window, away);
    const auto names = [&] {
        QStringList found;
        for (QQuickItem* each : itemsWithCursor())
            found << QString::fromLatin1(each->metaObject()->className()) + " in " + each->parentItem()->objectName();
        return found.join(", ").toStdString();
    };
    ASSERT_TRUE(waitFor([&] { return itemsWithCursor().isEmpty(); })) << names();

    QQuickItem* glyph = items("markerGlyph").first();
    QQuickItem* indicator = items("axisIndicator").first();
    QQuickItem* handleIcon = dud::test::findVisibleItem(item("stopHandle"), QStringLiteral("handleIcon"));
    ASSERT_NE(handleIcon, nullptr);
    // The carets at the left and the right edge.
    const QList<QQuickItem*> carets = items("referencePositionMarker");
    ASSERT_EQ(carets.size(), 2);
    const struct
    {
        const char* name;
        QQuickItem* target;
        Qt::CursorShape shape;
    } cases[] = {{"marker glyph", glyph, Qt::SizeHorCursor},
                 {"axis indicator", indicator, Qt::SizeHorCursor},
                 {"search range handle", handleIcon, Qt::SizeHorCursor},
                 {"left reference caret", carets[0], Qt::SizeVerCursor},
                 {"right reference caret", carets[1], Qt::SizeVerCursor}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The pointer follows the target while it settles (a new marker turns over when it becomes
        // the active one).
        ASSERT_TRUE(waitFor([&] {
            QTest::mouseMove(window, centreOf(each.target));
            return itemsWithCursor().size() == 1;
        })) << names();
        EXPECT_EQ(itemsWithCursor().first()->cursor().shape(), each.shape);
        EXPECT_EQ(itemsWithCursor().first()->parentItem(), each.target);
        QTest::mouseMove(window, away);
        EXPECT_TRUE(waitFor([&] { return itemsWithCursor().isEmpty(); }));
    }

    // A glyph being dragged keeps the cursor when the pointer leaves it (here, below it).
    const QPoint from = centreOf(glyph);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, from + QPoint(40, 30));
    // The hover under the pointer is updated again with the next frame.
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(itemsWithCursor().size(), 1);
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(40, 30));
}

// With each frame drawn (a sweeping diagram draws many) Qt sends the resting pointer's position
// through every subtree holding an item that takes hover events, has a cursor of its own or a
// hover handler; only a clipping item whose bounds miss the pointer keeps it out of its subtree.
// With the pointer on the diagram, the bars, the footer, the side menu and the marker lists stay
// out of that walk.
TEST_F(DiagramOfMainWindow, HoverWalkOfAFrameStaysOutOfPanelsAwayFromThePointer)
{
    trace()->markers()->addMarkers(2);
    ASSERT_TRUE(waitFor([&] { return items("abscissaInput").size() >= 2; }));
    const auto takesHover = [](QQuickItem* each) {
        if (each->acceptHoverEvents() || each->cursor().shape() != Qt::ArrowCursor)
            return true;
        for (QObject* child : each->children()) {
            if (QByteArray(child->metaObject()->className()).contains("HoverHandler"))
                return true;
        }
        return false;
    };
    const std::function<bool(QQuickItem*)> holdsHover = [&](QQuickItem* each) {
        if (takesHover(each))
            return true;
        const QList<QQuickItem*> children = each->childItems();
        return std::any_of(children.begin(), children.end(), holdsHover);
    };
    // The items the walk reaches that take hover, for the pointer at a place of the window.
    const auto reached = [&](QPointF scenePosition) {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            if (takesHover(under))
                found.append(under);
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible() || !holdsHover(child))
                    continue;
                if (child->clip() && !child->contains(child->mapFromScene(scenePosition)))
                    continue;
                walk(child);
            }
        };
        walk(window->contentItem());
        return found;
    };
    const auto inside = [](QQuickItem* each, const QString& name) {
        for (QQuickItem* up = each; up != nullptr; up = up->parentItem()) {
            if (up->objectName() == name)
                return true;
        }
        return false;
    };

    // The pointer on the plot, below the marker list in its upper left corner.
    const QList<QQuickItem*> walked =
        reached(chart()->mapToScene(QPointF(chart()->width() * 0.6, chart()->height() * 0.7)));
    EXPECT_TRUE(walked.contains(chart())) << "the chart's own hover handler";
    const char* const panels[] = {"QuickAreaBar", "statusBar", "channelFooter", "menuEntries",
                                  "menuFooter",   "freeMarkerList", "traceTableView"};
    for (const char* panel : panels) {
        SCOPED_TRACE(panel);
        ASSERT_NE(item(panel), nullptr);
        // Each has hover-aware controls of its own.
        EXPECT_TRUE(holdsHover(item(panel)));
        EXPECT_FALSE(std::any_of(walked.begin(), walked.end(),
                                 [&](QQuickItem* each) { return inside(each, QString::fromLatin1(panel)); }));
    }
    // The pointer on the footer: its controls are reached then.
    const QList<QQuickItem*> onFooter = reached(item("channelFooter")->mapToScene(QPointF(5, 5)));
    EXPECT_TRUE(std::any_of(onFooter.begin(), onFooter.end(),
                            [&](QQuickItem* each) { return inside(each, QStringLiteral("channelFooter")); }));
}

TEST_F(DiagramOfMainWindow, StatisticsAndBandMarkersOfTheActiveTrace)
{
    QObject* math = markerMath();
    ASSERT_NE(math, nullptr);
    QObject* statistics = math->property("statistics").value<QObject*>();
    ASSERT_NE(statistics, nullptr);
    EXPECT_TRUE(items("statisticsLabel").isEmpty());

    // "Trace Statistics" in the trace context menu switches them on (one menu serves the diagrams).
    QObject* traceMenu = nullptr;
    for (QQuickItem* area : items("diagramsArea")) {
        for (QObject* candidate : area->findChildren<QObject*>(QStringLiteral("traceContextMenu")))
            traceMenu = candidate;
    }
    ASSERT_NE(traceMenu, nullptr);
    traceMenu->setProperty("trace", QVariant::fromValue<QObject*>(trace()));
    QMetaObject::invokeMethod(traceMenu, "open");
    ASSERT_TRUE(waitFor([&] { return traceMenu->property("visible").toBool(); }));
    QQuickItem* entry = item("statisticsItem");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    ASSERT_TRUE(dud::test::clickItem(window, entry));
    ASSERT_TRUE(waitFor([&] { return statistics->property("isEnabled").toBool(); }));
    ASSERT_TRUE(waitFor([&] { return lines("statisticsLabel").size() == 3; }));
    EXPECT_EQ(lines("statisticsLabel"), (QStringList{"mean:", "s.dev:", "p-p:"}));

    // The band search adds its figures and its three markers.
    QObject* band = math->property("bandwidthSearchController").value<QObject*>();
    ASSERT_NE(band, nullptr);
    band->setProperty("searchEnabled", true);
    EXPECT_TRUE(waitFor([&] { return lines("statisticsLabel").size() == 9; }));
    // Two lists, the band's 8 pixels below the statistics' three rows of 14 pixels (once laid out).
    const QList<QQuickItem*> lists = items("statisticsLabel");
    ASSERT_EQ(lists.size(), 2);
    const auto listsApart = [&] { return lists[1]->mapToScene({}).y() - lists[0]->mapToScene({}).y(); };
    // (Apart at all as soon as the band's list is placed the first time: measured once both stand
    // still, their rows laid out.)
    EXPECT_TRUE(waitFor([&] { return listsApart() != 0; }));
    ASSERT_TRUE(dud::core::testing::standsStill(lists[0]));
    ASSERT_TRUE(dud::core::testing::standsStill(lists[1]));
    EXPECT_DOUBLE_EQ(listsApart(), 3 * 14.0 + 8);
    EXPECT_TRUE(waitFor([&] {
        return item("bandwidthLoader") && item("bandwidthLoader")->property("item").value<QObject*>();
    }));
    // The reflection of the simulated filter has a notch: searched below the trace's maximum, the band
    // is found and its markers stand on the trace.
    band->setProperty("type", 1);
    band->setProperty("searchReference", 1);
    EXPECT_TRUE(waitFor([&] { return band->property("bandwidth").toDouble() > 0; }));
    EXPECT_TRUE(waitFor([&] { return items("bandwidthMarker").size() == 3; }));

    // The list is dragged inside the chart and keeps its place in the trace's view properties.
    QQuickItem* list = item("statisticsList");
    ASSERT_NE(list, nullptr);
    const QPointF before = list->position();
    drag(centreOf(list), centreOf(list) + QPoint(120, 80));
    EXPECT_TRUE(waitFor([&] { return list->position() != before; }));
    QObject* properties = trace()->property("viewProperties").value<QObject*>();
    EXPECT_NEAR(properties->property("statisticsListPositionX").toDouble(), list->x(), 1);
    screenshot("statistics-and-band");
}

// A trace's views in the diagram make its statistics list and its test captions only while their
// feature is on: of 16 traces with both off none holds them; switched on by clicks for the active
// trace, its list and its caption show with their whole text while the other traces still hold
// none; switched off, they go again.
TEST_F(DiagramOfMainWindow, StatisticsListAndTestCaptionsAreMadeWhileTheirFeatureIsOn)
{
    channel()->traceController()->addTraces(15);
    // Every item of that name under the chart, shown or not.
    const auto made = [&](const char* name) {
        int count = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            count += at->objectName() == QLatin1String(name) ? 1 : 0;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* on = chart())
            walk(on);
        return count;
    };
    const char* const featureItems[] = {"statisticsList", "statisticsLabel", "statisticsValue",
                                        "limitCaption",   "rippleCaption",   "peakCaption"};
    ASSERT_TRUE(waitFor([&] { return made("traceOverlays") == 16 && made("markerView") == 16; }));
    for (const char* name : featureItems)
        EXPECT_EQ(made(name), 0) << name << " made while its feature is off";
    TraceView* view = trace();
    ASSERT_NE(view, nullptr);
    QObject* statistics = markerMath()->property("statistics").value<QObject*>();
    QObject* limit = traceTests()->property("limitLineController").value<QObject*>();
    ASSERT_NE(statistics, nullptr);
    ASSERT_NE(limit, nullptr);

    // "Trace Statistics" in the trace's context menu.
    QObject* traceMenu = nullptr;
    for (QQuickItem* area : items("diagramsArea"))
        for (QObject* candidate : area->findChildren<QObject*>(QStringLiteral("traceContextMenu")))
            traceMenu = candidate;
    ASSERT_NE(traceMenu, nullptr);
    traceMenu->setProperty("trace", QVariant::fromValue<QObject*>(view));
    QMetaObject::invokeMethod(traceMenu, "open");
    ASSERT_TRUE(waitFor([&] { return traceMenu->property("visible").toBool(); }));
    ASSERT_TRUE(dud::test::clickItem(window, item("statisticsItem")));
    ASSERT_TRUE(waitFor([&] { return statistics->property("isEnabled").toBool(); }));
    ASSERT_TRUE(waitFor([&] {
        const QStringList values = lines("statisticsValue");
        return lines("statisticsLabel") == QStringList{"mean:", "s.dev:", "p-p:"} && values.size() == 3 &&
               std::none_of(values.begin(), values.end(), [](const QString& text) { return text.isEmpty(); });
    })) << lines("statisticsValue").join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(made("statisticsList"), 1) << "only the trace whose statistics are on holds a list";

    // The limit test switched on in the limits menu: the trace's caption says it passes or fails.
    QObject* sidebar = item("sidebarMainMenu");
    ASSERT_NE(sidebar, nullptr);
    QObject* limitsMenu = sidebar->findChild<QObject*>(QStringLiteral("limitsMenuEntry"));
    ASSERT_NE(limitsMenu, nullptr);
    QQmlListReference menus(sidebar, "menus");
    QQuickItem* entry = nullptr;
    for (qsizetype i = 0; i < menus.count(); ++i)
        if (menus.at(i) == limitsMenu)
            entry = item(QStringLiteral("menuEntry%1").arg(i).toLatin1().constData());
    ASSERT_TRUE(dud::test::clickItem(window, entry));
    ASSERT_TRUE(dud::test::clickItem(window, QStringLiteral("limitSwitch")));
    ASSERT_TRUE(waitFor([&] { return limit->property("enabled").toBool(); }));
    QQuickItem* caption = nullptr;
    ASSERT_TRUE(waitFor([&] {
        caption = items("limitCaption", chart()).value(0);
        return caption && caption->width() > 0 && caption->height() > 0;
    }));
    const QString captionText = caption->property("text").toString();
    EXPECT_TRUE(captionText == view->name() + " Limit Pass" || captionText == view->name() + " Limit Fail")
        << captionText.toStdString();
    const QFontMetricsF metrics(caption->property("font").value<QFont>());
    EXPECT_LE(metrics.horizontalAdvance(captionText), caption->width() + 0.5) << "the caption is cut";
    EXPECT_EQ(made("limitCaption"), 1) << "only the trace whose test is on holds captions";
    EXPECT_EQ(made("rippleCaption"), 1) << "with its other labels, hidden";
    screenshot("statistics-and-caption-of-one-of-16");

    // Both off again: every trace's views are as light as before.
    ASSERT_TRUE(dud::test::clickItem(window, QStringLiteral("limitSwitch")));
    ASSERT_TRUE(waitFor([&] { return !limit->property("enabled").toBool(); }));
    QMetaObject::invokeMethod(traceMenu, "open");
    ASSERT_TRUE(waitFor([&] { return traceMenu->property("visible").toBool(); }));
    ASSERT_TRUE(dud::test::clickItem(window, item("statisticsItem")));
    ASSERT_TRUE(waitFor([&] { return !statistics->property("isEnabled").toBool(); }));
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(std::begin(featureItems), std::end(featureItems),
                           [&](const char* name) { return made(name) == 0; });
    }));
}

// The statistics list and the marker read-outs start apart; a place the user gives the statistics
// list is kept in the trace's view properties, which are saved with the state.
TEST_F(DiagramOfMainWindow, StatisticsListAndMarkerReadOutsStartApart)
{
    trace()->markers()->addMarkers(3);
    QObject* statistics = markerMath()->property("statistics").value<QObject*>();
    ASSERT_NE(statistics, nullptr);
    statistics->setProperty("isEnabled", true);
    QQuickItem* list = nullptr;
    QQuickItem* markersList = nullptr;
    const auto sceneRect = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
    ASSERT_TRUE(waitFor([&] {
        list = item("statisticsList");
        markersList = item("freeMarkerList");
        return list && markersList && list->height() > 0 && markersList->height() > 0;
    }));
    EXPECT_TRUE(waitFor([&] { return !sceneRect(list).intersects(sceneRect(markersList)); }))
        << "statistics at " << list->x() << ',' << list->y() << " markers at " << markersList->x() << ','
        << markersList->y();
    screenshot("statistics-and-markers-apart");

    QObject* properties = trace()->property("viewProperties").value<QObject*>();
    EXPECT_LT(properties->property("statisticsListPositionX").toDouble(), 0);
    drag(centreOf(list), centreOf(list) + QPoint(200, -100));
    ASSERT_TRUE(waitFor([&] { return properties->property("statisticsListPositionX").toDouble() > 0; }));
    const QPointF placed = list->position();
    EXPECT_NEAR(properties->property("statisticsListPositionY").toDouble(), placed.y(), 1);

    // Saved with the trace; a place given back puts the list there again.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    trace()->save(settings, QDir(dir.path()));
    EXPECT_NEAR(settings.value("view_properties/statistics_list_position_x").toDouble(), placed.x(), 1);
    EXPECT_NEAR(settings.value("view_properties/statistics_list_position_y").toDouble(), placed.y(), 1);
    properties->setProperty("statisticsListPositionX", -1.0);
    properties->setProperty("statisticsListPositionY", -1.0);
    ASSERT_TRUE(waitFor([&] { return list->position() != placed; }));
    properties->setProperty("statisticsListPositionX", placed.x());
    properties->setProperty("statisticsListPositionY", placed.y());
    EXPECT_TRUE(waitFor([&] { return list->position() == placed; }));
}

// The number a read-out shows, in the unit's base (a prefix such as "G" or "k" scaled out), and
// half a step of its last shown digit: how far the value it stands for may lie from it.
struct ShownNumber
{
    double value = NAN;
    double halfStep = NAN;
};
ShownNumber shownNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([-+]?\\d+)(?:\\.(\\d+))?\\s*(\\S*)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const QString decimals = match.captured(2);
    double number = (match.captured(1) + (decimals.isEmpty() ? QString() : "." + decimals)).toDouble();
    double step = std::pow(10.0, -decimals.size());
    const QString unit = match.captured(3);
    static const QHash<QChar, double> prefixes{{'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6}, {QChar(0xB5), 1e-6},
                                               {'m', 1e-3},  {'k', 1e3},  {'M', 1e6},  {'G', 1e9},
                                               {'T', 1e12}};
    if (!unit.isEmpty() && prefixes.contains(unit[0]) && unit != QLatin1String("m")) {
        number *= prefixes[unit[0]];
        step *= prefixes[unit[0]];
    }
    return {number, step / 2};
}

// After the last sweep every read-out on the diagram shows that sweep's values: the statistics and
// band figures, the band markers' places and the marker read-out (they follow a sweep in the
// frame that draws the chart's new data, and none stays behind).
TEST_F(DiagramOfMainWindow, AfterTheLastSweepEveryReadOutShowsItsValues)
{
    TraceView* view = trace();
    view->markers()->addMarkers(1);
    QObject* math = markerMath();
    ASSERT_NE(math, nullptr);
    QObject* statistics = math->property("statistics").value<QObject*>();
    QObject* band = math->property("bandwidthSearchController").value<QObject*>();
    ASSERT_TRUE(statistics && band);
    statistics->setProperty("isEnabled", true);
    band->setProperty("searchEnabled", true);
    // The reflection of the simulated filter has a notch, found below the trace's maximum.
    band->setProperty("type", 1);
    band->setProperty("searchReference", 1);
    ASSERT_TRUE(waitFor([&] { return lines("statisticsValue").size() == 9 && items("bandwidthMarker").size() == 3; }));
    // A few sweeps with everything shown, then the channel holds after its sweep.
    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
    ASSERT_TRUE(waitFor([&] { return swept.size() >= 2; }, 20000));
    channel()->setMode(Triggerable::Mode::Hold);
    ASSERT_TRUE(waitFor([&] { return channel()->mode() == Triggerable::Mode::Hold && !channel()->isOnTrigger(); }));

    struct Figure
    {
        const char* name;
        QObject* owner;
        const char* property;
    };
    const Figure figures[] = {{"mean", statistics, "mean"},   {"s.dev", statistics, "standartDeviation"},
                              {"p-p", statistics, "peakToPeak"}, {"BW", band, "bandwidth"},
                              {"cent", band, "center"},       {"low", band, "low"},
                              {"high", band, "high"},         {"Q", band, "quality"},
                              {"loss", band, "loss"}};
    const Charts::TraceDomain* domain = view->domain();
    ASSERT_FALSE(domain->isLogX());
    MarkerView* marker = (*view->markers())[0];
    ASSERT_FALSE(marker->response().isEmpty());
    // The read-outs' lines are laid out in a frame after their values come.
    ASSERT_TRUE(waitFor([&] {
        return lines("statisticsValue").size() == int(std::size(figures)) && items("bandwidthMarker").size() == 3 &&
               items("responseLabel").size() == marker->response().size();
    })) << lines("statisticsValue").size() << " statistics lines, " << items("bandwidthMarker").size()
        << " band markers, " << items("responseLabel").size() << " read-out lines for "
        << marker->response().size() << " values";

    // Every read-out that differs from its value, each on a line.
    const auto disagreements = [&] {
        QStringList found;
        const QStringList values = lines("statisticsValue");
        for (int i = 0; i < values.size() && i < int(std::size(figures)); ++i) {
            const ShownNumber shown = shownNumber(values[i]);
            const double value = figures[i].owner->property(figures[i].property).toDouble();
            if (!(std::abs(shown.value - value) <= shown.halfStep * 1.001 + 1e-12))
                found << QStringLiteral("%1 shows \"%2\" of %3").arg(QLatin1String(figures[i].name), values[i]).arg(value);
        }
        // The band markers stand at the band's edges and centre.
        const QList<QQuickItem*> glyphs = items("bandwidthMarker");
        const double places[] = {band->property("low").toDouble(), band->property("center").toDouble(),
                                 band->property("high").toDouble()};
        for (int i = 0; i < 3 && i < glyphs.size(); ++i) {
            const double expected = (places[i] - domain->minX()) / (domain->maxX() - domain->minX()) * chart()->width();
            const double at = glyphs[i]->x() + glyphs[i]->width() / 2;
            if (!(std::abs(at - expected) <= 1.0))
                found << QStringLiteral("band marker %1 at %2 instead of %3").arg(i).arg(at).arg(expected);
        }
        // The marker's read-out.
        const QList<QQuickItem*> readOuts = items("responseLabel");
        for (int i = 0; i < readOuts.size() && i < marker->response().size(); ++i) {
            const QString text = readOuts[i]->property("text").toString();
            const ShownNumber shown = shownNumber(text);
            const double value = marker->response()[i].value();
            if (!(std::abs(shown.value - value) <= shown.halfStep * 1.001 + 1e-12))
                found << QStringLiteral("marker read-out %1 shows \"%2\" of %3").arg(i).arg(text).arg(value);
        }
        return found;
    };
    // The read-outs follow the last sweep with the chart's frame that draws its data.
    EXPECT_TRUE(waitFor([&] { return disagreements().isEmpty(); })) << disagreements().join('\n').toStdString();
}

TEST_F(DiagramOfMainWindow, GateCursorsOnTheTimeDomainTraceMoveTheGate)
{
    QObject* data = trace()->property("dataTrace").value<QObject*>();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->property("timeDomainAvailable").toBool());
    data->setProperty("timeDomainModeEnabled", true);
    ASSERT_TRUE(waitFor([&] { return data->property("timeDomainModeEnabled").toBool(); }));
    data->setProperty("gatingModeEnabled", true);
    ASSERT_TRUE(waitFor([&] { return item("gatingView") != nullptr; }))
        << "gating " << data->property("gatingModeEnabled").toBool();
    QObject* gating = trace()->property("gatingView").value<QObject*>();
    ASSERT_NE(gating, nullptr);
    // Six cursors; the stop cursor at the bottom of the chart is dragged to the right.
    for (const char* name : {"startMarker", "startBottomMarker", "centerMarker", "centerBottomMarker",
                             "stopMarker", "stopBottomMarker"})
        EXPECT_NE(item(name), nullptr) << name;
    QQuickItem* stopMarker = item("stopBottomMarker");
    ASSERT_NE(stopMarker, nullptr);
    const double stopBefore = gating->property("stopX").toDouble();
    drag(centreOf(stopMarker), centreOf(stopMarker) - QPoint(120, 0));
    EXPECT_TRUE(waitFor([&] { return gating->property("stopX").toDouble() < stopBefore; }))
        << stopBefore << " " << gating->property("stopX").toDouble();
    screenshot("gate");
}

TEST_F(DiagramOfMainWindow, RubberBandZoomsAndTheZoomModeRestoresTheScale)
{
    QQuickItem* diagram = chart();
    const Charts::Span before = trace()->domain()->yRange();
    const QPoint from = inWindow(diagram, QPointF(diagram->width() * 0.3, diagram->height() * 0.3));
    const QPoint to = inWindow(diagram, QPointF(diagram->width() * 0.6, diagram->height() * 0.7));
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(window, from + (to - from) * i / 8);
        ASSERT_TRUE(nextFrame());
    }
    QQuickItem* band = diagram->property("rubberBand").value<QQuickItem*>();
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(band->property("valid").toBool());
    QQuickItem* caption = dud::test::findVisibleItem(band, QStringLiteral("rubberBandStart"));
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->property("text").toString().contains(QStringLiteral(" : ")));
    screenshot("zoom-rubber-band");
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    ASSERT_TRUE(waitFor([&] { return diagram->property("isZoomed").toBool(); }));
    EXPECT_TRUE(trace()->domain()->isZoomed());
    EXPECT_LT(trace()->domain()->yRange().max - trace()->domain()->yRange().min, before.max - before.min);

    // The mode decorator shows the mode and its one action.
    QQuickItem* decorator = item("modeDecorator");
    ASSERT_NE(decorator, nullptr);
    EXPECT_EQ(item("modeTitle")->property("text").toString(), QStringLiteral("ZOOM"));
    QQuickItem* zoomOut = itemWithText("modeAction", QStringLiteral("Zoom Out"));
    ASSERT_NE(zoomOut, nullptr);
    screenshot("zoom-mode");
    ASSERT_TRUE(dud::test::clickItem(window, zoomOut));
    ASSERT_TRUE(waitFor([&] { return !diagram->property("isZoomed").toBool(); }));
    EXPECT_FALSE(decorator->isVisible());
    EXPECT_DOUBLE_EQ(trace()->domain()->yRange().min, before.min);
    EXPECT_DOUBLE_EQ(trace()->domain()->yRange().max, before.max);

    // A band below the minimum size zooms nothing.
    drag(from, from + QPoint(10, 10), 2);
    EXPECT_FALSE(diagram->property("isZoomed").toBool());
}

TEST_F(DiagramOfMainWindow, YAxisDragWheelAndDoubleClick)
{
    QQuickItem* axis = item("diagramYAxis");
    ASSERT_NE(axis, nullptr);
    TraceScale* scale = trace()->scale();
    // The reference label is the trace's colour.
    QQuickItem* reference = item("yReferenceLabel");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->property("color").value<QColor>(), trace()->color());

    // Dragging down by two labels raises the reference by two steps.
    const double step = scale->step();
    const double ref = scale->reference();
    const double spacing = axis->property("spacing").toDouble();
    const QPoint start = inWindow(axis, QPointF(axis->width() / 2, axis->height() / 2));
    drag(start, start + QPoint(0, int(std::lround(2 * spacing))), 10);
    EXPECT_NEAR(scale->reference(), ref + 2 * step, 1e-9 * std::abs(step));

    // The wheel steps the scale up and down its series.
    wheel(start, 120);
    EXPECT_GT(scale->step(), step);
    wheel(start, -120);
    wheel(start, -120);
    EXPECT_LT(scale->step(), step);

    // A double click sets the reference to the data.
    scale->setReference(1000);
    QTest::mouseDClick(window, Qt::LeftButton, {}, start);
    EXPECT_TRUE(waitFor([&] { return scale->reference() < 1000; })) << scale->reference();

    // Far from zero the other labels show their offset to the reference.
    scale->setStep(0.01);
    scale->setReference(1000);
    QStringList labels;
    ASSERT_TRUE(waitFor([&] {
        labels.clear();
        dud::test::collectTexts(axis, QStringLiteral("yLabel"), labels);
        return !labels.isEmpty() && labels.first().startsWith('+');
    })) << labels.join(' ').toStdString();
    screenshot("y-axis-delta");

    // Zoomed: dragging shifts the zoomed range, the wheel does nothing.
    scale->setStep(10);
    scale->setReference(0);
    QQuickItem* diagram = chart();
    drag(inWindow(diagram, QPointF(diagram->width() * 0.3, diagram->height() * 0.3)),
         inWindow(diagram, QPointF(diagram->width() * 0.6, diagram->height() * 0.7)));
    ASSERT_TRUE(waitFor([&] { return diagram->property("isZoomed").toBool(); }));
    const Charts::Span zoomed = trace()->domain()->yRange();
    const double zoomedStep = scale->step();
    drag(start, start + QPoint(0, int(std::lround(spacing))), 6);
    EXPECT_GT(trace()->domain()->yRange().min, zoomed.min);
    wheel(start, 120);
    EXPECT_DOUBLE_EQ(scale->step(), zoomedStep);
}

// Every Y label lies whole inside the diagram, between its left edge and the chart: a label wider
// than the axis keeps its sign and digits.
TEST_F(DiagramOfMainWindow, YAxisLabelsKeepTheirSignAndDigits)
{
    QQuickItem* axis = item("diagramYAxis");
    QQuickItem* view = item("diagramView");
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(view, nullptr);
    TraceScale* scale = trace()->scale();
    const auto labelsInside = [&](QString* why) {
        QList<QQuickItem*> labels = items("yLabel", axis);
        labels << items("yReferenceLabel", axis);
        if (labels.isEmpty())
            return false;
        // The reference carets stand left of the chart: no label reaches under them.
        double chartLeft = chart()->mapToItem(view, QPointF(0, 0)).x();
        for (QQuickItem* caret : items("referencePositionMarker"))
            chartLeft = std::min(chartLeft, caret->mapToItem(view, QPointF(0, 0)).x());
        for (QQuickItem* label : labels) {
            const double left = label->mapToItem(view, QPointF(0, 0)).x();
            const double right = left + label->implicitWidth();
            if (left < 0 || right > chartLeft + 0.5) {
                *why = QStringLiteral("'%1' spans %2..%3, the chart and its carets start at %4")
                           .arg(label->property("text").toString())
                           .arg(left)
                           .arg(right)
                           .arg(chartLeft);
                return false;
            }
        }
        return true;
    };
    QString why;
    scale->setStep(0.001);
    scale->setReference(-12.34);
    QQuickItem* reference = nullptr;
    ASSERT_TRUE(waitFor([&] {
        reference = item("yReferenceLabel");
        return reference && reference->property("text").toString().startsWith(QStringLiteral("-12.34"));
    }));
    EXPECT_TRUE(waitFor([&] { return labelsInside(&why); })) << why.toStdString();
    screenshot("y-axis-wide-labels");

    // Zoomed into a negative range: the labels keep their minus sign and stay whole.
    scale->setStep(10);
    scale->setReference(-123.4567);
    ASSERT_TRUE(waitFor([&] { return labelsInside(&why); })) << why.toStdString();
    QQuickItem* diagram = chart();
    drag(inWindow(diagram, QPointF(diagram->width() * 0.3, diagram->height() * 0.35)),
         inWindow(diagram, QPointF(diagram->width() * 0.6, diagram->height() * 0.45)));
    ASSERT_TRUE(waitFor([&] { return diagram->property("isZoomed").toBool(); }));
    ASSERT_LT(trace()->domain()->yRange().max, 0);
    // The reference label of the zoomed range shows its value, negative; the others may show their
    // offsets to it.
    EXPECT_TRUE(waitFor([&] {
        reference = item("yReferenceLabel");
        return reference && reference->property("text").toString().startsWith('-');
    })) << (reference ? reference->property("text").toString().toStdString() : std::string());
    EXPECT_TRUE(waitFor([&] { return labelsInside(&why); })) << why.toStdString();
    screenshot("y-axis-zoomed-negative");
}

// The Y labels show four significant digits with their trailing zeros; far from zero the others
// show their offset to the reference in the same way.
TEST_F(DiagramOfMainWindow, YLabelsShowFourSignificantDigits)
{
    QQuickItem* axis = item("diagramYAxis");
    ASSERT_NE(axis, nullptr);
    TraceScale* scale = trace()->scale();
    scale->setPosition(5);
    struct Case
    {
        double step;
        double reference;
        QString shownReference;
        QString top;
    };
    const Case cases[] = {
        {1, 12.4, "12.40 dB", "17.40 dB"},
        {0.5, 0, "0.000 dB", "2.500 dB"},
        {10, -100, "-100.0 dB", "-50.00 dB"},
        {0.001, 1000, "1000 dB", "+0.005000 dB"},
        {2, 1.5, "1.500 dB", "11.50 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownReference.toStdString());
        scale->setStep(c.step);
        scale->setReference(c.reference);
        QStringList labels;
        QString reference;
        EXPECT_TRUE(waitFor([&] {
            labels.clear();
            dud::test::collectTexts(axis, QStringLiteral("yLabel"), labels);
            QQuickItem* shown = item("yReferenceLabel");
            reference = shown ? shown->property("text").toString() : QString();
            return reference == c.shownReference && labels.contains(c.top);
        })) << reference.toStdString() << " | " << labels.join(' ').toStdString();
    }
}

// Dragging the Y axis of a zoomed diagram shifts the failure points with their trace.
TEST_F(DiagramOfMainWindow, ZoomedYAxisDragMovesTheFailurePointsWithTheTrace)
{
    FailurePointsTrace* failures = TraceTestsLookup().failureTraceOf(trace());
    ASSERT_NE(failures, nullptr);
    QQuickItem* diagram = chart();
    drag(inWindow(diagram, QPointF(diagram->width() * 0.3, diagram->height() * 0.3)),
         inWindow(diagram, QPointF(diagram->width() * 0.6, diagram->height() * 0.7)));
    ASSERT_TRUE(waitFor([&] { return diagram->property("isZoomed").toBool(); }));
    const Charts::Span zoomed = trace()->domain()->yRange();
    const Charts::Span failuresBefore = failures->domain()->yRange();
    QQuickItem* axis = item("diagramYAxis");
    ASSERT_NE(axis, nullptr);
    const double spacing = axis->property("spacing").toDouble();
    const QPoint start = inWindow(axis, QPointF(axis->width() / 2, axis->height() / 2));
    drag(start, start + QPoint(0, int(std::lround(2 * spacing))), 6);
    const double shift = trace()->domain()->yRange().min - zoomed.min;
    ASSERT_GT(shift, 0);
    EXPECT_NEAR(failures->domain()->yRange().min - failuresBefore.min, shift, 1e-9 * std::abs(shift));
    EXPECT_NEAR(failures->domain()->yRange().max - failuresBefore.max, shift, 1e-9 * std::abs(shift));
}

TEST_F(DiagramOfMainWindow, LimitAndRippleTablesOpenInTheChannelView)
{
    QObject* settings = channel()->property("traceTestsSettings").value<QObject*>();
    ASSERT_NE(settings, nullptr);
    QObject* tests = traceTests();
    ASSERT_NE(tests, nullptr);
    QObject* limits = tests->property("limitLineController").value<QObject*>();
    QObject* ripples = tests->property("rippleLineController").value<QObject*>();
    ASSERT_NE(limits, nullptr);
    ASSERT_NE(ripples, nullptr);
    QAbstractItemModel* limitLines = limits->property("limitLineCollection").value<QAbstractItemModel*>();
    ASSERT_NE(limitLines, nullptr);

    QQuickItem* tabs = item("channelTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->height(), 0);
    settings->setProperty("limitTableShown", true);
    ASSERT_TRUE(waitFor([&] { return tabs->height() > 100 && item("addLimitButton") != nullptr; }));
    const int before = limitLines->rowCount();
    // The tab bar settles before its buttons are clicked.
    ASSERT_TRUE(dud::core::testing::standsStill(item("addLimitButton")));
    ASSERT_TRUE(dud::test::clickItem(window, item("addLimitButton")));
    EXPECT_TRUE(waitFor([&] { return limitLines->rowCount() == before + 1; })) << before;
    // The diagram shows the new line at once.
    screenshot("limit-table");

    settings->setProperty("rippleTableShown", true);
    ASSERT_TRUE(waitFor([&] { return item("addRippleButton") != nullptr; }));
    QAbstractItemModel* rippleLines = ripples->property("rippleLineCollection").value<QAbstractItemModel*>();
    ASSERT_NE(rippleLines, nullptr);
    const int ripplesBefore = rippleLines->rowCount();
    ASSERT_TRUE(dud::core::testing::standsStill(item("addRippleButton")));
    ASSERT_TRUE(dud::test::clickItem(window, item("addRippleButton")));
    EXPECT_TRUE(waitFor([&] { return rippleLines->rowCount() == ripplesBefore + 1; }));
    screenshot("ripple-table");

    settings->setProperty("limitTableShown", false);
    settings->setProperty("rippleTableShown", false);
    EXPECT_TRUE(waitFor([&] { return tabs->height() == 0; }));
}

// A new limit line, a new ripple line and a new trace's peak range span the channel's sweep, not
// the analyzer's whole frequency range.
TEST_F(DiagramOfMainWindow, NewTestLinesSpanTheChannelsSweep)
{
    // The first and last points of a view's sweep.
    const auto sweepOf = [](TraceView* view) {
        const auto abscissa = view->abscissa();
        return abscissa && abscissa->size() > 1 ? std::make_pair(abscissa->at(0), abscissa->at(abscissa->size() - 1))
                                                : std::make_pair(0.0, 0.0);
    };
    const auto [first, last] = sweepOf(trace());
    ASSERT_LT(first, last);
    const auto onTheSweep = [&](TraceView* view) { return sweepOf(view) == std::make_pair(first, last); };

    QObject* settings = channel()->property("traceTestsSettings").value<QObject*>();
    QObject* limits = traceTests()->property("limitLineController").value<QObject*>();
    QAbstractItemModel* lines = limits->property("limitLineCollection").value<QAbstractItemModel*>();
    const int before = lines->rowCount();
    settings->setProperty("limitTableShown", true);
    ASSERT_TRUE(waitFor([&] { return item("addLimitButton") != nullptr; }));
    ASSERT_TRUE(dud::core::testing::standsStill(item("addLimitButton"))); // the tab bar settles
    ASSERT_TRUE(dud::test::clickItem(window, item("addLimitButton")));
    ASSERT_TRUE(waitFor([&] { return lines->rowCount() == before + 1; }));
    // The table's roles of the new line's start and stop.
    EXPECT_DOUBLE_EQ(lines->data(lines->index(before, 0), 257).toDouble(), first);
    EXPECT_DOUBLE_EQ(lines->data(lines->index(before, 0), 258).toDouble(), last);
    screenshot("limit-line-over-the-sweep");
    settings->setProperty("limitTableShown", false);

    TraceController* traces = channel()->traceController();
    const int count = traces->traces()->size();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] {
        return traces->traces()->size() == count + 1 && trace() == (*traces->traces())[count] && traceTests();
    }));
    ASSERT_TRUE(waitFor([&] { return onTheSweep(trace()); }));
    QObject* peak = traceTests()->property("peakLineController").value<QObject*>();
    ASSERT_NE(peak, nullptr);
    EXPECT_DOUBLE_EQ(peak->property("stimulusStart").toDouble(), first);
    EXPECT_DOUBLE_EQ(peak->property("stimulusStop").toDouble(), last);
    EXPECT_DOUBLE_EQ(peak->property("searchStart").toDouble(), first);
    EXPECT_DOUBLE_EQ(peak->property("searchStop").toDouble(), last);
}

TEST_F(DiagramOfMainWindow, LimitDrawModeTurnsClicksIntoLimitLines)
{
    QObject* settings = channel()->property("traceTestsSettings").value<QObject*>();
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 2 && trace() == (*traces->traces())[1]; }));
    TraceView* drawnOn = trace();
    // The new trace takes its format and computes its first sweep on its channel's thread: the drawing
    // starts on the trace as the user sees it, in decibels.
    ASSERT_TRUE(waitFor([&] {
        return drawnOn->abscissa() && drawnOn->abscissa()->size() > 1 &&
               drawnOn->dataUnitType() == dud::units::UnitType::Decibel;
    }));
    QObject* limits = traceTests()->property("limitLineController").value<QObject*>();
    QAbstractItemModel* lines = limits->property("limitLineCollection").value<QAbstractItemModel*>();
    ASSERT_NE(lines, nullptr);
    const int before = lines->rowCount();

    settings->setProperty("limitDrawerState", 2);
    ASSERT_TRUE(waitFor([&] { return item("modeDecorator") != nullptr; }));
    EXPECT_EQ(item("modeTitle")->property("text").toString(), QStringLiteral("LIMIT DRAW"));
    QObject* drawer = chart()->property("limitDrawer").value<QObject*>();
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->property("drawing").toBool());
    // Only the trace drawn on stays visible.
    for (TraceView* other : *traces->traces())
        EXPECT_EQ(other->visible(), other == drawnOn);

    QQuickItem* diagram = chart();
    for (const double x : {0.2, 0.5, 0.8}) {
        QTest::mouseClick(window, Qt::LeftButton, {},
                          inWindow(diagram, QPointF(diagram->width() * x, diagram->height() * 0.3)));
        ASSERT_TRUE(nextFrame());
    }
    QObject* drawing = drawer->property("controller").value<QObject*>();
    EXPECT_TRUE(waitFor([&] { return drawing->property("drawedCount").toInt() == 2; }))
        << drawing->property("drawedCount").toInt();
    screenshot("limit-draw");
    QQuickItem* finish = itemWithText("modeAction", QStringLiteral("Finish"));
    ASSERT_NE(finish, nullptr);
    EXPECT_NE(itemWithText("modeAction", QStringLiteral("Cancel")), nullptr);
    ASSERT_TRUE(dud::test::clickItem(window, finish));
    EXPECT_TRUE(waitFor([&] { return lines->rowCount() == before + 2; })) << lines->rowCount();
    EXPECT_TRUE(waitFor([&] { return item("modeDecorator") == nullptr; }));
    EXPECT_EQ(settings->property("limitDrawerState").toInt(), 0);
    for (TraceView* other : *traces->traces())
        EXPECT_TRUE(other->visible());

    // "Cancel" drops what was drawn.
    settings->setProperty("limitDrawerState", 1);
    ASSERT_TRUE(waitFor([&] { return item("modeDecorator") != nullptr; }));
    QTest::mouseClick(window, Qt::LeftButton, {},
                      inWindow(diagram, QPointF(diagram->width() * 0.2, diagram->height() * 0.8)));
    ASSERT_TRUE(nextFrame());
    QTest::mouseClick(window, Qt::LeftButton, {},
                      inWindow(diagram, QPointF(diagram->width() * 0.6, diagram->height() * 0.8)));
    ASSERT_TRUE(nextFrame());
    ASSERT_TRUE(dud::test::clickItem(window, itemWithText("modeAction", QStringLiteral("Cancel"))));
    EXPECT_TRUE(waitFor([&] { return item("modeDecorator") == nullptr; }));
    EXPECT_EQ(lines->rowCount(), before + 2);
}

// "Drawing Max" on a trace in a format that takes no limit lines is refused with a message, and the
// other traces stay visible; a format change while drawing ends the mode and shows the traces again.
TEST_F(DiagramOfMainWindow, LimitDrawingRefusedOnOtherFormatsAndEndedByAFormatChange)
{
    QObject* settings = channel()->property("traceTestsSettings").value<QObject*>();
    TraceController* traces = channel()->traceController();
    traces->addTrace();
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 2 && trace() == (*traces->traces())[1]; }));
    TraceView* drawnOn = trace();
    QObject* drawer = chart()->property("limitDrawer").value<QObject*>();
    ASSERT_NE(drawer, nullptr);

    drawnOn->requestSetFormat(trace::TraceFormat::Phase);
    ASSERT_TRUE(waitFor([&] { return drawnOn->format() == trace::TraceFormat::Phase; }));
    settings->setProperty("limitDrawerState", 2);
    QQuickItem* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = item("messageLabel");
        return dialog && dialog->property("text").toString().contains(QStringLiteral("Log Mag"));
    }));
    EXPECT_FALSE(drawer->property("drawing").toBool());
    EXPECT_EQ(item("modeDecorator"), nullptr);
    EXPECT_EQ(settings->property("limitDrawerState").toInt(), 0);
    for (TraceView* other : *traces->traces())
        EXPECT_TRUE(other->visible());
    screenshot("limit-draw-refused");
    QQuickItem* close = item("acceptButton");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(dud::test::clickItem(window, close));
    ASSERT_TRUE(waitFor([&] { return item("messageLabel") == nullptr; }));
    // Refused again, the chart tells it again (its dialog is made at the first refusal).
    settings->setProperty("limitDrawerState", 2);
    ASSERT_TRUE(waitFor([&] {
        dialog = item("messageLabel");
        return dialog && dialog->property("text").toString().contains(QStringLiteral("Log Mag"));
    }));
    EXPECT_EQ(settings->property("limitDrawerState").toInt(), 0);
    close = item("acceptButton");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(dud::test::clickItem(window, close));
    ASSERT_TRUE(waitFor([&] { return item("messageLabel") == nullptr; }));

    drawnOn->requestSetFormat(trace::TraceFormat::LogMag);
    ASSERT_TRUE(waitFor([&] { return drawnOn->format() == trace::TraceFormat::LogMag; }));
    settings->setProperty("limitDrawerState", 2);
    ASSERT_TRUE(waitFor([&] { return item("modeDecorator") != nullptr; }));
    EXPECT_TRUE(drawer->property("drawing").toBool());
    drawnOn->requestSetFormat(trace::TraceFormat::Phase);
    EXPECT_TRUE(waitFor([&] { return item("modeDecorator") == nullptr; }));
    EXPECT_FALSE(drawer->property("drawing").toBool());
    EXPECT_EQ(settings->property("limitDrawerState").toInt(), 0);
    for (TraceView* other : *traces->traces())
        EXPECT_TRUE(other->visible());
    screenshot("limit-draw-ended-by-format");
}

// What the user sees and what the diagram's models hold, in lines of text: every visible item of
// the window (but the one being clicked) with its kind, name, text, state and rounded place, every
// shown window, and the plain properties of the channel's trace objects.
class Fingerprint
{
public:
    static QStringList of(QQuickWindow* window, QObject* model, QQuickItem* skipped)
    {
        QStringList lines;
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            if (top->isVisible())
                lines << QStringLiteral("window %1 %2").arg(top->objectName(), top->title());
        }
        items(window->contentItem(), skipped, lines);
        QSet<const QObject*> seen;
        properties(model, QStringLiteral("model"), 0, seen, lines);
        return lines;
    }

private:
    static void items(QQuickItem* item, QQuickItem* skipped, QStringList& lines)
    {
        if (!item || !item->isVisible() || item == skipped)
            return;
        // Tool tips come and go with the pointer.
        if (item->inherits("QQuickToolTip") || item->objectName() == QLatin1String("toolTip"))
            return;
        QString line = QStringLiteral("%1 %2 @%3,%4 %5x%6")
                           .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                           .arg(std::lround(item->x()))
                           .arg(std::lround(item->y()))
                           .arg(std::lround(item->width()))
                           .arg(std::lround(item->height()));
        for (const char* name : {"text", "checked", "currentIndex", "enabled", "state", "color", "source"}) {
            const QVariant value = item->property(name);
            if (value.isValid())
                line += QStringLiteral(" %1=%2").arg(QLatin1String(name), value.toString());
        }
        lines << line;
        for (QQuickItem* child : item->childItems())
            items(child, skipped, lines);
    }

    static void properties(const QObject* object, const QString& path, int depth, QSet<const QObject*>& seen,
                           QStringList& lines)
    {
        if (!object || depth > 4 || seen.contains(object))
            return;
        seen.insert(object);
        if (const auto* model = qobject_cast<const QAbstractItemModel*>(object))
            lines << QStringLiteral("%1.rows=%2").arg(path).arg(model->rowCount());
        const QMetaObject* meta = object->metaObject();
        for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            const QVariant value = property.read(object);
            const QString name = path + '.' + QLatin1String(property.name());
            if (QObject* child = value.value<QObject*>()) {
                if (!qobject_cast<QQuickItem*>(child))
                    properties(child, name, depth + 1, seen, lines);
                continue;
            }
            if (value.canConvert<QString>() && !value.toString().isEmpty())
                lines << name + '=' + value.toString();
            else if (value.metaType().flags() & QMetaType::IsEnumeration)
                lines << name + '=' + QString::number(value.toInt());
        }
    }
};

// Every button, switch and list of the Marker, Search, Math, Limits and Time Domain menus, clicked
// in turn on a held channel: each click changes what the window shows (besides the control itself)
// or a value of the channel's objects.
TEST_F(DiagramOfMainWindow, EveryControlOfTheDiagramMenusDoesSomething)
{
    TraceView* view = trace();
    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
    view->markers()->addMarkers(2);
    // The channel holds still after a sweep that gave the markers their values: what changes after
    // a click comes from the click.
    ASSERT_EQ(view->markers()->size(), 2);
    ASSERT_TRUE(waitFor([&] { return !swept.isEmpty(); }));
    channel()->setMode(Triggerable::Mode::Hold);
    ASSERT_TRUE(waitFor([&] { return channel()->mode() == Triggerable::Mode::Hold && !channel()->isOnTrigger(); }));
    ASSERT_TRUE(nextFrame());
    // The marker functions move the stimulus to the active marker: each starts from the first
    // span, with the marker a quarter into it.
    QObject* stimulus = channel()->stimulusKeeper()->currentStimulus();
    ASSERT_NE(stimulus, nullptr);
    const double firstStart = stimulus->property("startFrequency").toDouble();
    const double firstStop = stimulus->property("stopFrequency").toDouble();
    const auto restoreSpan = [&] {
        stimulus->setProperty("startFrequency", firstStart);
        stimulus->setProperty("stopFrequency", firstStop);
        waitFor(
            [&] {
                return stimulus->property("startFrequency").toDouble() == firstStart &&
                       stimulus->property("stopFrequency").toDouble() == firstStop;
            },
            3000);
        if (MarkerView* marker = view->markers()->activeMarker())
            marker->setAbsoluteAbscissaValue(firstStart + 0.25 * (firstStop - firstStart));
        EXPECT_TRUE(nextFrame());
    };

    QStringList dead;
    int clicked = 0;
    // The marker menu's functions move the stimulus to a marker: it comes last.
    for (const char* entryName :
         {"searchMenuEntry", "mathMenuEntry", "limitsMenuEntry", "timeDomainMenuEntry", "markerMenuEntry"}) {
        SCOPED_TRACE(entryName);
        QList<QQuickItem*> sidebars;
        dud::core::testing::collectNamed(window->contentItem(), QStringLiteral("sidebarMainMenu"), sidebars);
        QObject* sidebar = sidebars.value(0);
        ASSERT_NE(sidebar, nullptr);
        QQuickItem* page = item("mainMenuPage");
        QObject* entryMenu = sidebar->findChild<QObject*>(QString::fromLatin1(entryName));
        ASSERT_NE(entryMenu, nullptr);
        QQmlListReference list(sidebar, "menus");
        QQuickItem* entry = nullptr;
        for (qsizetype i = 0; i < list.count(); ++i) {
            if (list.at(i) == entryMenu)
                entry = item(QStringLiteral("menuEntry%1").arg(i).toLatin1().constData());
        }
        ASSERT_NE(entry, nullptr);
        QMetaObject::invokeMethod(entry, "clicked");
        ASSERT_TRUE(waitFor([&] { return (page = item("mainMenuPage")) != nullptr; }));
        ASSERT_TRUE(dud::core::testing::standsStill(page));

        QList<QPointer<QQuickItem>> controls;
        std::function<void(QQuickItem*)> gather = [&](QQuickItem* at) {
            if (!at || !at->isVisible())
                return;
            if (at->inherits("QQuickAbstractButton") || at->inherits("QQuickComboBox")) {
                controls << at;
                if (at->inherits("QQuickComboBox"))
                    return;
            }
            for (QQuickItem* child : at->childItems())
                gather(child);
        };
        gather(page);
        for (const QPointer<QQuickItem>& control : controls) {
            if (!control || !control->isVisible() || !control->isEnabled() || control->width() <= 0)
                continue;
            // The page's own close button closes the page; the chosen side of a two-way switch is
            // chosen already.
            if (control->objectName() == QLatin1String("menuPageCloseButton"))
                continue;
            if (!control->inherits("QQuickButton") && !control->inherits("QQuickSwitch") &&
                control->property("highlighted").toBool())
                continue;
            const QString name = QStringLiteral("%1 \"%2\" %3")
                                     .arg(QString::fromLatin1(control->metaObject()->className()),
                                          control->property("text").toString(), control->objectName());
            if (QLatin1String(entryName) == QLatin1String("markerMenuEntry"))
                restoreSpan();
            bringIntoViewForWalk(control);
            const QStringList before = Fingerprint::of(window, channel(), control);
            const QPoint at = centreOf(control);
            if (!window->contentItem()->contains(QPointF(at)))
                continue;
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
            if (control && control->inherits("QQuickComboBox")) {
                // The list is open: the next entry is chosen.
                QObject* list = control->property("popup").value<QObject*>();
                EXPECT_TRUE(list && waitFor([&] { return list->property("opened").toBool(); })) << name.toStdString();
                QTest::keyClick(window, Qt::Key_Down);
                QTest::keyClick(window, Qt::Key_Return);
            }
            ++clicked;
            const bool changed =
                waitFor([&] { return Fingerprint::of(window, channel(), control) != before; });
            if (!changed) {
                dead << name;
                dud::test::saveScreenshot(window, "diagram",
                                          QStringLiteral("menu-control-without-effect-%1").arg(dead.size()));
            }
            // Whatever the click opened is closed again.
            QTest::keyClick(window, Qt::Key_Escape);
            for (QWindow* top : QGuiApplication::topLevelWindows()) {
                if (top != window && top->isVisible() && qobject_cast<QQuickWindow*>(top))
                    top->close();
            }
            // What closes has gone before the next control is looked at.
            EXPECT_TRUE(dud::core::testing::popupsAtRest(window)) << name.toStdString();
        }
        QMetaObject::invokeMethod(entry, "clicked");
        waitFor([&] { return item("mainMenuPage") == nullptr; });
    }
    EXPECT_GT(clicked, 30);
    EXPECT_TRUE(dead.isEmpty()) << "controls without effect:\n" << dead.join('\n').toStdString();
}

// Every marker of the collection, and at least one, shows its value.
bool markerValuesShown(const MarkerCollection& of)
{
    for (int i = 0; i < of.size(); ++i)
        if (!of[i]->isValueShown() || !std::isfinite(of[i]->realValue()))
            return false;
    return of.size() > 0;
}

// The limit test of a trace.
TraceLimitLineController* limitTestOf(TraceView* view)
{
    return qobject_cast<TraceLimitLineController*>(
        TraceTestsLookup().of(view)->property("limitLineController").value<QObject*>());
}

// Leaves the test one line over the whole sweep, above every point (the test passes) or below every
// point (it fails), and waits for its verdict.
bool oneLineThatGives(TraceLimitLineController* limits, const dud::vna::IAbscissa& abscissa, bool fails)
{
    while (limits->limitLineCollection()->size() > 0)
        limits->removeLimit(0);
    const double level = fails ? -300 : 300;
    limits->addLimit(TraceLimitLine::Type::Max, {abscissa.min(), abscissa.max()}, {level, level});
    return waitFor([&] { return limits->isFailed() == fails; });
}

// The highest of the markers' points a fraction of the chart's height below its top, at 10 dB a
// division (the others, within a few dB of it, a few pixels under it).
void highestPointAt(TraceScale* scale, const MarkerCollection& markers, double fromTop)
{
    double highest = markers[0]->realValue();
    for (int i = 1; i < markers.size(); ++i)
        highest = std::max(highest, markers[i]->realValue());
    scale->setStep(10);
    scale->setReference(highest - scale->divisions() * 10 * (0.5 - fromTop));
}


// The window at 1280 x 800, its channel in 1, 4 (2 x 2), 16 (4 x 4) and 64 (8 x 8) diagrams with a marker
// and the limit caption on the first diagram's trace: in every layout each diagram with a rectangular
// chart shows axis labels (or says why it cannot), the read-outs lie inside their diagram, apart from
// one another and from the caption, their value lines neither cut nor elided; a Smith trace's
// read-outs stand beside its chart where the room there holds them. The picture the reports take
// holds what the window shows.
class DiagramLayoutsOfMainWindow : public DiagramOfMainWindow
{
protected:
    void SetUp() override
    {
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return item("diagramChart") != nullptr && trace() != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return window->width() == 1280 && window->height() == 800; }));
    }

    // The window's trace, marked and tested, alone in its one diagram.
    void markedTraceAlone(TraceView*& first)
    {
        first = trace();
        ASSERT_NO_FATAL_FAILURE(markAndTest(first));
        TraceController* traces = channel()->traceController();
        ASSERT_TRUE(waitFor([&] { return shown(1); }, 60000));
        traces->removeTraces(1, traces->traces()->size() - 1);
        ASSERT_EQ(traces->traces()->size(), 1);
    }

    // The window's trace alone, marked and tested as markedTraceAlone leaves it, in Log Mag, with
    // `moreMarkers` markers added.
    void markedLogMagTraceAlone(TraceView*& first, int moreMarkers)
    {
        ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
        first->requestSetFormat(trace::TraceFormat::LogMag);
        ASSERT_TRUE(waitFor([&] { return first->format() == trace::TraceFormat::LogMag; }));
        first->markers()->addMarkers(moreMarkers);
    }

    // A memory of the trace stored once its markers show their values, with memory markers on, and
    // the memory's markers (as many as the trace's) showing theirs.
    void storeMemoryWithMarkers(TraceView* view, MarkerCollection*& memoryMarkers)
    {
        ASSERT_TRUE(waitFor([&] { return markerValuesShown(*view->markers()); }));
        MemoryTraceController* memories = view->memoryTraceController();
        memories->addMemoryTrace();
        ASSERT_EQ(memories->traces()->size(), 1);
        memories->setIsMemoryMarkersEnabled(true);
        memoryMarkers = (*memories->traces())[0]->markers();
        ASSERT_EQ(memoryMarkers->size(), view->markers()->size());
        ASSERT_TRUE(waitFor([&] { return markerValuesShown(*memoryMarkers); }));
    }

    // One diagram of three traces, the first (marked and tested) in the first format, the two others
    // with two markers each in the other.
    void threeMarkedTraces(trace::TraceFormat firstFormat, trace::TraceFormat othersFormat, QList<TraceView*>& all)
    {
        TraceView* first = trace();
        ASSERT_NO_FATAL_FAILURE(markAndTest(first));
        TraceController* traces = channel()->traceController();
        ASSERT_TRUE(showLayout(Layout{1, layout::LayoutType::Single, "1"}));
        traces->removeTraces(1, traces->traces()->size() - 1);
        traces->addTraces(2);
        ASSERT_EQ(traces->traces()->size(), 3);
        all.clear();
        for (TraceView* view : *traces->traces()) {
            all << view;
            if (view != first)
                view->markers()->addMarkers(2);
            const trace::TraceFormat format = view == first ? firstFormat : othersFormat;
            view->requestSetFormat(format);
            ASSERT_TRUE(waitFor([&] { return view->format() == format; }));
        }
    }

    static QRectF sceneRect(QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); }

    // The nearest enclosing item of that name.
    static QQuickItem* enclosing(QQuickItem* at, const char* name)
    {
        for (QQuickItem* up = at ? at->parentItem() : nullptr; up; up = up->parentItem())
            if (up->objectName() == QLatin1String(name))
                return up;
        return nullptr;
    }

    // Every diagram built and laid out with its chart.
    bool shown(int count) const
    {
        const QList<QQuickItem*> frames = items("diagramFrame");
        if (frames.size() != count)
            return false;
        return std::all_of(frames.begin(), frames.end(), [&](QQuickItem* frame) {
            QQuickItem* chart = dud::test::findVisibleItem(frame, QStringLiteral("diagramChart"));
            return frame->property("built").toBool() && chart && chart->width() > 16 && chart->height() > 16;
        });
    }

    // Whether `top` is painted over `under`: their branches under the nearest item that holds both,
    // in that item's paint order (by z, then in the order of its children).
    static bool paintedOver(QQuickItem* top, QQuickItem* under)
    {
        QList<QQuickItem*> topChain;
        QList<QQuickItem*> underChain;
        for (QQuickItem* at = top; at; at = at->parentItem())
            topChain.prepend(at);
        for (QQuickItem* at = under; at; at = at->parentItem())
            underChain.prepend(at);
        qsizetype shared = 0;
        while (shared < topChain.size() && shared < underChain.size() && topChain[shared] == underChain[shared])
            ++shared;
        if (shared == 0 || shared == topChain.size())
            return false; // other windows, or `top` holds `under`
        if (shared == underChain.size())
            return true; // `under` holds `top`
        QQuickItem* topBranch = topChain[shared];
        QQuickItem* underBranch = underChain[shared];
        if (topBranch->z() != underBranch->z())
            return topBranch->z() > underBranch->z();
        const QList<QQuickItem*> children = topChain[shared - 1]->childItems();
        return children.indexOf(topBranch) > children.indexOf(underBranch);
    }

    // The item that draws a read-out field's text: the label itself, or the text input of the
    // abscissa box.
    static QQuickItem* textOf(QQuickItem* field)
    {
        QQuickItem* input = field->property("textInputItem").value<QQuickItem*>();
        return input ? input : field;
    }
    // What the text of a field or caption takes as drawn, in the scene.
    static QRectF textRect(QQuickItem* field)
    {
        QQuickItem* text = textOf(field);
        const double left = text->property("leftPadding").toDouble();
        const double top = text->property("topPadding").toDouble();
        const double height = text->height() - top - text->property("bottomPadding").toDouble();
        const double contentHeight = text->property("contentHeight").toDouble();
        return text->mapRectToScene(QRectF(left, top + (height - contentHeight) / 2,
                                           text->property("contentWidth").toDouble(), contentHeight));
    }
    // Whether the field shows its whole text at a readable size: the text measured against its box
    // (the item less its paddings), not elided, inside the field and the list that clips it.
    static bool wholeText(QQuickItem* field, QQuickItem* clip, QString* why)
    {
        QQuickItem* text = textOf(field);
        const QString shown = text->property("text").toString();
        const double boxWidth = text->width() - text->property("leftPadding").toDouble() -
                                text->property("rightPadding").toDouble();
        const double boxHeight = text->height() - text->property("topPadding").toDouble() -
                                 text->property("bottomPadding").toDouble();
        const double width = text->property("contentWidth").toDouble();
        const double height = text->property("contentHeight").toDouble();
        const int pixels = text->property("font").value<QFont>().pixelSize();
        const QString name = field->objectName() + QStringLiteral(" \"%1\" (%2 x %3 in %4 x %5, %6 px)")
                                                       .arg(shown).arg(width).arg(height).arg(boxWidth)
                                                       .arg(boxHeight).arg(pixels);
        if (shown.trimmed().isEmpty()) {
            *why = name + QStringLiteral(" shows no text");
            return false;
        }
        if (pixels < 9) {
            *why = name + QStringLiteral(" is too small to read");
            return false;
        }
        if (width > boxWidth + 0.5 || height > boxHeight + 0.5 || text->property("truncated").toBool()) {
            *why = name + QStringLiteral(" is cut");
            return false;
        }
        const QRectF drawn = textRect(field);
        if (!sceneRect(field).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn) ||
            !sceneRect(clip).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn)) {
            *why = name + QStringLiteral(" reaches out of its field");
            return false;
        }
        return true;
    }
    // The item under the text that hides what lies under the field: the label's background, or the
    // abscissa box's; shown, opaque enough and under all of the text.
    static bool backed(QQuickItem* field)
    {
        QQuickItem* box = field->property("spinBoxItem").value<QQuickItem*>();
        QQuickItem* backing = (box ? box : field)->property("background").value<QQuickItem*>();
        return backing && backing->isVisible() && backing->opacity() >= 0.8 &&
               sceneRect(backing).adjusted(-0.5, -0.5, 0.5, 0.5).contains(textRect(field));
    }

    // What a marker glyph takes as drawn: its coloured icon with its number and search labels
    // (which may stand beside the icon), within its overlay where that clips it (the icon's light
    // outline lies under the read-outs' backing).
    QRectF glyphRect(QQuickItem* glyph) const
    {
        QRectF drawn;
        for (const char* name : {"markerIcon", "numberLabel", "searchLabel"})
            for (QQuickItem* label : items(name, glyph))
                drawn |= sceneRect(label);
        QQuickItem* overlay = enclosing(glyph, "markerView");
        return overlay && overlay->clip() ? drawn.intersected(sceneRect(overlay)) : drawn;
    }
    // Whether each marker glyph of the chart shows its number whole, inside the chart.
    bool glyphNumbersWhole(QQuickItem* chart, QString* why) const
    {
        const QRectF inside = sceneRect(chart).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (QQuickItem* glyph : items("markerGlyph", chart))
            for (QQuickItem* label : items("numberLabel", glyph))
                if (!inside.contains(sceneRect(label))) {
                    const QRectF at = sceneRect(label);
                    *why = QStringLiteral("the glyph of marker %1 at %2,%3 %4x%5 is cut by its chart %6,%7 %8x%9")
                               .arg(label->property("text").toString()).arg(at.x()).arg(at.y()).arg(at.width())
                               .arg(at.height()).arg(inside.x()).arg(inside.y()).arg(inside.width())
                               .arg(inside.height());
                    return false;
                }
        return true;
    }

    // Whether the numbers of the marker glyphs of each chart stand apart: none drawn over another
    // of its colour (markers at one point show theirs side by side), or (`anyColour`) over any
    // other (a trace's and its memory traces').
    bool glyphNumbersApart(QString* why, bool anyColour = false) const
    {
        for (QQuickItem* chart : items("diagramChart")) {
            QList<QQuickItem*> numbers;
            for (QQuickItem* glyph : items("markerGlyph", chart))
                numbers += items("numberLabel", glyph);
            for (qsizetype i = 0; i < numbers.size(); ++i)
                for (qsizetype j = i + 1; j < numbers.size(); ++j) {
                    if (!anyColour && numbers[i]->property("color") != numbers[j]->property("color"))
                        continue;
                    const QRectF one = textRect(numbers[i]);
                    const QRectF other = textRect(numbers[j]);
                    if (one.intersects(other)) {
                        *why = QStringLiteral("the glyph numbers %1 at %2,%3 and %4 at %5,%6 overlap")
                                   .arg(numbers[i]->property("text").toString()).arg(one.x()).arg(one.y())
                                   .arg(numbers[j]->property("text").toString()).arg(other.x()).arg(other.y());
                        return false;
                    }
                }
        }
        return true;
    }

    // Whether the test captions of the chart stand clear of every marker glyph as drawn (its icon,
    // its number and search label's text, within the overlay where that clips them) and of every
    // read-out field, their text and their backing, and show whole inside their diagram; `placed`
    // (where given) takes each caption's text box by its text.
    bool captionsStandClear(QQuickItem* chart, QHash<QString, QRectF>* placed, QString* why) const
    {
        const auto describe = [](const QRectF& at) {
            return QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        };
        QQuickItem* view = enclosing(chart, "diagramView");
        if (!view) {
            *why = QStringLiteral("a chart outside a diagram");
            return false;
        }
        QList<std::pair<QString, QRectF>> drawn;
        for (QQuickItem* glyph : items("markerGlyph", chart)) {
            QQuickItem* overlay = enclosing(glyph, "markerView");
            const auto clipped = [&](const QRectF& at) {
                return overlay && overlay->clip() ? at.intersected(sceneRect(overlay)) : at;
            };
            for (QQuickItem* icon : items("markerIcon", glyph))
                drawn.push_back({QStringLiteral("a marker icon"), clipped(sceneRect(icon))});
            for (const char* name : {"numberLabel", "searchLabel"})
                for (QQuickItem* label : items(name, glyph))
                    drawn.push_back({QStringLiteral("the glyph label \"%1\"").arg(label->property("text").toString()),
                                     clipped(textRect(label))});
        }
        for (const char* name : {"responseLabel", "abscissaInput", "markerNumber"})
            for (QQuickItem* field : items(name, chart))
                drawn.push_back({QStringLiteral("the read-out \"%1\"").arg(textOf(field)->property("text").toString()),
                                 sceneRect(field)});
        QQuickItem* backing = items("traceFailsCaptionBacking", chart).value(0);
        const QRectF inside = sceneRect(view).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (QQuickItem* caption : items("limitCaption", chart)) {
            const QString name = QStringLiteral("the caption \"%1\"").arg(caption->property("text").toString());
            if (!wholeText(caption, caption, why))
                return false;
            const QRectF text = textRect(caption);
            if (!inside.contains(text)) {
                *why = name + QStringLiteral(" at ") + describe(text) + QStringLiteral(" is cut by its diagram at ") +
                       describe(inside);
                return false;
            }
            if (!backing || !sceneRect(backing).adjusted(-0.5, -0.5, 0.5, 0.5).contains(text)) {
                *why = name + QStringLiteral(" has no backing under its text");
                return false;
            }
            const QRectF under = sceneRect(backing);
            for (const auto& [what, at] : drawn)
                if (!at.isEmpty() && (text.intersects(at) || under.intersects(at))) {
                    *why = name + QStringLiteral(" at ") + describe(text) + QStringLiteral(" (its backing at ") +
                           describe(under) + QStringLiteral(") is drawn over ") + what + QStringLiteral(" at ") +
                           describe(at);
                    return false;
                }
            if (placed)
                placed->insert(caption->property("text").toString(), text);
        }
        return true;
    }

    // The list given and, for a trace's free list, the list that goes on with the markers it
    // leaves out (on the other side of a round chart), for a list of the aligned group, the list
    // set aside in a place of its own where the group leaves it out, where one shows.
    QList<QQuickItem*> listsOf(TraceView* of, QQuickItem* list) const
    {
        QList<QQuickItem*> lists;
        if (!list)
            return lists;
        lists << list;
        const char* further = list->objectName() == QLatin1String("freeMarkerList") ? "continuedMarkerList"
                              : list->objectName() == QLatin1String("alignedMarkerList")
                                  ? "setAsideMarkerList"
                                  : nullptr;
        if (further)
            for (QQuickItem* at : items(further))
                if (at->property("trace").value<QObject*>() == of)
                    lists << at;
        return lists;
    }

    // Whether the read-outs of the trace's list in the window are placed well and show their whole
    // text with nothing drawn over it; `why` says what is not.
    // Unless `allMarkers` is false, every marker's read-outs show; else those the chart has no room
    // for may be left out, never cut. Unless `glyphsClear` is false (a rectangular chart whose room
    // clear of the glyphs holds no marker's row), the read-outs keep clear of every marker glyph.
    bool readOutsPlacedWell(TraceView* of, QString* why, bool besideRoundChart = false, bool allMarkers = true,
                            const char* listName = "freeMarkerList", int fewestRows = 1, bool glyphsClear = true)
    {
        QQuickItem* list = nullptr;
        for (QQuickItem* at : items(listName))
            if (at->property("trace").value<QObject*>() == of)
                list = at;
        // With the list that goes on with the markers a free one leaves out, where one does.
        const QList<QQuickItem*> lists = listsOf(of, list);
        QQuickItem* chart = enclosing(list, "diagramChart");
        QQuickItem* plotter = enclosing(chart, "plotter");
        QList<QQuickItem*> labels;
        for (QQuickItem* each : lists)
            labels += items("responseLabel", each);
        if (!chart || !plotter || (labels.isEmpty() && fewestRows > 0)) {
            *why = QStringLiteral("no read-outs shown");
            return false;
        }
        const int markers = of->markers()->size();
        int rows = 0;
        int numbers = 0;
        for (QQuickItem* each : lists) {
            rows += each->property("shownRows").toInt();
            numbers += items("markerNumber", each).size();
        }
        if (allMarkers ? rows != markers : rows < fewestRows) {
            *why = QStringLiteral("the read-outs of %1 of %2 markers show (%3 high at most, the chart %4 high)")
                       .arg(rows).arg(markers).arg(list->property("maximumHeight").toDouble())
                       .arg(chart->height());
            return false;
        }
        // Each shown marker's values stand after its number (but in a row of the aligned lists
        // that leaves the numbers to the active trace's).
        if (list->property("showNumbers").toBool() && numbers != rows) {
            *why = QStringLiteral("%1 of %2 shown markers show their number").arg(numbers).arg(rows);
            return false;
        }
        // The diagram's drawing area: the chart and the room a round chart leaves beside it, and
        // under that room the height of the X axis where the axis narrows with the chart (a column
        // of read-outs reaches down beside it); the axis' labels, which no read-out covers.
        // With round traces alone and no axes, the margins above and below the chart as well,
        // within the diagram's own box (which clips what lies over it).
        QRectF bounds = sceneRect(plotter).adjusted(-0.5, -0.5, 0.5, 0.5);
        QQuickItem* view = enclosing(plotter, "diagramView");
        if (view && chart->property("roundOnly").toBool() &&
            !dud::test::findVisibleItem(view, QStringLiteral("diagramXAxis"))) {
            const QRectF box = sceneRect(view);
            bounds.setTop(std::max(box.top(), bounds.top() - view->property("topPadding").toDouble()));
            bounds.setBottom(std::min(box.bottom(), bounds.bottom() + view->property("bottomPadding").toDouble()));
        }
        QQuickItem* xAxis = view ? dud::test::findVisibleItem(view, QStringLiteral("diagramXAxis")) : nullptr;
        // Right of a chart drawn with rectangular traces that narrows for a column of the lists,
        // the margins above the chart and right of it as well, within the diagram's own box.
        QRectF rightOfChart;
        const double marginRight =
            chart->property("besideMixedRoundReadOutRoom").toDouble() > 0 ? chart->property("readOutRoomRight").toDouble() : 0;
        if (view && chart->property("besideMixedRoundReadOutRoom").toDouble() > 0)
            rightOfChart = QRectF(QPointF(sceneRect(chart).right(), bounds.top() - chart->property("readOutRoomAbove").toDouble()),
                                  QPointF(bounds.right() + marginRight, bounds.bottom()))
                               .intersected(sceneRect(view).adjusted(-0.5, -0.5, 0.5, 0.5));
        QRectF besideXAxis;
        QList<QQuickItem*> xLabels;
        if (xAxis) {
            const QRectF axis = sceneRect(xAxis);
            if (axis.right() < bounds.right() - 1)
                besideXAxis = QRectF(QPointF(axis.right(), bounds.top()),
                                     QPointF(bounds.right() + marginRight, axis.bottom() + 0.5));
            for (QQuickItem* label : xAxis->childItems())
                if (label->isVisible() && !label->property("text").toString().isEmpty())
                    xLabels << label;
        }
        // The square the round chart's circle is drawn in, within a pixel.
        const qreal side = std::min(chart->width(), chart->height());
        const QRectF round =
            chart->mapRectToScene(QRectF((chart->width() - side) / 2, (chart->height() - side) / 2, side, side))
                .adjusted(1, 1, -1, -1);
        // The rectangular traces' reference carets at the chart's edges.
        const QList<QQuickItem*> carets = items("referencePositionMarker", plotter);
        QList<QRectF> keepOut;
        const QList<QQuickItem*> captions = items("limitCaption", chart);
        for (QQuickItem* caption : captions)
            keepOut << sceneRect(caption);
        // Every marker glyph of every trace of the diagram lies under every read-out and caption,
        // and shows its number inside the chart; the read-outs keep clear of the glyphs, their
        // numbers included, in a rectangular chart as beside a round one.
        const QList<QQuickItem*> glyphs = items("markerGlyph", chart) + items("axisIndicator", chart);
        QList<QRectF> glyphBoxes;
        if (glyphsClear || besideRoundChart)
            for (QQuickItem* glyph : items("markerGlyph", chart))
                glyphBoxes << glyphRect(glyph);
        if (!glyphNumbersWhole(chart, why))
            return false;
        QQuickItem* captionBacking = items("traceFailsCaptionBacking", chart).value(0);
        for (QQuickItem* caption : captions) {
            if (!bounds.contains(sceneRect(caption)) && !rightOfChart.contains(sceneRect(caption))) {
                *why = QStringLiteral("the caption is cut by its diagram");
                return false;
            }
            if (!wholeText(caption, caption, why))
                return false;
            for (QQuickItem* other : captions)
                if (other != caption && sceneRect(other).intersects(sceneRect(caption))) {
                    *why = QStringLiteral("the captions ") + caption->property("text").toString() +
                           QStringLiteral(" and ") + other->property("text").toString() + QStringLiteral(" overlap");
                    return false;
                }
            for (QQuickItem* glyph : glyphs)
                if (!paintedOver(caption, glyph) || !captionBacking || !paintedOver(captionBacking, glyph)) {
                    *why = QStringLiteral("a marker glyph is drawn over the caption ") +
                           caption->property("text").toString();
                    return false;
                }
            if (!captionBacking || captionBacking->opacity() < 0.8 ||
                !sceneRect(captionBacking).adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(caption))) {
                *why = QStringLiteral("the caption has no backing under its text");
                return false;
            }
            if (besideRoundChart && sceneRect(captionBacking).intersects(round)) {
                *why = QStringLiteral("the caption ") + caption->property("text").toString() +
                       QStringLiteral(" is drawn over the round chart");
                return false;
            }
        }
        QList<QQuickItem*> parts = labels;
        for (QQuickItem* each : lists)
            parts += items("abscissaInput", each) + items("markerNumber", each);
        for (QQuickItem* part : parts) {
            // The list that clips the part.
            QQuickItem* clip = list;
            for (QQuickItem* each : lists)
                if (each->isAncestorOf(part))
                    clip = each;
            const QRectF at = sceneRect(part);
            const QString name = part->objectName() + QStringLiteral(" at %1,%2 %3x%4 in %5,%6 %7x%8")
                                                          .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                                          .arg(bounds.x()).arg(bounds.y()).arg(bounds.width())
                                                          .arg(bounds.height());
            if (!bounds.contains(at) && !besideXAxis.contains(at) && !rightOfChart.contains(at)) {
                *why = name + QStringLiteral(" is cut by its diagram");
                return false;
            }
            for (QQuickItem* label : xLabels)
                if (sceneRect(label).intersects(at)) {
                    *why = name + QStringLiteral(" covers the X axis label ") + label->property("text").toString();
                    return false;
                }
            if (!wholeText(part, clip, why))
                return false;
            for (QQuickItem* glyph : glyphs)
                if (!paintedOver(part, glyph)) {
                    *why = name + QStringLiteral(" lies under a marker glyph");
                    return false;
                }
            // (Two pixels apart at least: a number right beside a value reads as its first digit.)
            for (const QRectF& glyph : glyphBoxes)
                if (glyph.adjusted(-2, -2, 2, 2).intersects(at)) {
                    *why = name + QStringLiteral(" touches the marker glyph at %1,%2 %3x%4")
                                      .arg(glyph.x()).arg(glyph.y()).arg(glyph.width()).arg(glyph.height());
                    return false;
                }
            for (QQuickItem* caret : carets)
                if (sceneRect(caret).intersects(at) && !paintedOver(part, caret)) {
                    *why = name + QStringLiteral(" lies under a reference caret");
                    return false;
                }
            if (!backed(part)) {
                *why = name + QStringLiteral(" has no backing under its text");
                return false;
            }
            for (const QRectF& other : keepOut)
                if (at.intersects(other)) {
                    *why = name + QStringLiteral(" covers the caption");
                    return false;
                }
            if (part->objectName() == QLatin1String("responseLabel") && part->property("truncated").toBool()) {
                *why = name + QStringLiteral(" is elided: ") + part->property("text").toString();
                return false;
            }
            if (besideRoundChart && at.intersects(round)) {
                *why = name + QStringLiteral(" is drawn over the round chart");
                return false;
            }
        }
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j) {
                if (sceneRect(parts[i]).intersects(sceneRect(parts[j])) && !parts[i]->isAncestorOf(parts[j]) &&
                    !parts[j]->isAncestorOf(parts[i])) {
                    *why = parts[i]->objectName() + QStringLiteral(" and ") + parts[j]->objectName() +
                           QStringLiteral(" overlap");
                    return false;
                }
                // Two texts on one line stand apart: no value runs into its neighbour.
                const QRectF one = textRect(parts[i]);
                const QRectF other = textRect(parts[j]);
                const bool sameLine = one.top() < other.bottom() && other.top() < one.bottom();
                if (sameLine && std::max(one.left(), other.left()) - std::min(one.right(), other.right()) < 3) {
                    *why = QStringLiteral("\"%1\" and \"%2\" run together")
                               .arg(textOf(parts[i])->property("text").toString(),
                                    textOf(parts[j])->property("text").toString());
                    return false;
                }
            }
        return true;
    }

    // A layout of the window's diagrams: how many, the layout type (Auto: the allocation's own).
    struct Layout
    {
        int count;
        layout::LayoutType type;
        const char* name;
    };

    // The preset button of the allocation popup for the layout type; empty for Auto.
    static QString presetOf(layout::LayoutType type)
    {
        switch (type) {
        case layout::LayoutType::Single: return QStringLiteral("allocate_Allocate_1.svg");
        case layout::LayoutType::Grid2x2: return QStringLiteral("allocate_Allocate_4_2x2.svg");
        case layout::LayoutType::Horizontal4: return QStringLiteral("allocate_Allocate_4h.svg");
        case layout::LayoutType::Vertical3: return QStringLiteral("allocate_Allocate_3v.svg");
        case layout::LayoutType::Grid2x4: return QStringLiteral("allocate_Allocate_8_2x4.svg");
        case layout::LayoutType::Grid3x3: return QStringLiteral("allocate_Allocate_9.svg");
        case layout::LayoutType::Grid4x3: return QStringLiteral("allocate_Allocate_12_4x3.svg");
        case layout::LayoutType::Grid4x4: return QStringLiteral("allocate_Allocate_16.svg");
        default: return {};
        }
    }
    // The visible item of that name in the window.
    static QQuickItem* inWindow(QQuickWindow* in, const QString& name)
    {
        return dud::test::findVisibleItem(in->contentItem(), name);
    }

    // The side bar's entry of the Display menu, or null (a failure added).
    QQuickItem* displayMenuEntry() const
    {
        QList<QQuickItem*> sidebars;
        dud::core::testing::collectNamed(window->contentItem(), QStringLiteral("sidebarMainMenu"), sidebars);
        QObject* sidebar = sidebars.value(0);
        QObject* displayMenu = nullptr;
        QQuickItem* entry = nullptr;
        if (sidebar) {
            QQmlListReference menus(sidebar, "menus");
            for (qsizetype i = 0; i < menus.count(); ++i)
                if (menus.at(i) && menus.at(i)->objectName() == QLatin1String("displayMenuEntry")) {
                    displayMenu = menus.at(i);
                    entry = dud::test::findVisibleItem(window->contentItem(), QStringLiteral("menuEntry%1").arg(i));
                }
        }
        if (!entry)
            ADD_FAILURE() << "no Display menu entry (" << sidebars.size() << " side bars, "
                          << (displayMenu ? "a" : "no") << " Display menu)";
        return entry;
    }

    // Lays the window's diagrams out so as the user does (Display, "Allocate...", the layout's
    // preset, or the count typed into the spin box for the grid the count makes), closes the popup
    // and the menu, and waits until each diagram is built and laid out with its chart.
    bool showLayout(const Layout& wanted)
    {
        QQuickItem* entry = displayMenuEntry();
        if (!entry)
            return false;
        // The side menu open before (the Channel menu beside the diagrams), opened again after.
        QQuickItem* before = nullptr;
        for (int i = 0; QQuickItem* other = item(qPrintable(QStringLiteral("menuEntry%1").arg(i))); ++i)
            if (other != entry && other->property("highlighted").toBool())
                before = other;
        const auto menuShown = [&] { return item("displayMenu") != nullptr; };
        if (!menuShown() && !(dud::test::clickItem(window, entry) && waitFor(menuShown))) {
            ADD_FAILURE() << "the Display menu does not open";
            return false;
        }
        if (!dud::test::clickItem(window, QStringLiteral("allocateDiagramsButton"))) {
            ADD_FAILURE() << "no \"Allocate...\" button for the diagrams";
            return false;
        }
        QQuickWindow* popup = nullptr;
        const bool opened = waitFor([&] {
            for (QWindow* top : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(top);
                if (quick && quick->isVisible() && quick->objectName() == QLatin1String("allocateDiagramsPopup"))
                    popup = quick;
            }
            return popup != nullptr && popup->isExposed();
        });
        if (!opened) {
            ADD_FAILURE() << "the allocation popup does not open";
            return false;
        }
        popup->requestActivate();
        const QString preset = presetOf(wanted.type);
        if (!preset.isEmpty()) {
            if (!dud::test::clickItem(popup, preset)) {
                ADD_FAILURE() << "no preset " << preset.toStdString();
                return false;
            }
        } else {
            QQuickItem* count = inWindow(popup, QStringLiteral("diagramCountSpinBox"));
            if (!count || !dud::test::clickItem(popup, count) ||
                !waitFor([&] { return count->property("editMode").toBool(); })) {
                ADD_FAILURE() << "the diagram count takes no typing";
                return false;
            }
            QTest::keySequence(popup, QKeySequence::SelectAll);
            for (const QChar c : QString::number(wanted.count))
                QTest::keyClick(popup, c.toLatin1());
            QTest::keyClick(popup, Qt::Key_Return);
        }
        const bool allocated = waitFor([&] {
            DiagramController* diagrams = channel()->diagramController();
            return diagrams->diagrams()->size() == wanted.count &&
                   (wanted.type == layout::LayoutType::Auto || diagrams->layoutType() == wanted.type);
        });
        popup->close();
        if (!(dud::test::clickItem(window, before ? before : entry) && waitFor([&] { return !menuShown(); })))
            ADD_FAILURE() << "the Display menu does not close";
        if (!allocated) {
            ADD_FAILURE() << "the clicks allocated " << channel()->diagramController()->diagrams()->size()
                          << " diagrams";
            return false;
        }
        return waitFor([&] { return shown(wanted.count); }, 120000);
    }

    // Resizes the main window and waits until it and its content have that size.
    bool resizeWindow(QSize size)
    {
        window->resize(size);
        return waitFor([&] { return window->size() == size && window->contentItem()->size() == QSizeF(size); });
    }

    // The side bar's menu of that entry ("saveRecallMenuEntry") opened or closed by a click on its
    // entry, as the user does; true once the menu of that name shows (or has gone).
    bool showSideMenu(const char* entryName, const char* menuName, bool open)
    {
        const auto shownNow = [&] { return item(menuName) != nullptr; };
        if (shownNow() == open)
            return true;
        QList<QQuickItem*> sidebars;
        dud::core::testing::collectNamed(window->contentItem(), QStringLiteral("sidebarMainMenu"), sidebars);
        QObject* sidebar = sidebars.value(0);
        if (!sidebar)
            return false;
        QQuickItem* entry = nullptr;
        QQmlListReference menus(sidebar, "menus");
        for (qsizetype i = 0; i < menus.count(); ++i)
            if (menus.at(i) && menus.at(i)->objectName() == QLatin1String(entryName))
                entry = item(qPrintable(QStringLiteral("menuEntry%1").arg(i)));
        return entry && dud::test::clickItem(window, entry) && waitFor([&] { return shownNow() == open; });
    }
    bool showSaveRecallMenu(bool open) { return showSideMenu("saveRecallMenuEntry", "saveRecallMenu", open); }

    static QString describe(const QRectF& at)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    }
    // Whether no read-out list without a row and no caption's backing without a caption draws
    // anything over its chart: such a list has no field and no size.
    bool noEmptyBacking(QString* why) const
    {
        for (const char* name : {"freeMarkerList", "continuedMarkerList", "alignedMarkerList",
                                 "setAsideMarkerList", "activeNumbers"})
            for (QQuickItem* list : items(name)) {
                if (list->property("shownRows").toInt() > 0)
                    continue;
                const QList<QQuickItem*> fields =
                    items("responseLabel", list) + items("markerNumber", list) + items("abscissaInput", list);
                if (!fields.isEmpty() || (list->width() > 0 && list->height() > 0)) {
                    auto* of = list->property("trace").value<QObject*>();
                    *why = QStringLiteral("the %1 of %2 shows no row but takes %3 with %4 fields")
                               .arg(QLatin1String(name), of ? of->property("name").toString() : QString(),
                                    describe(sceneRect(list)))
                               .arg(fields.size());
                    return false;
                }
            }
        for (QQuickItem* backing : items("traceFailsCaptionBacking")) {
            QQuickItem* chart = enclosing(backing, "diagramChart");
            const QList<QQuickItem*> captions = chart ? items("limitCaption", chart) +
                                                            items("rippleCaption", chart) +
                                                            items("peakCaption", chart)
                                                      : QList<QQuickItem*>{};
            if (captions.isEmpty()) {
                *why = QStringLiteral("a caption backing at %1 shows without a caption")
                           .arg(describe(sceneRect(backing)));
                return false;
            }
        }
        return true;
    }

    // Two markers on the trace and its limit test on (its caption at the diagram's top right); the
    // read-outs of every trace show, whichever is active.
    void markAndTest(TraceView* trace)
    {
        trace->markers()->addMarkers(2);
        channel()->traceController()->property("viewSettings").value<QObject*>()->setProperty(
            "markersOfActiveTraceOnly", false);
        QObject* limits = TraceTestsLookup().of(trace)->property("limitLineController").value<QObject*>();
        ASSERT_NE(limits, nullptr);
        limits->setProperty("enabled", true);
    }

    // A read-out as one frame of the window shows it: its name and text, where it stands in the
    // workspace area (the picture's place) and in the window.
    struct ShownReadOut
    {
        QPointer<QQuickItem> label;
        QString name;
        QString text;
        QRectF inArea;
        QRectF inWindow;
    };
    // The read-outs the window shows: every marker's values, abscissa and number.
    QList<QQuickItem*> readOutLabels() const
    {
        return items("responseLabel") + items("abscissaInput") + items("markerNumber");
    }
    QList<ShownReadOut> readOutsNow(QQuickItem* workspace) const
    {
        QList<ShownReadOut> shown;
        for (QQuickItem* label : readOutLabels())
            shown << ShownReadOut{label, label->objectName(), textOf(label)->property("text").toString(),
                                  workspace->mapRectFromItem(label, QRectF(0, 0, label->width(), label->height())),
                                  sceneRect(label)};
        return shown;
    }

    // The picture of the window's diagrams that the reports take: as large as the area, with every
    // read-out drawn where the window shows it (text there: more than one colour, in the picture as
    // in the window). The picture is drawn from the first frame the window synchronises after it
    // was asked for, so it holds the read-outs as that frame's layout placed them: a sweep that
    // ends while the picture is on its way may give a value a wider text and wrap or move its
    // list, in the window's next frame and not in the picture.
    void expectReadOutsInPicture()
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("diagrams.png"));
        QQuickItem* workspace = item("workspaceArea");
        ASSERT_NE(workspace, nullptr);
        // The area has come to rest (a menu that closed, a window that changed its size): it keeps
        // its size from one frame to the next.
        ASSERT_TRUE(waitFor([&] {
            const QSizeF before = workspace->size();
            return nextFrame() && workspace->size() == before;
        }));
        const auto colours = [](const QImage& image, const QRect& area) {
            QSet<QRgb> seen;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    seen.insert(image.pixel(x, y));
            return seen.size();
        };
        // Every read-out's text is drawn in the window (a value that has just come shows in the
        // chart's next frame).
        QString undrawn;
        EXPECT_TRUE(waitFor([&] {
            const QImage shown = window->grabWindow();
            for (QQuickItem* label : readOutLabels()) {
                const QRect text = textRect(label).toAlignedRect().intersected(shown.rect());
                if (text.isEmpty() || colours(shown, text) <= 1) {
                    undrawn = textOf(label)->property("text").toString();
                    return false;
                }
            }
            return true;
        })) << "a read-out's text not drawn in the window: " << undrawn.toStdString();
        // The read-outs of the frame the picture is drawn from: those that the last polish before
        // the first synchronisation after the call left (the GUI thread waits from the end of the
        // polish through the synchronisation; a frame given up before its synchronisation is not
        // the picture's).
        QList<ShownReadOut> atPicture;
        bool taken = false;
        std::atomic<bool> synchronised = false;
        const QMetaObject::Connection polished = QObject::connect(
            window, &QQuickWindow::afterAnimating, window,
            [&] {
                if (!synchronised) {
                    atPicture = readOutsNow(workspace);
                    taken = true;
                }
            },
            Qt::DirectConnection);
        const QMetaObject::Connection synchronising = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [&] { synchronised = true; }, Qt::DirectConnection);
        const bool saved = plugin->reportManager()->saveAsImage(file);
        QObject::disconnect(polished);
        QObject::disconnect(synchronising);
        ASSERT_TRUE(saved);
        ASSERT_TRUE(synchronised && taken) << "the picture was taken with no frame of the window";
        const QImage picture(file);
        EXPECT_EQ(picture.size(), QSize(qRound(workspace->width()), qRound(workspace->height())) *
                                      window->effectiveDevicePixelRatio());
        for (const ShownReadOut& shown : atPicture) {
            const QRect inPicture = shown.inArea.toAlignedRect().intersected(picture.rect());
            ASSERT_FALSE(inPicture.isEmpty());
            const QString which = QStringLiteral(" (%1 \"%2\" at %3,%4 %5x%6 in the window's frame of the picture)")
                                      .arg(shown.name, shown.text)
                                      .arg(shown.inWindow.x()).arg(shown.inWindow.y())
                                      .arg(shown.inWindow.width()).arg(shown.inWindow.height());
            EXPECT_GT(colours(picture, inPicture), 1) << "a read-out missing from the picture" << which.toStdString();
        }
        // The read-outs the window shows now, each drawn where it stands.
        const QImage shownImage = window->grabWindow();
        for (QQuickItem* label : readOutLabels()) {
            const QRect inWindow = sceneRect(label).toAlignedRect().intersected(shownImage.rect());
            const QString which = QStringLiteral(" (%1 \"%2\" at %3,%4 %5x%6)")
                                      .arg(label->objectName(), textOf(label)->property("text").toString())
                                      .arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height());
            EXPECT_GT(colours(shownImage, inWindow), 1) << "a read-out missing from the window" << which.toStdString();
        }
    }

    // Whether each diagram with a rectangular chart shows its axis labels (the reference label and
    // one X label at least), or the note that says it is too small for them.
    bool axesLabelled(QString* why) const
    {
        const QList<QQuickItem*> views = items("diagramView");
        for (int i = 0; i < views.size(); ++i) {
            QQuickItem* view = views[i];
            if (!view->property("activeXYTrace").value<QObject*>())
                continue;
            // Too small for axes: the note says so, whole, below the chart (nothing of the chart
            // is drawn over it).
            if (QQuickItem* note = items("axesLeftOutNote", view).value(0)) {
                QQuickItem* plotter = dud::test::findVisibleItem(view, QStringLiteral("plotter"));
                if (note->property("truncated").toBool() ||
                    note->property("contentWidth").toDouble() > note->width() + 0.5) {
                    *why = QStringLiteral("the note of diagram %1 is cut").arg(i);
                    return false;
                }
                if (!plotter || textRect(note).intersects(sceneRect(plotter))) {
                    *why = QStringLiteral("the note of diagram %1 lies over its chart").arg(i);
                    return false;
                }
                for (QQuickItem* glyph : items("markerGlyph", view)) {
                    // The glyph as drawn: within its overlay where that clips it.
                    QQuickItem* overlay = enclosing(glyph, "markerView");
                    const QRectF drawn = overlay && overlay->clip() ? sceneRect(glyph).intersected(sceneRect(overlay))
                                                                     : sceneRect(glyph);
                    if (textRect(note).intersects(drawn)) {
                        *why = QStringLiteral("a marker glyph of diagram %1 lies over its note").arg(i);
                        return false;
                    }
                }
                continue;
            }
            const QList<QQuickItem*> reference = items("yReferenceLabel", view);
            QQuickItem* xAxis = dud::test::findVisibleItem(view, QStringLiteral("diagramXAxis"));
            int xLabels = 0;
            for (QQuickItem* label : xAxis ? xAxis->childItems() : QList<QQuickItem*>{})
                if (label->isVisible() && !label->property("text").toString().isEmpty())
                    ++xLabels;
            if (reference.size() != 1 || xLabels == 0 || reference.first()->property("text").toString().isEmpty()) {
                *why = QStringLiteral("diagram %1 (%2 x %3) shows %4 reference labels and %5 X labels")
                           .arg(i).arg(view->width()).arg(view->height()).arg(reference.size()).arg(xLabels);
                return false;
            }
            // The labels lie inside the diagram, one apart from another.
            const QRectF bounds = sceneRect(view).adjusted(-0.5, -0.5, 0.5, 0.5);
            QList<QQuickItem*> yLabels = items("yLabel", view) + reference;
            for (QQuickItem* label : yLabels) {
                if (!bounds.contains(sceneRect(label))) {
                    *why = QStringLiteral("a Y label of diagram %1 is cut: ").arg(i) + label->property("text").toString();
                    return false;
                }
                for (QQuickItem* other : yLabels)
                    if (other != label && sceneRect(other).intersects(sceneRect(label))) {
                        *why = QStringLiteral("Y labels of diagram %1 overlap").arg(i);
                        return false;
                    }
            }
        }
        return true;
    }

    // A round format, and the values of a marker's read-out in it.
    struct Round
    {
        trace::TraceFormat format;
        const char* name;
        int values;
    };
    // A layout, and the size of the window that holds every marker's read-outs in it: the usual
    // 1280 x 800, or larger where that one leaves too little room beside the circle.
    struct Sized
    {
        Layout layout;
        QSize holding;
    };
    static QSize usualSize() { return {1280, 800}; }
    static QSize largeSize() { return {1920, 1080}; }
    // The trace's free read-out list in the window, or null.
    QQuickItem* listOf(TraceView* of) const
    {
        for (QQuickItem* list : items("freeMarkerList"))
            if (list->property("trace").value<QObject*>() == of)
                return list;
        return nullptr;
    }
    // The chart that draws the trace: that of its marker glyphs' view, which every trace has (a
    // read-out list only a trace with markers).
    QQuickItem* chartOf(TraceView* of) const
    {
        for (QQuickItem* view : items("markerView"))
            if (view->property("trace").value<QObject*>() == of)
                return enclosing(view, "diagramChart");
        return nullptr;
    }
    // Every shown marker of the trace's list shows the values of the trace's format (those of its
    // format before come no more).
    bool formatShownIn(TraceView* of, int values) const
    {
        const QList<QQuickItem*> lists = listsOf(of, listOf(of));
        return !lists.isEmpty() && std::all_of(lists.begin(), lists.end(), [&](QQuickItem* list) {
            return items("responseLabel", list).size() == list->property("shownRows").toInt() * values;
        });
    }
    // Each of its shown markers' values stand after the marker's number.
    bool numberedIn(TraceView* of) const
    {
        const QList<QQuickItem*> lists = listsOf(of, listOf(of));
        return !lists.isEmpty() && std::all_of(lists.begin(), lists.end(), [&](QQuickItem* list) {
            return items("markerNumber", list).size() == list->property("shownRows").toInt();
        });
    }
    void roundAloneUpToEightByEight(const Round& round);

    // Whether the read-out lists in the chart stand apart: no list that shows a marker's row meets
    // another (of its trace or another one), in its box or in any of its fields.
    bool listsApart(QQuickItem* chart, QString* why) const
    {
        QList<QQuickItem*> lists;
        for (const char* name : {"freeMarkerList", "continuedMarkerList", "alignedMarkerList",
                                 "setAsideMarkerList", "activeNumbers"})
            for (QQuickItem* list : items(name, chart))
                if (list->property("shownRows").toInt() > 0)
                    lists << list;
        const auto nameOf = [](QQuickItem* list) {
            auto* of = list->property("trace").value<QObject*>();
            const QRectF at = sceneRect(list);
            return QStringLiteral("%1 of %2 at %3,%4 %5x%6")
                .arg(list->objectName(), of ? of->property("name").toString() : QString())
                .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        };
        for (qsizetype i = 0; i < lists.size(); ++i)
            for (qsizetype j = i + 1; j < lists.size(); ++j) {
                if (lists[i]->isAncestorOf(lists[j]) || lists[j]->isAncestorOf(lists[i]))
                    continue;
                if (sceneRect(lists[i]).intersects(sceneRect(lists[j]))) {
                    *why = nameOf(lists[i]) + QStringLiteral(" and ") + nameOf(lists[j]) + QStringLiteral(" overlap");
                    return false;
                }
                const auto fieldsOf = [&](QQuickItem* list) {
                    return items("responseLabel", list) + items("abscissaInput", list) + items("markerNumber", list);
                };
                for (QQuickItem* one : fieldsOf(lists[i]))
                    for (QQuickItem* other : fieldsOf(lists[j]))
                        if (textRect(one).intersects(textRect(other))) {
                            *why = QStringLiteral("\"%1\" of %2 lies over \"%3\" of %4")
                                       .arg(textOf(one)->property("text").toString(), nameOf(lists[i]),
                                            textOf(other)->property("text").toString(), nameOf(lists[j]));
                            return false;
                        }
            }
        return true;
    }
    // Whether every diagram's trace table shows its rows whole: each row in sight lies wholly
    // within the height of the table's rows, at least one where the diagram has traces.
    bool tableRowsWhole(QString* why) const
    {
        for (QQuickItem* rows : items("traceRows")) {
            const QRectF shown = sceneRect(rows);
            int whole = 0;
            for (QQuickItem* row : items("traceRow", rows)) {
                const QRectF at = sceneRect(row);
                if (!at.intersected(shown).isValid() || at.intersected(shown).height() < 0.5)
                    continue;
                // A row wider than the table scrolls sideways: its height is what shows whole.
                if (at.top() < shown.top() - 0.5 || at.bottom() > shown.bottom() + 0.5) {
                    *why = QStringLiteral("a trace table row at %1 %2 high shows %3 of it in %4 at %5")
                               .arg(at.y()).arg(at.height()).arg(at.intersected(shown).height())
                               .arg(shown.height()).arg(shown.y());
                    return false;
                }
                ++whole;
            }
            if (whole == 0 && rows->property("count").toInt() > 0 && shown.height() > 0) {
                *why = QStringLiteral("a trace table %1 high shows no whole row").arg(shown.height());
                return false;
            }
        }
        return true;
    }
    // The texts of a trace table's cells in sight, with the items that draw them, measured against
    // their cells and against what the table can bring into view: each text shows whole within its
    // cell, every cell fits the table's width, the header's titles stand whole over their columns,
    // and the columns end within what the table scrolls to.
    bool tableCellsWhole(QQuickItem* table, QSet<QString>* seen, QString* why) const
    {
        QQuickItem* rows = items("traceRows", table).value(0);
        QQuickItem* header = items("traceTableHeader", table).value(0);
        if (!rows || !header) {
            *why = QStringLiteral("a trace table without its rows or header");
            return false;
        }
        const QRectF shown = sceneRect(rows);
        const double contentWidth = widthOf(rows);
        const QList<QQuickItem*> titles = titlesOf(header);
        for (QQuickItem* title : titles)
            if (title->property("truncated").toBool() || title->property("contentWidth").toDouble() > title->width() + 0.5) {
                *why = QStringLiteral("the title \"%1\" is cut").arg(title->property("text").toString());
                return false;
            }
        for (QQuickItem* row : items("traceRow", rows)) {
            const QRectF at = sceneRect(row);
            if (at.intersected(shown).height() < at.height() - 0.5)
                continue;
            QQuickItem* cellRow = row->childItems().value(row->childItems().size() - 1);
            const QList<QQuickItem*> cells = cellRow ? cellRow->childItems() : QList<QQuickItem*>{};
            if (cells.size() != 8 || titles.size() != 8) {
                *why = QStringLiteral("a trace table row of %1 cells under %2 titles").arg(cells.size()).arg(titles.size());
                return false;
            }
            for (qsizetype i = 0; i < cells.size(); ++i) {
                const QRectF cell = sceneRect(cells[i]);
                const QRectF title = sceneRect(titles[i]->parentItem());
                if (std::abs(cell.left() - title.left()) > 0.5 || std::abs(cell.width() - title.width()) > 0.5) {
                    *why = QStringLiteral("column %1 at %2, %3 wide, under its title at %4, %5 wide")
                               .arg(i).arg(cell.left()).arg(cell.width()).arg(title.left()).arg(title.width());
                    return false;
                }
                if (cell.width() > shown.width() + 0.5 && i != cells.size() - 1) {
                    *why = QStringLiteral("column %1 is %2 wide in a table %3 wide").arg(i).arg(cell.width()).arg(shown.width());
                    return false;
                }
                const double right = cells[i]->mapToItem(rows->property("contentItem").value<QQuickItem*>(),
                                                        QPointF(cells[i]->width(), 0)).x();
                if (right > contentWidth + 0.5) {
                    *why = QStringLiteral("column %1 ends at %2, beyond the table's %3").arg(i).arg(right).arg(contentWidth);
                    return false;
                }
            }
            for (const CellText& text : cellTexts(row)) {
                QQuickItem* cell = nullptr;
                for (QQuickItem* each : cells)
                    if (each->isAncestorOf(text.drawn))
                        cell = each;
                const QRectF drawn = text.drawn->mapRectToScene(QRectF(0, 0, text.width, text.drawn->height()));
                if (text.cut || text.width > text.drawn->width() + 0.5 || !cell ||
                    !sceneRect(cell).adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(drawn.left(), sceneRect(cell).top(), drawn.width(), 1))) {
                    *why = QStringLiteral("\"%1\" is cut: %2 of %3 pixels in its box, %4 wide in its cell %5 wide")
                               .arg(text.text).arg(text.drawn->width()).arg(text.width).arg(drawn.width())
                               .arg(cell ? cell->width() : 0.0);
                    return false;
                }
                seen->insert(text.text);
            }
        }
        return true;
    }
    // How far a trace table's rows reach sideways: their content's width (a negative one: the rows'
    // own width).
    static double widthOf(QQuickItem* rows)
    {
        const double content = rows->property("contentWidth").toDouble();
        return content < 0 ? rows->width() : content;
    }
    // The titles of a trace table's header, in the order of its columns.
    static QList<QQuickItem*> titlesOf(QQuickItem* header)
    {
        QList<QQuickItem*> titles;
        for (QQuickItem* column : header->childItems())
            if (!column->inherits("QQuickRepeater") && !column->childItems().isEmpty())
                titles << column->childItems().first();
        return titles;
    }
    // A text of a trace table's row: the item that draws it, its text, how wide that is, and whether
    // the item shows it shortened.
    struct CellText
    {
        QQuickItem* drawn;
        QString text;
        double width;
        bool cut;
    };
    QList<CellText> cellTexts(QQuickItem* row) const
    {
        QList<CellText> texts;
        const auto add = [&](QQuickItem* drawn) {
            if (drawn)
                texts.push_back({drawn, drawn->property("text").toString(), drawn->property("contentWidth").toDouble(),
                                 drawn->property("truncated").toBool()});
        };
        for (const char* name : {"traceName", "traceMeasurement"})
            for (QQuickItem* label : items(name, row))
                add(label);
        for (QQuickItem* box : items("traceFormat", row))
            add(box->property("contentItem").value<QQuickItem*>());
        for (const char* name : {"traceScaleInput", "traceReferenceInput", "tracePositionInput"})
            for (QQuickItem* box : items(name, row))
                add(textInputIn(box));
        return texts;
    }
    static QQuickItem* textInputIn(QQuickItem* at)
    {
        if (at->inherits("QQuickTextInput"))
            return at;
        for (QQuickItem* child : at->childItems())
            if (QQuickItem* found = textInputIn(child))
                return found;
        return nullptr;
    }
    // The wheel turned with Shift held over the item, a notch a step.
    void shiftWheel(QQuickItem* over, int delta)
    {
        const QPoint at = centreOf(over);
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ShiftModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        ASSERT_TRUE(nextFrame());
    }
    // The formats of three traces sharing one diagram: the first one's and the others'; the most
    // diagrams in the window at 1280 x 800 at which every marker's read-outs show; and how many of
    // the six markers' read-outs show at 8 x 8 in a 1920 x 1080 window, wherever the lists are
    // stored.
    struct Shared
    {
        trace::TraceFormat first;
        trace::TraceFormat others;
        const char* name;
        int everyMarkerUpTo;
        // How many markers' read-outs of the six show at least at 4 x 4 and 8 x 8 in the usual window
        // and at 8 x 8 in the large one.
        int shownAtFourByFour;
        int shownAtEightByEight;
        int shownAtLargeEightByEight;
        // The windows that hold every marker's read-outs at 4 x 4 and at 8 x 8, whole and clear of
        // the glyphs (the usual one where that holds them already).
        QSize holdingFourByFour;
        QSize holdingEightByEight;
    };
    void severalTracesUpToEightByEight(const Shared& formats);
    // A layout of many diagrams in a window of that size, its name, and whether a side menu stands
    // beside the diagrams.
    struct Sided
    {
        int diagrams;
        QSize size;
        const char* name;
        bool besideMenu = true;
    };
    void listsAtEveryDecimalPlace(const Sided& each, int count);
};

// Diagrams that go (fewer diagrams, a channel removed, the preset, also before the views of channels
// just added were built) take their trace lists and charts with them: out of the window at once where
// the channel stays, and every one destroyed in the turns that follow, none kept.
TEST_F(DiagramLayoutsOfMainWindow, ContentOfDiagramsThatGoIsDestroyed)
{
    ChannelController* channels = plugin->channelController();
    auto* disposal =
        plugin->engine()->singletonInstance<ItemDisposal*>(qmlTypeId("dud.core", 1, 0, "ItemDisposal"));
    ASSERT_NE(disposal, nullptr);
    struct Case
    {
        const char* name;
        int channels;
        std::function<void()> change;
        // The diagrams left.
        int left;
        // The change takes the contents out of the window before it returns.
        bool atOnce;
    };
    const Case cases[] = {
        {"back to one diagram", 1, [&] { channel()->diagramController()->allocateDiagrams(1); }, 1, true},
        {"one of two channels removed", 2, [&] { channels->resizeChannels(1); }, 16, false},
        {"preset", 2, [&] { plugin->applicationState()->preset(); }, 1, false},
        // (The new channels' views wait for their turns when the preset takes the channels away.)
        {"preset right after two channels were added", 1,
         [&] {
             channels->resizeChannels(3);
             plugin->applicationState()->preset();
         },
         1, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        channels->resizeChannels(each.channels);
        for (Channel* split : *channels->channels())
            split->diagramController()->allocateDiagrams(16);
        ASSERT_TRUE(waitFor([&] { return shown(16 * each.channels); }, 120000))
            << items("diagramFrame").size();
        QList<QPointer<QQuickItem>> before;
        for (QQuickItem* content : items("diagramContent"))
            before << content;
        ASSERT_EQ(before.size(), 16 * each.channels);

        each.change();
        if (each.atOnce) {
            EXPECT_EQ(items("diagramContent").size(), each.left);
        }
        // What the program's event loop does between its events: the objects left for deletion go.
        const auto shownAfterDeletions = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return shown(each.left);
        };
        ASSERT_TRUE(waitFor(shownAfterDeletions, 60000)) << items("diagramFrame").size() << " frames, "
                                                         << items("channelFrame").size() << " channel frames";
        const auto kept = [&] {
            const QList<QQuickItem*> shownNow = items("diagramContent");
            return std::count_if(before.begin(), before.end(), [&](const QPointer<QQuickItem>& content) {
                return content && !shownNow.contains(content);
            });
        };
        EXPECT_TRUE(waitFor([&] { return kept() == 0 && disposal->waiting() == 0; }, 60000))
            << kept() << " contents kept, " << disposal->waiting() << " waiting";
    }
}

// Going back to one diagram from 64 leaves the window holding what it holds when the same traces
// came to one diagram directly, and going back to one trace what a fresh window holds: every view of
// the diagrams that went and of the traces that left is destroyed, none kept, no list, binding or
// connection of them left behind.
TEST_F(DiagramLayoutsOfMainWindow, GoingBackFromManyDiagramsLeavesWhatTheSameSetUpHolds)
{
    auto* disposal =
        plugin->engine()->singletonInstance<ItemDisposal*>(qmlTypeId("dud.core", 1, 0, "ItemDisposal"));
    ASSERT_NE(disposal, nullptr);
    DiagramController* diagrams = channel()->diagramController();
    TraceController* traces = channel()->traceController();
    ASSERT_EQ(traces->traces()->size(), 1);
    // The window's objects by class: its items and every object they own, but for the animations
    // a caret's movement made (the carets of the traces moved into the large diagram were animated
    // there from their small one's places; they go with their carets).
    QHash<QString, int> classes;
    const auto objects = [&] {
        int count = 0;
        QSet<QObject*> seen;
        classes.clear();
        const std::function<void(QObject*)> walk = [&](QObject* object) {
            if (seen.contains(object))
                return;
            seen.insert(object);
            const QString name =
                QString::fromLatin1(object->metaObject()->className()).section(QLatin1String("_QML"), 0, 0);
            if (!name.endsWith(QLatin1String("Animation"))) {
                ++count;
                ++classes[name];
            }
            for (QObject* child : object->children())
                walk(child);
            if (auto* at = qobject_cast<QQuickItem*>(object))
                for (QQuickItem* child : at->childItems())
                    walk(child);
        };
        walk(window->contentItem());
        return count;
    };
    // Waits until `count` diagrams show, nothing waits for its destruction and the count of objects
    // holds over two looks in a row (the objects left for deletion gone, as between the program's
    // events); that count, or -1 when it never came to rest.
    const auto atRest = [&](int count) {
        int last = -1;
        int now = -2;
        const bool rest = waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (!shown(count) || disposal->waiting() != 0)
                    return false;
                last = std::exchange(now, objects());
                return now == last;
            },
            120000);
        return rest ? now : -1;
    };
    // What one count holds more or less than another, by class.
    const auto differences = [](const QHash<QString, int>& now, const QHash<QString, int>& before) {
        QStringList found;
        for (auto it = now.begin(); it != now.end(); ++it)
            if (it.value() != before.value(it.key()))
                found << QStringLiteral("%1 %2").arg(it.value() - before.value(it.key())).arg(it.key());
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!now.contains(it.key()))
                found << QStringLiteral("%1 %2").arg(-it.value()).arg(it.key());
        return found.join(QStringLiteral(", ")).toStdString();
    };
    const int fresh = atRest(1);
    ASSERT_GT(fresh, 0);
    const QHash<QString, int> freshClasses = classes;

    // 64 traces in one diagram, made there.
    traces->addTraces(63);
    const int many = atRest(1);
    ASSERT_GT(many, fresh);
    const QHash<QString, int> manyClasses = classes;
    traces->removeTraces(1, 63);
    EXPECT_EQ(atRest(1), fresh) << "the views of the traces that left stay: " << differences(classes, freshClasses);

    // The same 64 traces, each of 63 in a diagram of its own, then all back in one.
    diagrams->allocateDiagrams(DiagramController::maxDiagrams);
    ASSERT_EQ(traces->traces()->size(), 64);
    ASSERT_GT(atRest(DiagramController::maxDiagrams), 0);
    diagrams->allocateDiagrams(1);
    ASSERT_EQ(diagrams->diagrams()->size(), 1);
    EXPECT_EQ(atRest(1), many) << "the views of the diagrams that went stay: " << differences(classes, manyClasses);
    traces->removeTraces(1, 63);
    EXPECT_EQ(atRest(1), fresh) << "the views of the traces that left stay: " << differences(classes, freshClasses);
}

// Every cell of the trace tables above the diagrams shows its text whole, from one diagram to
// 8 x 8 and beside an open side menu: each column as wide as its content needs; where a diagram is
// narrower than its table's columns, the wheel with Shift scrolls the rows and the header sideways
// together, to the last column, and back.
TEST_F(DiagramLayoutsOfMainWindow, TraceTableCellsShowTheirTextWholeUpToEightByEight)
{
    TraceController* traces = channel()->traceController();
    traces->addTraces(2);
    ASSERT_EQ(traces->traces()->size(), 3);
    QList<TraceView*> views;
    for (TraceView* view : *traces->traces())
        views << view;
    const trace::TraceFormat formats[] = {trace::TraceFormat::LogMag, trace::TraceFormat::PolarReIm,
                                          trace::TraceFormat::SmithReIm};
    for (int i = 0; i < 3; ++i) {
        views[i]->requestSetFormat(formats[i]);
        ASSERT_TRUE(waitFor([&] { return views[i]->format() == formats[i]; }));
    }
    // A name the user gave, longer than its column's usual width.
    views[2]->setName(QStringLiteral("Return loss P1"));
    const QStringList wanted = {QStringLiteral("Log Mag"), QStringLiteral("Polar(Re/Im)"),
                                QStringLiteral("Smith(Re/Im)"), QStringLiteral("Return loss P1")};
    QSet<QString> seen;
    // Every table whole; where one is narrower than its columns, its last column scrolled to. At
    // 8 x 8 a diagram may be too low for its table.
    const auto check = [&](const char* name, bool tablesShown) {
        SCOPED_TRACE(name);
        QString why;
        EXPECT_TRUE(waitFor([&] { return tableRowsWhole(&why); })) << why.toStdString();
        const QList<QQuickItem*> tables = items("traceTableView");
        ASSERT_TRUE(!tablesShown || !tables.isEmpty());
        for (QQuickItem* table : tables) {
            ASSERT_TRUE(dud::core::testing::standsStill(table));
            EXPECT_TRUE(waitFor([&] { return tableCellsWhole(table, &seen, &why); })) << why.toStdString();
            QQuickItem* rows = items("traceRows", table).value(0);
            ASSERT_NE(rows, nullptr);
            const double room = rows->width();
            const double content = widthOf(rows);
            if (content <= room + 0.5)
                continue;
            const double downTo = rows->property("contentY").toDouble();
            for (int step = 0; step < 40 && rows->property("contentX").toDouble() < content - room - 0.5; ++step)
                ASSERT_NO_FATAL_FAILURE(shiftWheel(rows, -120));
            EXPECT_NEAR(rows->property("contentX").toDouble(), content - room, 0.5);
            EXPECT_EQ(rows->property("contentY").toDouble(), downTo) << "the wheel with Shift scrolled the rows";
            // The last column in sight, under its title, both whole.
            QQuickItem* row = items("traceRow", rows).value(0);
            ASSERT_NE(row, nullptr);
            QQuickItem* last = row->childItems().last()->childItems().last();
            QQuickItem* title = titlesOf(items("traceTableHeader", table).value(0)).last();
            const QRectF view = sceneRect(rows).adjusted(-0.5, -0.5, 0.5, 0.5);
            EXPECT_TRUE(view.left() <= sceneRect(last).left() && sceneRect(last).right() <= view.right())
                << "the last column at " << sceneRect(last).left() << " in the table from " << view.left() << " to "
                << view.right();
            EXPECT_NEAR(sceneRect(title->parentItem()).left(), sceneRect(last).left(), 0.5);
            EXPECT_TRUE(waitFor([&] { return tableCellsWhole(table, &seen, &why); })) << why.toStdString();
            for (int step = 0; step < 40 && rows->property("contentX").toDouble() > 0.5; ++step)
                ASSERT_NO_FATAL_FAILURE(shiftWheel(rows, 120));
            EXPECT_NEAR(rows->property("contentX").toDouble(), 0, 0.5);
        }
        screenshot(qPrintable(QStringLiteral("trace-table-%1").arg(QLatin1String(name))));
    };
    for (const Layout& each : {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
                               Layout{16, layout::LayoutType::Grid4x4, "4x4"}, Layout{64, layout::LayoutType::Auto, "8x8"}}) {
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        check(each.name, each.count < 64);
        if (each.count != 4)
            continue;
        // Beside the Display menu, the diagrams narrower.
        QQuickItem* entry = displayMenuEntry();
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(dud::test::clickItem(window, entry));
        ASSERT_TRUE(waitFor([&] { return item("displayMenu") != nullptr; }));
        check("2x2 beside the Display menu", true);
        ASSERT_TRUE(dud::test::clickItem(window, entry));
        ASSERT_TRUE(waitFor([&] { return item("displayMenu") == nullptr; }));
    }
    for (const QString& text : wanted)
        EXPECT_TRUE(seen.contains(text)) << text.toStdString() << " never showed in a table";
}

// A diagram's trace table shows above its chart wherever the diagram holds both: the chart's
// least height and, above it, the table's header and one whole row; there it shows its rows whole.
// A lower diagram shows its chart alone, as the 8 x 8 diagrams do even in a 1920 x 1080 window
// (each about 116 pixels high). Double-clicked there, the diagram's active trace alone fills the
// channel, its table shown with its row; double-clicked again, the 64 diagrams come back.
TEST_F(DiagramLayoutsOfMainWindow, ATraceTableShowsWhereItsDiagramHoldsItBesideItsChart)
{
    TraceController* traces = channel()->traceController();
    traces->addTraces(2);
    ASSERT_EQ(traces->traces()->size(), 3);
    ASSERT_TRUE(resizeWindow(largeSize()));
    QQuickItem* area = item("diagramsArea");
    ASSERT_NE(area, nullptr);
    const double chartHeight = area->property("chartViewHeight").toDouble();
    ASSERT_GT(chartHeight, 0);

    // The frames of the diagrams that show traces, with the number of traces each shows.
    const auto framesWithTraces = [&] {
        QList<QPair<QQuickItem*, int>> found;
        for (QQuickItem* frame : items("diagramFrame")) {
            auto* diagram = frame->property("diagram").value<QObject*>();
            auto* shown = diagram ? diagram->property("displayedTraces").value<QAbstractItemModel*>() : nullptr;
            const int count = shown ? shown->rowCount() : 0;
            if (count > 0)
                found.push_back({frame, count});
        }
        return found;
    };
    // Whether each diagram with traces shows its table where it holds it and its chart alone
    // elsewhere; the reason when not. `tableShown` counts the diagrams that show their table.
    double lowest = 0; // the least height that holds the chart and a table's header and row
    const auto eachAsItHolds = [&](int* tableShown, double* height, QString* why) {
        *tableShown = 0;
        for (const auto& [frame, count] : framesWithTraces()) {
            QQuickItem* content = dud::test::findVisibleItem(frame, QStringLiteral("diagramContent"));
            QQuickItem* chart = dud::test::findVisibleItem(frame, QStringLiteral("diagramChart"));
            if (!content || !chart) {
                *why = QStringLiteral("a diagram without its chart");
                return false;
            }
            *height = content->height();
            QQuickItem* table = dud::test::findVisibleItem(frame, QStringLiteral("traceTableView"));
            QQuickItem* view = enclosing(chart, "diagramView");
            const QRectF drawn = sceneRect(view ? view : chart);
            if (!table) {
                if (lowest > 0 && content->height() >= lowest) {
                    *why = QStringLiteral("a diagram %1 high, which holds %2, shows no table")
                               .arg(content->height()).arg(lowest);
                    return false;
                }
                // The chart takes the whole diagram.
                if (view && std::abs(drawn.height() - content->height()) > 1) {
                    *why = QStringLiteral("a diagram %1 high without its table draws its chart %2 high")
                               .arg(content->height()).arg(drawn.height());
                    return false;
                }
                continue;
            }
            ++*tableShown;
            QQuickItem* header = items("traceTableHeader", table).value(0);
            QQuickItem* rows = items("traceRows", table).value(0);
            if (!header || !rows) {
                *why = QStringLiteral("a trace table without its header or rows");
                return false;
            }
            const QRectF shownRows = sceneRect(rows);
            int whole = 0;
            for (QQuickItem* row : items("traceRow", rows)) {
                const QRectF at = sceneRect(row);
                if (at.intersected(shownRows).height() < 0.5)
                    continue;
                if (at.top() < shownRows.top() - 0.5 || at.bottom() > shownRows.bottom() + 0.5) {
                    *why = QStringLiteral("a row %1 high shows %2 of it").arg(at.height()).arg(at.intersected(shownRows).height());
                    return false;
                }
                if (!items("traceName", row).value(0) ||
                    items("traceName", row).value(0)->property("text").toString().isEmpty()) {
                    *why = QStringLiteral("a row without its trace's name");
                    return false;
                }
                ++whole;
            }
            const double rowsWanted = std::min(count, int(shownRows.height() / table->property("lowestRowHeight").toDouble()));
            if (whole < 1 || whole < rowsWanted) {
                *why = QStringLiteral("%1 whole rows of %2 traces in rows %3 high").arg(whole).arg(count).arg(shownRows.height());
                return false;
            }
            if (sceneRect(chart).top() < sceneRect(table).bottom() - 0.5 || drawn.height() < chartHeight - 0.5) {
                *why = QStringLiteral("the chart, %1 high, under a table %2 high").arg(drawn.height()).arg(table->height());
                return false;
            }
            const double least = chartHeight + header->height() + table->property("lowestRowHeight").toDouble();
            lowest = lowest > 0 ? std::min(lowest, least) : least;
        }
        return true;
    };

    for (const Layout& each : {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
                               Layout{16, layout::LayoutType::Grid4x4, "4x4"}, Layout{64, layout::LayoutType::Auto, "8x8"}}) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_FALSE(framesWithTraces().isEmpty());
        int tables = 0;
        double height = 0;
        QString why;
        EXPECT_TRUE(waitFor([&] { return eachAsItHolds(&tables, &height, &why); })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("trace-table-at-1920x1080-%1").arg(QLatin1String(each.name))));
        if (each.count < 64) {
            EXPECT_GT(tables, 0) << "no table in diagrams " << height << " high";
            continue;
        }
        // 8 x 8: too low for a table beside the chart.
        ASSERT_GT(lowest, 0);
        EXPECT_EQ(tables, 0);
        EXPECT_LT(height, lowest) << "a diagram " << height << " high holds the chart and a table's row";
    }

    // The diagram of the three traces double-clicked: its active trace fills the channel, with
    // its table.
    QQuickItem* frame = nullptr;
    for (const auto& [at, count] : framesWithTraces())
        if (count == 3)
            frame = at;
    ASSERT_NE(frame, nullptr);
    QQuickItem* plot = dud::test::findVisibleItem(frame, QStringLiteral("diagramChart"));
    ASSERT_NE(plot, nullptr);
    // (Clicked in the chart's upper part, clear of the traces and of the reference line.)
    const auto doubleClick = [&](QQuickItem* on) {
        QTest::mouseDClick(window, Qt::LeftButton, {}, on->mapToScene(QPointF(on->width() * 0.8, on->height() * 0.15)).toPoint());
    };
    doubleClick(plot);
    ASSERT_TRUE(waitFor([&] { return items("diagramFrame").size() == 1; }, 60000)) << items("diagramFrame").size();
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] { return (table = item("traceTableView")) != nullptr; }));
    QQuickItem* name = nullptr;
    EXPECT_TRUE(waitFor([&] {
        name = items("traceName", table).value(0);
        return name && name->property("text").toString() == traces->activeTrace()->name();
    })) << (name ? name->property("text").toString().toStdString() : "no name");
    int tables = 0;
    double height = 0;
    QString why;
    EXPECT_TRUE(waitFor([&] { return eachAsItHolds(&tables, &height, &why) && tables == 1; })) << why.toStdString();
    screenshot("trace-table-at-1920x1080-8x8-maximized");

    // Double-clicked again: back to the 64 diagrams, their charts alone.
    plot = item("diagramChart");
    ASSERT_NE(plot, nullptr);
    doubleClick(plot);
    ASSERT_TRUE(waitFor([&] { return shown(64); }, 120000)) << items("diagramFrame").size();
    EXPECT_TRUE(waitFor([&] { return eachAsItHolds(&tables, &height, &why) && tables == 0; })) << why.toStdString();
    ASSERT_TRUE(resizeWindow(usualSize()));
}

TEST_F(DiagramLayoutsOfMainWindow, ReadOutsCaptionsAndAxisLabelsStayReadableUpToEightByEight)
{
    DiagramController* diagrams = channel()->diagramController();
    TraceView* first = trace();
    // Two markers, the second one's glyph at the top of the chart, where the list starts.
    ASSERT_NO_FATAL_FAILURE(markAndTest(first));
    // Both markers stand at 4.5 GHz, in the middle of the sweep. Up to 4 x 4 a room clear of their
    // glyphs holds every marker's read-outs. At 8 x 8 in the usual window none holds one: the chart
    // is 67 px wide, the glyphs (an 18 px icon with its number beside, 28 px, and 3 px apart) leave
    // 22 px left and 12 px right of them (17 px with the diagram's margin) across its height, and a
    // marker's number with its value takes 66 px, its number over its value 53 px (the value in the
    // smaller type): the room left of them is 31 px short of that; a column right of the chart
    // (53 px with its gaps, 61 px) would leave the chart 6 px, less than the third of the width
    // (22 px) it keeps and than its X axis label (27 px). The read-outs then keep their place over
    // the glyphs, drawn over them on their backing. In the windows that hold them (1920 x 1080,
    // where the chart narrows for a column of the read-outs right of it, and 2560 x 1440) they keep
    // clear of the glyphs at 8 x 8 as well.
    const QSize holding(2560, 1440);
    QSize size = usualSize();
    const auto glyphsClear = [&](int count) { return count < 64 || size != usualSize(); };
    for (const Sized& sized : {Sized{{1, layout::LayoutType::Single, "1"}, usualSize()},
                               Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                               Sized{{8, layout::LayoutType::Grid2x4, "2x4"}, usualSize()},
                               Sized{{9, layout::LayoutType::Grid3x3, "3x3"}, usualSize()},
                               Sized{{12, layout::LayoutType::Grid4x3, "4x3"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-2560x1440"}, holding}}) {
        const Layout& each = sized.layout;
        SCOPED_TRACE(each.name);
        size = sized.holding;
        ASSERT_TRUE(resizeWindow(size));
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_TRUE(waitFor([&] { return shown(each.count); }, 60000));
        QString why;
        EXPECT_TRUE(waitFor([&] { return axesLabelled(&why); })) << why.toStdString();
        EXPECT_TRUE(waitFor([&] {
            return readOutsPlacedWell(first, &why, false, true, "freeMarkerList", 1, glyphsClear(each.count));
        })) << why.toStdString();
        // The trace tables above the charts show whole rows.
        EXPECT_TRUE(waitFor([&] { return tableRowsWhole(&why); })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("layout-%1").arg(QLatin1String(each.name))));
        // The list stored where the marker's glyph stands: the read-outs move clear of the glyph,
        // whole.
        QQuickItem* glyph = nullptr;
        for (QQuickItem* view : items("markerView"))
            if (view->property("markers").value<QObject*>() == first->markers())
                glyph = items("markerGlyph", view).value(0);
        ASSERT_NE(glyph, nullptr);
        QQuickItem* glyphChart = enclosing(glyph, "diagramChart");
        const QPointF glyphAt = glyphChart->mapFromScene(sceneRect(glyph).topLeft());
        QObject* placement = first->property("viewProperties").value<QObject*>();
        placement->setProperty("markerListPositionX", std::max(0.0, glyphAt.x() - 10));
        placement->setProperty("markerListPositionY", std::max(0.0, glyphAt.y()));
        EXPECT_TRUE(waitFor([&] {
            QQuickItem* list = nullptr;
            for (QQuickItem* at : items("freeMarkerList"))
                if (at->property("trace").value<QObject*>() == first)
                    list = at;
            return list && (!glyphsClear(each.count) || !sceneRect(list).intersects(glyphRect(glyph))) &&
                   readOutsPlacedWell(first, &why, false, true, "freeMarkerList", 1, glyphsClear(each.count));
        })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("layout-%1-over-glyph").arg(QLatin1String(each.name))));

        // The picture of the window's diagrams holds the read-outs where the window shows them.
        expectReadOutsInPicture();
        placement->setProperty("markerListPositionX", 0.0);
        placement->setProperty("markerListPositionY", 0.0);
    }
    size = usualSize();
    ASSERT_TRUE(resizeWindow(size));

    TraceController* traces = channel()->traceController();
    QString why;
    // 8 x 8 beside a side menu opened by a click: the diagrams too small for axes say so below
    // their charts; the read-outs keep whole (over the glyphs: in the chart 83 px wide they leave
    // 30 px left and 20 px right of them, narrower than a marker's number and value).
    first->requestSetFormat(trace::TraceFormat::LogMag);
    ASSERT_TRUE(waitFor([&] { return first->format() == trace::TraceFormat::LogMag; }));
    diagrams->allocateDiagrams(64);
    ASSERT_TRUE(waitFor([&] { return shown(64); }, 120000));
    QQuickItem* menuEntry = item("menuEntry0");
    ASSERT_NE(menuEntry, nullptr);
    ASSERT_TRUE(dud::test::clickItem(window, menuEntry));
    EXPECT_TRUE(waitFor([&] { return !items("axesLeftOutNote").isEmpty(); })) << "no diagram too small for axes";
    EXPECT_TRUE(waitFor([&] { return axesLabelled(&why); })) << why.toStdString();
    EXPECT_TRUE(waitFor([&] { return readOutsPlacedWell(first, &why, false, true, "freeMarkerList", 1, false); }))
        << why.toStdString();
    screenshot("layout-8x8-beside-side-menu");
    // In the window that holds them, clear of the glyphs.
    size = holding;
    ASSERT_TRUE(resizeWindow(size));
    ASSERT_TRUE(waitFor([&] { return shown(64); }, 60000));
    EXPECT_TRUE(waitFor([&] { return axesLabelled(&why); })) << why.toStdString();
    EXPECT_TRUE(waitFor([&] { return readOutsPlacedWell(first, &why, false, true); })) << "at 2560 x 1440: " << why.toStdString();
    expectReadOutsInPicture();
    screenshot("layout-8x8-beside-side-menu-at-2560x1440");
    size = usualSize();
    ASSERT_TRUE(resizeWindow(size));

    // The lists aligned in one column, at 8 x 8 and 4 x 4 beside the side menu: whole as well; at 8 x 8
    // over the glyphs (the chart 83 px wide, a column right of it for a marker's value under its
    // number, 59 px, with its gaps 67 px, would leave it 16 px, 12 px short of the third of the width
    // it keeps); at 4 x 4,
    // where the glyphs in the middle of the chart (134 px wide) leave 55 px left and 45 px right of
    // them, and a marker's number and value take 66 px, with the abscissa 104 px, the chart narrows
    // for a column of the lists right of it, clear of the glyphs.
    QObject* coupling = channel()->property("markerCoupling").value<QObject*>();
    ASSERT_NE(coupling, nullptr);
    // In the windows that hold them, clear of the glyphs: 4 x 4 at 2560 x 1440; 8 x 8 at 2560 x 1440,
    // where the chart is 194 px wide and its glyphs leave 88 px left of them, narrower than a
    // marker's number with its abscissa (104 px): each marker's number with its value alone, 66 px;
    // at 3840 x 2160, where the chart is 326 px wide, its glyphs leave 154 px either side, and the
    // number, abscissa and value on one line take 183 px: each marker's value on a line under its
    // number and abscissa, 104 px wide; and at 5120 x 2880; and at 8 x 8 at 1920 x 1080, where the
    // glyphs in the chart 114 px wide leave 46 px either side, 13 px short of a marker's value
    // (59 px) under its number: the chart narrows for a column of the lists right of it.
    coupling->setProperty("alignment", 2);
    const QSize eightByEightColumn(5120, 2880);
    for (const Sized& sized : {Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-2560x1440"}, holding},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-3840x2160"}, QSize(3840, 2160)},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-5120x2880"}, eightByEightColumn},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4-at-2560x1440"}, holding}}) {
        const Layout& each = sized.layout;
        SCOPED_TRACE(std::string("aligned ") + each.name);
        size = sized.holding;
        ASSERT_TRUE(resizeWindow(size));
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_TRUE(waitFor([&] { return shown(each.count); }, 60000));
        // Where the glyphs leave no room clear of them for the column (at 8 x 8 at 1920 x 1080 and
        // at 4 x 4 in the usual window), the chart narrows for a column of the lists right of it;
        // where they leave room clear of them, or the chart no third of its width beside such a
        // column, it keeps its width.
        const bool columnWanted = size == largeSize() || (each.count == 16 && size == usualSize());
        QQuickItem* column = nullptr;
        QQuickItem* narrowed = nullptr;
        const auto columnMade = [&] {
            column = nullptr;
            for (QQuickItem* list : items("alignedMarkerList"))
                if (list->property("trace").value<QObject*>() == first)
                    column = enclosing(list, "alignedMarkerLists");
            narrowed = column ? enclosing(column, "diagramChart") : nullptr;
            return narrowed && narrowed->property("besideGlyphsReadOutRoom").toDouble() > 0;
        };
        // (Once the glyphs show, the trace measured in the new layout, and the chart has narrowed:
        // the column stands right of it.)
        EXPECT_TRUE(waitFor([&] {
            return columnMade() == columnWanted &&
                   (!columnWanted || sceneRect(column).left() >= sceneRect(narrowed).right()) &&
                   !items("markerGlyph", narrowed).isEmpty() &&
                   readOutsPlacedWell(first, &why, false, true, "alignedMarkerList", 1,
                                      size != usualSize() || each.count == 16);
        })) << (columnMade() ? "a" : "no") << " column right of the chart: " << why.toStdString();
        ASSERT_NE(narrowed, nullptr);
        // There the chart and the column keep their places over the sweeps that follow (whose
        // noise moves the glyphs within their held boxes and changes the values' texts).
        if (columnWanted) {
            // (Once the window has come to rest, the side menu the layout was chosen in in its
            // place: two whole sweeps with the drawing area at one place and width, the column
            // right of the chart.)
            QQuickItem* area = enclosing(narrowed, "plotter");
            ASSERT_NE(area, nullptr);
            QSignalSpy settled(channel()->measurement(), &Measurement::finished);
            QRectF areaAt = sceneRect(area);
            EXPECT_TRUE(waitFor([&] {
                if (sceneRect(area) != areaAt) {
                    areaAt = sceneRect(area);
                    settled.clear();
                }
                return settled.size() >= 2 && columnMade() && sceneRect(column).left() >= sceneRect(narrowed).right();
            }, 60000)) << "no column right of the chart at rest";
            ASSERT_TRUE(nextFrame());
            const double chartWidth = narrowed->width();
            const QPointF columnAt = sceneRect(column).topLeft();
            QSignalSpy swept(channel()->measurement(), &Measurement::finished);
            for (int sweep = 1; sweep <= 3; ++sweep) {
                ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; }, 20000)) << "no sweep " << sweep;
                ASSERT_TRUE(nextFrame());
                EXPECT_EQ(narrowed->width(), chartWidth) << "after sweep " << sweep;
                EXPECT_EQ(sceneRect(column).topLeft(), columnAt) << "after sweep " << sweep;
            }
            EXPECT_TRUE(readOutsPlacedWell(first, &why, false, true, "alignedMarkerList", 1, true)) << why.toStdString();
        }
        if (size != usualSize())
            expectReadOutsInPicture();
        screenshot(qPrintable(QStringLiteral("layout-%1-aligned").arg(QLatin1String(each.name))));
    }
    size = usualSize();
    ASSERT_TRUE(resizeWindow(size));

    // Five failing traces in one small diagram: their "Limit Fail" captions stack whole, one apart
    // from another and inside the chart, the captions of the traces after those the chart holds
    // left out; the first trace's read-outs keep off them (where the captions leave no room for a
    // marker's row, none shows, none cut; beside the side menu over the glyphs, as above).
    coupling->setProperty("alignment", 0);
    diagrams->allocateDiagrams(1);
    ASSERT_TRUE(waitFor([&] { return shown(1); }, 120000));
    traces->removeTraces(1, traces->traces()->size() - 1);
    traces->addTraces(4);
    ASSERT_EQ(traces->traces()->size(), 5);
    QList<QPointer<TraceLimitLineController>> failing;
    for (TraceView* view : *traces->traces()) {
        TraceLimitLineController* test = limitTestOf(view);
        ASSERT_NE(test, nullptr);
        test->setIsEnabled(true);
        // Above every point of the sweep: the test fails.
        test->addLimit(TraceLimitLine::Type::Max, {100e3, 9e9}, {-300, -300});
        failing << test;
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(failing.begin(), failing.end(), [](const auto& test) { return test && test->isFailed(); });
    }));
    for (const Sized& sized : {Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-2560x1440"}, holding}}) {
        const Layout& each = sized.layout;
        SCOPED_TRACE(std::string("five failing traces ") + each.name);
        size = sized.holding;
        ASSERT_TRUE(resizeWindow(size));
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_TRUE(waitFor([&] { return shown(each.count); }, 60000));
        // The captions shown in the first trace's chart: those of the first traces, in their order,
        // each saying it fails, standing clear of the marker glyphs and read-outs; every trace's
        // where `every`.
        const auto failCaptions = [&](bool every, QString* why) {
            QQuickItem* chart = enclosing(listOf(first), "diagramChart");
            if (!chart) {
                *why = QStringLiteral("no chart shows the first trace's read-outs");
                return false;
            }
            const QList<QQuickItem*> captions = items("limitCaption", chart);
            for (qsizetype i = 0; i < captions.size(); ++i) {
                const QString said = captions[i]->property("text").toString();
                if (i >= traces->traces()->size() ||
                    said != (*traces->traces())[i]->name() + QStringLiteral(" Limit Fail")) {
                    *why = QStringLiteral("caption %1 says \"%2\"").arg(i + 1).arg(said);
                    return false;
                }
            }
            if (every && captions.size() != 5) {
                *why = QStringLiteral("%1 captions show").arg(captions.size());
                return false;
            }
            return captionsStandClear(chart, nullptr, why);
        };
        // In the window that holds them (2560 x 1440) every caption, clear of the glyphs (the
        // numbers beside their icons standing left of them), and every marker's read-outs as
        // well. Elsewhere the icons of the first trace's markers in the middle of the sweep stand
        // across the captions' column (at 8 x 8 at 1920 x 1080, beside the side menu, the chart is
        // 100 px wide, the captions 85 px): those the room clear of the glyphs holds show, the
        // others are left out, none drawn over a glyph. At 1920 x 1080 the first marker's
        // read-outs, over the glyphs: they leave 46 px either side, 13 px short of a value under
        // its number.
        const bool holds = size == holding;
        EXPECT_TRUE(waitFor([&] { return failCaptions(holds, &why); })) << why.toStdString();
        EXPECT_TRUE(waitFor([&] {
            return size == holding         ? readOutsPlacedWell(first, &why, false, true)
                   : size == largeSize() ? readOutsPlacedWell(first, &why, false, false, "freeMarkerList", 1, false)
                                         : readOutsPlacedWell(first, &why, false, false, "freeMarkerList", 0, false);
        })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("layout-%1-five-failing").arg(QLatin1String(each.name))));
    }
    size = usualSize();
    ASSERT_TRUE(resizeWindow(size));
}

// A trace's limit caption with three markers standing under it, at the chart's top right, from one
// diagram to 8 x 8 in the usual and the large window, with the side menu closed and opened by a
// click, the test passing and failing, the markers' points on the chart's top edge (their glyphs
// hanging below them) and a tenth of its height below it: the caption's text and its backing
// stand clear of every marker glyph as drawn (its icon, its number and search label's text) and
// of every read-out field, and show whole inside the diagram; up to 4 x 4 and at 8 x 8 in the large
// window the caption shows (moved clear where the glyphs stand in its corner). Over sweeps with noise each caption keeps its place
// within 2 px, and the report picture draws it where the window shows it.
TEST_F(DiagramLayoutsOfMainWindow, LimitCaptionsKeepClearOfMarkerGlyphsAndReadOutsUpToEightByEight)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedLogMagTraceAlone(first, 1));
    MarkerCollection& markers = *first->markers();
    ASSERT_EQ(markers.size(), 3);
    const auto& abscissa = channel()->stimulusKeeper()->abscissa();
    ASSERT_TRUE(abscissa && abscissa->size() > 1);
    // Near the sweep's stop, under the caption at the chart's top right.
    for (int i = 0; i < 3; ++i)
        markers[i]->setAbsoluteAbscissaValue(abscissa->min() + (0.90 + 0.04 * i) * (abscissa->max() - abscissa->min()));
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 3; ++i)
            if (!markers[i]->isValueShown() || !std::isfinite(markers[i]->realValue()))
                return false;
        return true;
    }));
    TraceLimitLineController* limits = limitTestOf(first);
    ASSERT_NE(limits, nullptr);
    ASSERT_TRUE(limits->isEnabled());

    // The side bar's entry of a side menu.
    const auto menuEntry = [&](const char* name) -> QQuickItem* {
        QList<QQuickItem*> sidebars;
        dud::core::testing::collectNamed(window->contentItem(), QStringLiteral("sidebarMainMenu"), sidebars);
        QObject* sidebar = sidebars.value(0);
        if (!sidebar)
            return nullptr;
        QQmlListReference menus(sidebar, "menus");
        for (qsizetype i = 0; i < menus.count(); ++i)
            if (menus.at(i) && menus.at(i)->objectName() == QLatin1String(name))
                return item(qPrintable(QStringLiteral("menuEntry%1").arg(i)));
        return nullptr;
    };
    const auto sideMenuShown = [&] { return item("saveRecallMenu") != nullptr; };
    const auto showSideMenu = [&](bool open) {
        if (sideMenuShown() == open)
            return true;
        QQuickItem* entry = menuEntry("saveRecallMenuEntry");
        return entry && dud::test::clickItem(window, entry) && waitFor([&] { return sideMenuShown() == open; });
    };

    // The chart that shows the trace's markers.
    const auto chartOfFirst = [&]() -> QQuickItem* {
        for (QQuickItem* view : items("markerView"))
            if (view->property("markers").value<QObject*>() == first->markers())
                return enclosing(view, "diagramChart");
        return nullptr;
    };
    const auto describe = [](const QRectF& at) {
        return QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    };
    // Whether the chart's captions stand clear of its glyphs and read-outs, whole, and one shows
    // where `shownWanted`; their text's boxes by their text.
    const auto captionsClear = [&](bool shownWanted, QHash<QString, QRectF>* placed, QString* why) {
        QQuickItem* chart = chartOfFirst();
        if (!chart) {
            *why = QStringLiteral("no chart shows the trace's markers");
            return false;
        }
        if (items("markerGlyph", chart).size() != 3) {
            *why = QStringLiteral("%1 marker glyphs show").arg(items("markerGlyph", chart).size());
            return false;
        }
        if (items("limitCaption", chart).isEmpty() && shownWanted) {
            *why = QStringLiteral("no caption shows");
            return false;
        }
        return captionsStandClear(chart, placed, why);
    };
    // The report picture draws each caption's text where the window shows it.
    const auto captionsInPicture = [&] {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("diagrams.png"));
        QQuickItem* workspace = item("workspaceArea");
        ASSERT_NE(workspace, nullptr);
        QQuickItem* chart = chartOfFirst();
        ASSERT_NE(chart, nullptr);
        QList<std::pair<QString, QRectF>> captions;
        for (QQuickItem* caption : items("limitCaption", chart))
            captions.push_back({caption->property("text").toString(), workspace->mapRectFromScene(textRect(caption))});
        ASSERT_TRUE(plugin->reportManager()->saveAsImage(file));
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        const double ratio = window->effectiveDevicePixelRatio();
        for (const auto& [text, at] : captions) {
            const QRect area = QRectF(at.topLeft() * ratio, at.size() * ratio).toAlignedRect().intersected(picture.rect());
            QSet<QRgb> seen;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    seen.insert(picture.pixel(x, y));
            EXPECT_GT(seen.size(), 1) << "the caption \"" << text.toStdString() << "\" missing from the picture";
        }
    };

    for (const Sized& sized : {Sized{{1, layout::LayoutType::Single, "1"}, usualSize()},
                               Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                               Sized{{8, layout::LayoutType::Grid2x4, "2x4"}, usualSize()},
                               Sized{{9, layout::LayoutType::Grid3x3, "3x3"}, usualSize()},
                               Sized{{12, layout::LayoutType::Grid4x3, "4x3"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4-at-1920x1080"}, largeSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()}}) {
        const Layout& each = sized.layout;
        ASSERT_TRUE(showSideMenu(false));
        ASSERT_TRUE(resizeWindow(sized.holding));
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_TRUE(waitFor([&] { return shown(each.count); }, 60000));
        for (const bool sideMenu : {false, true}) {
            ASSERT_TRUE(showSideMenu(sideMenu)) << "the Save/Recall menu does not " << (sideMenu ? "open" : "close");
            for (const double fromTop : {0.0, 0.1}) {
                highestPointAt(first->scale(), markers, fromTop);
                for (const bool fails : {false, true}) {
                    const std::string state = std::string(each.name) + (sideMenu ? " beside the side menu" : "") +
                                              (fromTop > 0 ? ", points a tenth below the top" : ", points on the top") +
                                              (fails ? ", failing" : ", passing");
                    SCOPED_TRACE(state);
                    ASSERT_TRUE(oneLineThatGives(limits, *abscissa, fails));
                    const QString said = first->name() + (fails ? QStringLiteral(" Limit Fail") : QStringLiteral(" Limit Pass"));
                    // Up to 4 x 4, and at 8 x 8 in the large window, the chart holds the caption.
                    const bool shownWanted = each.count <= 16 || sized.holding == largeSize();
                    QString why;
                    QHash<QString, QRectF> placed;
                    // (Measured after a frame: the caption's column lays out a new text's width in it.)
                    const auto standsClear = [&] {
                        placed.clear();
                        if (!nextFrame())
                            return false;
                        QQuickItem* chart = chartOfFirst();
                        const QList<QQuickItem*> captions = chart ? items("limitCaption", chart) : QList<QQuickItem*>{};
                        const bool says = !captions.isEmpty() && captions.first()->property("text").toString() == said;
                        if (shownWanted && !says) {
                            why = QStringLiteral("the caption does not say ") + said;
                            return false;
                        }
                        return captionsClear(shownWanted, &placed, &why);
                    };
                    EXPECT_TRUE(waitFor(standsClear)) << why.toStdString();
                    if (fromTop > 0)
                        continue;
                    screenshot(qPrintable(QStringLiteral("caption-over-markers-%1%2%3")
                                              .arg(QLatin1String(each.name), sideMenu ? QStringLiteral("-side-menu") : QString(),
                                                   fails ? QStringLiteral("-fail") : QStringLiteral("-pass"))));
                    // Three sweeps with noise later the captions stand where they stood, within 2 px,
                    // still clear.
                    QSignalSpy swept(channel()->measurement(), &Measurement::finished);
                    for (int sweep = 1; sweep <= 3; ++sweep) {
                        ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; }, 60000)) << "no sweep ends";
                        ASSERT_TRUE(nextFrame());
                        QHash<QString, QRectF> now;
                        EXPECT_TRUE(captionsClear(shownWanted, &now, &why)) << "after sweep " << sweep << ": " << why.toStdString();
                        EXPECT_EQ(now.keys().size(), placed.keys().size()) << "after sweep " << sweep;
                        for (auto at = placed.cbegin(); at != placed.cend(); ++at) {
                            const QRectF later = now.value(at.key());
                            EXPECT_TRUE(std::abs(later.x() - at.value().x()) <= 2 && std::abs(later.y() - at.value().y()) <= 2)
                                << "after sweep " << sweep << " the caption \"" << at.key().toStdString() << "\" moved from "
                                << describe(at.value()).toStdString() << " to " << describe(later).toStdString();
                        }
                    }
                    if (fails && !sideMenu)
                        captionsInPicture();
                }
            }
        }
    }
    ASSERT_TRUE(showSideMenu(false));
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// The window's trace with three markers near the sweep's stop and its limit test on, its memory
// stored and shown with it ("Data & Memory") with the memory's markers on; the trace then measures
// another parameter, so that the memory's glyphs stand where the trace's do not, the highest of
// them on the chart's top (and a tenth below it), under the captions' place at the top right. From
// one diagram to 8 x 8 in the window at 1280 x 800, and at 4 x 4 and 8 x 8 at 1920 x 1080, passing
// and failing: the captions and the read-outs keep clear of the memory's glyphs as of the trace's.
TEST_F(DiagramLayoutsOfMainWindow, CaptionsAndReadOutsKeepClearOfMemoryMarkerGlyphsUpToEightByEight)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedLogMagTraceAlone(first, 1));
    MarkerCollection& markers = *first->markers();
    ASSERT_EQ(markers.size(), 3);
    const auto& abscissa = channel()->stimulusKeeper()->abscissa();
    ASSERT_TRUE(abscissa && abscissa->size() > 1);
    for (int i = 0; i < 3; ++i)
        markers[i]->setAbsoluteAbscissaValue(abscissa->min() + (0.90 + 0.04 * i) * (abscissa->max() - abscissa->min()));
    MarkerCollection* memory = nullptr;
    ASSERT_NO_FATAL_FAILURE(storeMemoryWithMarkers(first, memory));
    MarkerCollection& memoryMarkers = *memory;
    // The trace measures the other parameter (the memory keeps what it measured).
    const QString before = first->dataTrace()->traceConfigurationDisplayingName();
    channel()->traceController()->setMeasurementPorts(first, before == QLatin1String("S11") ? 1 : 0, 0);
    ASSERT_TRUE(waitFor([&] {
        return first->dataTrace()->traceConfigurationDisplayingName() != before && markerValuesShown(markers);
    }));
    TraceLimitLineController* limits = limitTestOf(first);
    ASSERT_NE(limits, nullptr);
    ASSERT_TRUE(limits->isEnabled());
    const auto chartOfFirst = [&]() -> QQuickItem* {
        for (QQuickItem* view : items("markerView"))
            if (view->property("markers").value<QObject*>() == first->markers())
                return enclosing(view, "diagramChart");
        return nullptr;
    };
    struct Case
    {
        Layout layout;
        QSize size;
        // Whether every marker's read-outs show, and how many at the least; whether the chart holds
        // the caption (in a low chart the memory's glyphs at its top and the trace's lower down may
        // leave no room between them: the caption is then left out, never drawn over them).
        bool allMarkers;
        int fewestRows;
        bool captionShown;
    };
    for (const Case& each : {Case{{1, layout::LayoutType::Single, "1"}, usualSize(), true, 3, true},
                             Case{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize(), true, 3, true},
                             Case{{9, layout::LayoutType::Grid3x3, "3x3"}, usualSize(), false, 0, false},
                             Case{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize(), false, 0, false},
                             Case{{64, layout::LayoutType::Auto, "8x8"}, usualSize(), false, 0, false},
                             Case{{16, layout::LayoutType::Grid4x4, "4x4-at-1920x1080"}, largeSize(), false, 1, true},
                             Case{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize(), false, 0, false}}) {
        ASSERT_TRUE(resizeWindow(each.size));
        ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
        for (const double fromTop : {0.0, 0.1}) {
            // The memory markers' highest point a fraction of the chart's height below its top.
            highestPointAt(first->scale(), memoryMarkers, fromTop);
            for (const bool fails : {false, true}) {
                SCOPED_TRACE(std::string(each.layout.name) + (fromTop > 0 ? ", a tenth below the top" : ", on the top") +
                             (fails ? ", failing" : ", passing"));
                ASSERT_TRUE(oneLineThatGives(limits, *abscissa, fails));
                QString why;
                const auto clear = [&] {
                    if (!nextFrame())
                        return false;
                    QQuickItem* chart = chartOfFirst();
                    QQuickItem* memoryView = chart ? items("memoryMarkerView", chart).value(0) : nullptr;
                    if (!memoryView || items("markerGlyph", memoryView).size() != 3 ||
                        items("markerGlyph", chart).size() != 6) {
                        why = QStringLiteral("the memory's and the trace's glyphs do not all show");
                        return false;
                    }
                    if (each.captionShown && items("limitCaption", chart).isEmpty()) {
                        why = QStringLiteral("no caption shows");
                        return false;
                    }
                    return captionsStandClear(chart, nullptr, &why) &&
                           readOutsPlacedWell(first, &why, false, each.allMarkers, "freeMarkerList", each.fewestRows);
                };
                EXPECT_TRUE(waitFor(clear)) << why.toStdString();
                if (fails && fromTop == 0)
                    screenshot(qPrintable(QStringLiteral("caption-over-memory-markers-%1").arg(QLatin1String(each.layout.name))));
            }
        }
    }
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// Two traces in one diagram, each with two markers and its limit test failing on a Max line under
// every point, shaded over the whole chart, the first with its ripple bands shown and its memory
// shown with the markers as well, the second with its peak window: whichever trace is active,
// every marker glyph, the memory's included, is drawn over every trace's limit line and its
// shading, peak window and ripple bands, from one diagram to 8 x 8 in the window at 1280 x 800 and
// at 8 x 8 at 1920 x 1080.
TEST_F(DiagramLayoutsOfMainWindow, MarkerGlyphsStayOverEveryTracesLimitShadingUpToEightByEight)
{
    TraceView* first = trace();
    ASSERT_NO_FATAL_FAILURE(markAndTest(first));
    TraceController* traces = channel()->traceController();
    ASSERT_TRUE(showLayout(Layout{1, layout::LayoutType::Single, "1"}));
    traces->removeTraces(1, traces->traces()->size() - 1);
    traces->addTrace();
    ASSERT_EQ(traces->traces()->size(), 2);
    TraceView* second = (*traces->traces())[0] == first ? (*traces->traces())[1] : (*traces->traces())[0];
    ASSERT_NO_FATAL_FAILURE(markAndTest(second));
    const auto& abscissa = channel()->stimulusKeeper()->abscissa();
    ASSERT_TRUE(abscissa && abscissa->size() > 1);
    for (TraceView* view : {first, second}) {
        view->requestSetFormat(trace::TraceFormat::LogMag);
        ASSERT_TRUE(waitFor([&] { return view->format() == trace::TraceFormat::LogMag; }));
        TraceLimitLineController* limits = limitTestOf(view);
        ASSERT_NE(limits, nullptr);
        while (limits->limitLineCollection()->size() > 0)
            limits->removeLimit(0);
        limits->addLimit(TraceLimitLine::Type::Max, {abscissa->min(), abscissa->max()}, {-300, -300});
        limits->setLimitLinesShown(true);
        ASSERT_TRUE(waitFor([&] { return limits->isFailed(); }));
    }
    MemoryTraceController* memories = first->memoryTraceController();
    memories->addMemoryTrace();
    memories->setIsMemoryMarkersEnabled(true);
    ASSERT_EQ(memories->traces()->size(), 1);
    QObject* ripples = TraceTestsLookup().of(first)->property("rippleLineController").value<QObject*>();
    QObject* peak = TraceTestsLookup().of(second)->property("peakLineController").value<QObject*>();
    ASSERT_TRUE(ripples && peak);
    ASSERT_TRUE(QMetaObject::invokeMethod(ripples, "addRipple"));
    ripples->setProperty("rippleLinesShown", true);
    peak->setProperty("peakLinesShown", true);
    ASSERT_NE(peak->property("peakLine").value<QObject*>(), nullptr);

    for (const Sized& sized : {Sized{{1, layout::LayoutType::Single, "1"}, usualSize()},
                               Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()}}) {
        ASSERT_TRUE(resizeWindow(sized.holding));
        ASSERT_TRUE(showLayout(sized.layout)) << items("diagramFrame").size();
        for (TraceView* active : {first, second}) {
            SCOPED_TRACE(std::string(sized.layout.name) + (active == first ? ", the first trace active" : ", the second active"));
            traces->activate(active);
            QString why;
            EXPECT_TRUE(waitFor([&] {
                if (!nextFrame())
                    return false;
                // The charts of the two traces (one, where the layout keeps them together).
                QList<QQuickItem*> charts;
                for (QQuickItem* view : items("markerView"))
                    if (view->property("markers").value<QObject*>() == first->markers() ||
                        view->property("markers").value<QObject*>() == second->markers())
                        if (QQuickItem* chart = enclosing(view, "diagramChart"); chart && !charts.contains(chart))
                            charts << chart;
                // Both traces' and the memory's glyphs, both traces' lines, the first's ripple bands
                // and the second's peak window.
                const auto tests = [&](QQuickItem* chart) {
                    return items("limitCurve", chart) + items("rippleTop", chart) + items("rippleBottom", chart) +
                           items("leftSide", chart) + items("rightSide", chart) + items("topSide", chart) +
                           items("bottomSide", chart);
                };
                int glyphCount = 0;
                int lineCount = 0;
                int rippleCount = 0;
                int peakCount = 0;
                for (QQuickItem* chart : charts) {
                    glyphCount += static_cast<int>(items("markerGlyph", chart).size());
                    lineCount += static_cast<int>(items("limitCurve", chart).size());
                    rippleCount += static_cast<int>(items("rippleTop", chart).size());
                    peakCount += static_cast<int>(items("leftSide", chart).size() + items("topSide", chart).size());
                }
                if (glyphCount != 6 || lineCount != 2 || rippleCount < 1 || peakCount < 1) {
                    why = QStringLiteral("%1 glyphs, %2 limit lines, %3 ripple bands and %4 peak windows show")
                              .arg(glyphCount).arg(lineCount).arg(rippleCount).arg(peakCount);
                    return false;
                }
                for (QQuickItem* chart : charts) {
                    for (QQuickItem* glyph : items("markerGlyph", chart)) {
                        for (QQuickItem* test : tests(chart)) {
                            if (paintedOver(glyph, test))
                                continue;
                            const QList<QQuickItem*> number = items("numberLabel", glyph);
                            why = QStringLiteral("the %1 is drawn over the %2 glyph of marker %3")
                                      .arg(test->objectName())
                                      .arg(enclosing(glyph, "memoryMarkerView") ? QStringLiteral("memory's")
                                                                                : QStringLiteral("trace's"))
                                      .arg(number.isEmpty() ? QString() : number.first()->property("text").toString());
                            return false;
                        }
                    }
                }
                return true;
            })) << why.toStdString();
        }
        screenshot(qPrintable(QStringLiteral("glyphs-over-limit-shading-%1").arg(QLatin1String(sized.layout.name))));
    }
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// Three markers of the window's trace a few points apart (two and four points after the first, in
// the middle of the sweep), and two more at one point near its start: from one diagram to 8 x 8 in
// the window at 1280 x 800 and at 1920 x 1080, and over the sweeps that follow (their noise), no
// glyph's number is drawn over another's, each shown number is whole inside its chart, and every
// glyph's icon shows (a number with no place clear of the others is left out, never its glyph).
TEST_F(DiagramLayoutsOfMainWindow, GlyphNumbersOfMarkersAFewPointsApartNeverMeetUpToEightByEight)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedLogMagTraceAlone(first, 3));
    MarkerCollection& markers = *first->markers();
    ASSERT_EQ(markers.size(), 5);
    const auto& abscissa = channel()->stimulusKeeper()->abscissa();
    ASSERT_TRUE(abscissa && abscissa->size() > 20);
    const int middle = abscissa->size() / 2;
    const int nearStart = abscissa->size() / 8;
    const int points[] = {middle, middle + 2, middle + 4, nearStart, nearStart};
    for (int i = 0; i < 5; ++i)
        markers[i]->setAbsoluteAbscissaValue(abscissa->at(points[i]));
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 5; ++i)
            if (!markers[i]->isValueShown() || !std::isfinite(markers[i]->realValue()))
                return false;
        return true;
    }));
    const auto chartOfFirst = [&]() -> QQuickItem* {
        for (QQuickItem* view : items("markerView"))
            if (view->property("markers").value<QObject*>() == first->markers())
                return enclosing(view, "diagramChart");
        return nullptr;
    };
    // Every glyph's icon shows, the first's number at least, and the numbers shown stand apart,
    // whole inside the chart.
    const auto numbersApart = [&](QString* why) {
        QQuickItem* chart = chartOfFirst();
        if (!chart) {
            *why = QStringLiteral("no chart shows the markers");
            return false;
        }
        const QList<QQuickItem*> glyphs = items("markerGlyph", chart);
        const int icons = static_cast<int>(items("markerIcon", chart).size());
        const int numbers = static_cast<int>(items("numberLabel", chart).size());
        if (glyphs.size() != 5 || icons != 5 || numbers < 1) {
            *why = QStringLiteral("%1 glyphs, %2 icons and %3 numbers show").arg(glyphs.size()).arg(icons).arg(numbers);
            return false;
        }
        for (QQuickItem* label : items("numberLabel", chart)) {
            const QRectF text = textRect(label);
            if (text.width() < 1 || text.height() < 1 || label->property("truncated").toBool()) {
                *why = QStringLiteral("the number %1 shows no whole text").arg(label->property("text").toString());
                return false;
            }
        }
        return glyphNumbersWhole(chart, why) && glyphNumbersApart(why);
    };
    for (const QSize size : {usualSize(), largeSize()})
        for (const Layout& each : {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
                                   Layout{9, layout::LayoutType::Grid3x3, "3x3"}, Layout{16, layout::LayoutType::Grid4x4, "4x4"},
                                   Layout{64, layout::LayoutType::Auto, "8x8"}}) {
            const std::string name = std::string(each.name) + " at " + std::to_string(size.width()) + " x " +
                                     std::to_string(size.height());
            SCOPED_TRACE(name);
            ASSERT_TRUE(resizeWindow(size));
            ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
            QString why;
            EXPECT_TRUE(waitFor([&] { return nextFrame() && numbersApart(&why); })) << why.toStdString();
            QSignalSpy swept(channel()->measurement(), &Measurement::finished);
            for (int sweep = 1; sweep <= 3; ++sweep) {
                ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; }, 60000)) << "no sweep " << sweep;
                ASSERT_TRUE(nextFrame());
                EXPECT_TRUE(numbersApart(&why)) << "after sweep " << sweep << ": " << why.toStdString();
            }
            screenshot(qPrintable(QStringLiteral("glyph-numbers-apart-%1-at-%2x%3")
                                      .arg(QLatin1String(each.name)).arg(size.width()).arg(size.height())));
        }
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// The test captions' widest line, which tells the room beside a round chart they and the read-outs
// need, is measured in the type the captions are drawn in: the larger one in a large chart, the
// smaller one in a small chart (many diagrams). A Log Mag and a Smith trace alone in their diagram
// with two markers and the limit test on, from one diagram to 8 x 8 in the window at 1280 x 800 and
// at 8 x 8 at 1920 x 1080: the widest line is the caption's text's width in the captions' type, and
// a caption shown is drawn in that type, its text whole in its box.
TEST_F(DiagramLayoutsOfMainWindow, CaptionsWidestLineIsMeasuredInTheTypeTheyAreDrawnIn)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
    TraceController* traces = channel()->traceController();
    TraceLimitLineController* limits = limitTestOf(first);
    ASSERT_NE(limits, nullptr);
    for (const trace::TraceFormat format : {trace::TraceFormat::LogMag, trace::TraceFormat::SmithRjX}) {
        first->requestSetFormat(format);
        ASSERT_TRUE(waitFor([&] { return first->format() == format; }));
        for (const Sized& sized : {Sized{{1, layout::LayoutType::Single, "1"}, usualSize()},
                                   Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                                   Sized{{9, layout::LayoutType::Grid3x3, "3x3"}, usualSize()},
                                   Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                                   Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                                   Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()}}) {
            SCOPED_TRACE(std::string(format == trace::TraceFormat::LogMag ? "Log Mag " : "Smith ") + sized.layout.name);
            ASSERT_TRUE(resizeWindow(sized.holding));
            ASSERT_TRUE(showLayout(sized.layout)) << items("diagramFrame").size();
            // One diagram holds the traces of those that went: the trace alone again.
            if (sized.layout.count == 1)
                traces->removeTraces(1, traces->traces()->size() - 1);
            QString why;
            EXPECT_TRUE(waitFor([&] {
                if (!nextFrame())
                    return false;
                QQuickItem* chart = nullptr;
                for (QQuickItem* view : items("markerView"))
                    if (view->property("markers").value<QObject*>() == first->markers())
                        chart = enclosing(view, "diagramChart");
                QQuickItem* captions = chart ? items("traceFailsCaption", chart).value(0) : nullptr;
                if (!captions) {
                    why = QStringLiteral("no captions in the trace's chart");
                    return false;
                }
                const int pixels = captions->property("fontPixelSize").toInt();
                QFont type = QGuiApplication::font();
                type.setPixelSize(pixels);
                type.setBold(true);
                const QString text =
                    first->name() + (limits->isFailed() ? QStringLiteral(" Limit Fail") : QStringLiteral(" Limit Pass"));
                const double wanted = std::ceil(QFontMetricsF(type).horizontalAdvance(text));
                const double measured = captions->property("widestLine").toDouble();
                if (std::abs(measured - wanted) > 1) {
                    why = QStringLiteral("the widest line is told %1 px, \"%2\" takes %3 px in the captions' %4 px type")
                              .arg(measured).arg(text).arg(wanted).arg(pixels);
                    return false;
                }
                for (QQuickItem* caption : items("limitCaption", chart)) {
                    const int drawn = caption->property("font").value<QFont>().pixelSize();
                    if (drawn != pixels) {
                        why = QStringLiteral("the caption is drawn in %1 px type, measured in %2 px").arg(drawn).arg(pixels);
                        return false;
                    }
                    if (caption->property("contentWidth").toDouble() > measured + 0.5 || !wholeText(caption, caption, &why)) {
                        why = QStringLiteral("the caption \"%1\" is %2 px wide, wider than its widest line %3 px: %4")
                                  .arg(caption->property("text").toString())
                                  .arg(caption->property("contentWidth").toDouble()).arg(measured).arg(why);
                        return false;
                    }
                }
                return true;
            })) << why.toStdString();
        }
    }
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// The warnings Qt's item views log.
bool isItemViewWarning(const QString& message)
{
    return message.contains(QLatin1String("DelegateModel"));
}

// 64 traces in one diagram, all but the first removed at once while the diagram's trace list, in
// table and in column mode, still makes its rows in slices: from the program (a change of the trace
// model), by the trace menu's "Delete Trace" and over the remote commands. Qt's item views warn of
// nothing (no row left being made, and cancelled later, at a place the list no longer has), and the
// list shows a row for each trace left and for no other.
TEST_F(DiagramLayoutsOfMainWindow, TracesRemovedWhileTheTraceListMakesItsRowsLeaveOnlyTheirRows)
{
    const LoggedMessages warnings(&isItemViewWarning);
    dud::core::testing::RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    TraceController* traces = channel()->traceController();
    DiagramController* diagrams = channel()->diagramController();
    ASSERT_TRUE(showLayout(Layout{1, layout::LayoutType::Single, "1"}));
    traces->removeTraces(1, traces->traces()->size() - 1);
    ASSERT_EQ(traces->traces()->size(), 1);
    const QQmlIncubationController* incubation = plugin->engine()->incubationController();
    ASSERT_NE(incubation, nullptr);
    const auto mode = [&] {
        Diagram* diagram = channel()->diagramController()->activeDiagram();
        return diagram ? diagram->traceManagerSettings()->traceManagerMode()
                       : TraceManagerSettings::TraceManagerMode::Table;
    };
    // The trace menu, which one serves every diagram.
    QObject* traceMenu = nullptr;
    for (QQuickItem* area : items("diagramsArea"))
        for (QObject* candidate : area->findChildren<QObject*>(QStringLiteral("traceContextMenu")))
            traceMenu = candidate;
    ASSERT_NE(traceMenu, nullptr);
    const auto deleteByMenu = [&](TraceView* view) {
        traceMenu->setProperty("trace", QVariant::fromValue<QObject*>(view));
        QMetaObject::invokeMethod(traceMenu, "open");
        if (!waitFor([&] { return traceMenu->property("visible").toBool() && item("deleteTraceItem"); }))
            return false;
        return dud::test::clickItem(window, item("deleteTraceItem")) &&
               waitFor([&] { return !traceMenu->property("visible").toBool(); });
    };
    enum class Way { Program, Menu, Remote };
    const struct
    {
        TraceManagerSettings::TraceManagerMode mode;
        const char* button;
        const char* rowsName;
    } modes[] = {{TraceManagerSettings::TraceManagerMode::Table, "tableModeButton", "traceRows"},
                 {TraceManagerSettings::TraceManagerMode::Column, "columnModeButton", "traceListRows"}};
    for (const auto& inMode : modes)
        for (const Way way : {Way::Program, Way::Menu, Way::Remote}) {
            SCOPED_TRACE(std::string(inMode.rowsName) +
                         (way == Way::Program ? " from the program" : way == Way::Menu ? " by the menu" : " remotely"));
            if (mode() != inMode.mode) {
                ASSERT_TRUE(waitFor([&] { return item(inMode.button) != nullptr; }));
                ASSERT_TRUE(dud::test::clickItem(window, item(inMode.button)));
                ASSERT_TRUE(waitFor([&] { return mode() == inMode.mode; }));
            }
            const qsizetype told = warnings.seen().size();
            TraceView* first = (*traces->traces())[0];
            traces->addTraces(63);
            ASSERT_EQ(traces->traces()->size(), 64);
            // The traces in four diagrams, then all in one: its content, the list with it, is made
            // in slices. Handled a batch of events at a time, so as to come as soon as the list is
            // there with all the traces and its first rows, while the window mostly still makes its
            // content (the chart's views of the traces, the list's further rows).
            diagrams->allocateDiagrams(4);
            ASSERT_TRUE(waitFor([&] { return shown(4) && incubation->incubatingObjectCount() == 0; }, 60000));
            diagrams->allocateDiagrams(1);
            // (Each diagram made had a trace of its own.)
            const int all = int(traces->traces()->size());
            QQuickItem* rows = nullptr;
            QString seen;
            QDeadlineTimer limit(dud::test::scaledWait(30000));
            while (!limit.hasExpired()) {
                rows = item(inMode.rowsName);
                const int made = rows ? int(items("traceRow", rows).size()) : 0;
                seen = QStringLiteral("a list of %1 with %2 row(s) made, %3 object(s) incubating")
                           .arg(rows ? rows->property("count").toInt() : -1).arg(made)
                           .arg(incubation->incubatingObjectCount());
                if (rows && rows->property("count").toInt() == all && made > 0)
                    break;
                rows = nullptr;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            }
            ASSERT_NE(rows, nullptr) << "the list never showed the traces: last " << seen.toStdString();
            switch (way) {
            case Way::Program:
                traces->removeTraces(1, all - 1);
                break;
            case Way::Menu:
                // Each from the second on, by the menu; the first while the rows are being made.
                while (traces->traces()->size() > 1)
                    ASSERT_TRUE(deleteByMenu((*traces->traces())[1]));
                break;
            case Way::Remote:
                ASSERT_TRUE(client.sendAll({QStringLiteral("CALC1:PAR:COUN 1")}));
                break;
            }
            ASSERT_EQ(traces->traces()->size(), 1);
            ASSERT_EQ((*traces->traces())[0], first);
            const auto rowsShown = [&](QString* why) {
                QQuickItem* now = item(inMode.rowsName);
                const QList<QQuickItem*> made = now ? items("traceRow", now) : QList<QQuickItem*>{};
                QStringList of;
                for (QQuickItem* row : made)
                    of << (row->property("trace").value<QObject*>() == first ? QStringLiteral("the first")
                                                                               : QStringLiteral("another"));
                *why = QStringLiteral("%1 row(s) in a list of %2: %3")
                           .arg(made.size()).arg(now ? now->property("count").toInt() : -1).arg(of.join(", "));
                return now && now->property("count").toInt() == 1 && of == QStringList{QStringLiteral("the first")};
            };
            QString why;
            EXPECT_TRUE(waitFor([&] { return nextFrame() && rowsShown(&why) && incubation->incubatingObjectCount() == 0; }))
                << why.toStdString();
            ASSERT_TRUE(nextFrame());
            EXPECT_TRUE(rowsShown(&why)) << why.toStdString();
            EXPECT_EQ(warnings.seen().mid(told), QStringList()) << warnings.seen().mid(told).join('\n').toStdString();
        }
    // The list taken out of the window (the other mode) cancels nothing at a place gone either.
    const qsizetype told = warnings.seen().size();
    ASSERT_TRUE(dud::test::clickItem(window, item("tableModeButton")));
    ASSERT_TRUE(waitFor([&] { return mode() == TraceManagerSettings::TraceManagerMode::Table && item("traceRows"); }));
    EXPECT_EQ(warnings.seen().mid(told), QStringList()) << warnings.seen().mid(told).join('\n').toStdString();
}

// A Smith or polar trace with two markers alone in its diagram, from one diagram to 8 x 8 in the
// window at 1280 x 800 (and a Smith trace's at 8 x 8 in one at 1920 x 1080 as well): every
// marker's read-out shows its whole text at a readable size, inside the diagram, and none lies
// over the circle.
void DiagramLayoutsOfMainWindow::roundAloneUpToEightByEight(const Round& round)
{
    // A round trace alone in its diagram: its read-outs beside the chart.
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
    TraceController* traces = channel()->traceController();
    const auto formatShown = [&](int values) { return formatShownIn(first, values); };
    const auto numbered = [&] { return numberedIn(first); };
    const QSize usual = usualSize();
    const QSize large = largeSize();
    first->requestSetFormat(round.format);
    ASSERT_TRUE(waitFor([&] { return first->format() == round.format; }));
    for (const Sized& each : {Sized{{1, layout::LayoutType::Single, "1"}, usual},
                              Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usual},
                              Sized{{8, layout::LayoutType::Grid2x4, "2x4"}, usual},
                              Sized{{9, layout::LayoutType::Grid3x3, "3x3"}, usual},
                              Sized{{12, layout::LayoutType::Grid4x3, "4x3"}, usual},
                              Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usual},
                              // A Smith marker's three values measured at 8 x 8 in a larger window
                              // as well.
                              Sized{{64, layout::LayoutType::Auto, "8x8"}, round.values > 2 ? large : usual}}) {
        SCOPED_TRACE(std::string(round.name) + " " + each.layout.name);
        ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
        // One diagram holds the traces of those that went: the round trace alone again.
        if (each.layout.count == 1)
            traces->removeTraces(1, traces->traces()->size() - 1);
        QString why;
        // Up to a sixteenth of the window the room beside the circle holds both markers'
        // read-outs whole, the Smith ones' three values a marker included (at 4 x 4 a line of
        // number, abscissa and first value and a line of the other two, beside a smaller circle).
        // In a sixty-fourth every marker's values show whole after its number as well (a Smith
        // marker's three each on a line of its own, the list reaching into the diagram's margins
        // above and below the chart, where the chart's own height held the first marker's alone);
        // so too in a larger window. But a Smith trace's in the 1280 x 800 window: there its
        // caption, measured in the small type it is drawn in, stands beside the circle on the
        // diagram's margin above the chart, and the room under it holds the first marker's three
        // lines (the second's would take 36 px more of the 62); in the larger window every
        // marker's.
        const bool everyMarker = !(round.values > 2 && each.layout.count == 64);
        EXPECT_TRUE(waitFor([&] {
            QQuickItem* list = listOf(first);
            QQuickItem* chart = list ? enclosing(list, "diagramChart") : nullptr;
            if (!everyMarker && (!chart || items("limitCaption", chart).isEmpty())) {
                why = QStringLiteral("no caption shows");
                return false;
            }
            return formatShown(round.values) && numbered() && readOutsPlacedWell(first, &why, true, everyMarker);
        })) << why.toStdString();
        expectReadOutsInPicture();
        screenshot(qPrintable(QStringLiteral("layout-%1-%2").arg(QLatin1String(round.name), QLatin1String(each.layout.name))));
        if (each.holding != usual) {
            ASSERT_TRUE(resizeWindow(each.holding));
            ASSERT_TRUE(waitFor([&] { return shown(each.layout.count); }, 60000));
            EXPECT_TRUE(waitFor([&] {
                return formatShown(round.values) && numbered() && readOutsPlacedWell(first, &why, true, true);
            })) << "at " << each.holding.width() << " x " << each.holding.height() << ": " << why.toStdString();
            expectReadOutsInPicture();
            screenshot(qPrintable(QStringLiteral("layout-%1-%2-at-%3x%4")
                                      .arg(QLatin1String(round.name), QLatin1String(each.layout.name))
                                      .arg(each.holding.width()).arg(each.holding.height())));
            ASSERT_TRUE(resizeWindow(usual));
        }
    }
}

// The power settings' ports table, made with the window's content while the window is still being
// built, is laid out once its cells have come: after the diagrams' layout changes through the
// Display menu, the popup opened with the footer's "Powers" button shows a row for each port, and
// each row's cells stand under their column's header, at its width, the columns filling the table.
// (The table never warns that it was asked to lay itself out while its layout went on: the window
// tests fail on a table's warnings.)
TEST_F(DiagramLayoutsOfMainWindow, PowerPortsTableShowsItsPortsLaidOutAfterLayoutChanges)
{
    for (const Layout& each : {Layout{16, layout::LayoutType::Grid4x4, "4x4"}, Layout{1, layout::LayoutType::Single, "1"}}) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
    }
    // The ports' powers apart: the footer shows its "Powers" button instead of one power.
    QObject* power = nullptr;
    for (QQuickItem* shown : items("powerView") + items("powersButton"))
        for (QQuickItem* up = shown->parentItem(); up && !power; up = up->parentItem())
            if (up->metaObject()->indexOfProperty("powersButtonShown") >= 0)
                power = up->property("currentPower").value<QObject*>();
    ASSERT_NE(power, nullptr) << "no footer with a power";
    power->setProperty("portCoupled", false);
    ASSERT_TRUE(waitFor([&] { return item("powersButton") != nullptr; })) << "no \"Powers\" button";
    ASSERT_TRUE(dud::test::clickItem(window, item("powersButton")));
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(waitFor([&] {
        popup = dud::core::testing::visibleWindowNamed(QStringLiteral("powerSettingsPopup"));
        return popup != nullptr && popup->isExposed();
    })) << "the power settings do not open";
    QQuickItem* body = inWindow(popup, QStringLiteral("tableBody"));
    QQuickItem* header = inWindow(popup, QStringLiteral("tableHeader"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(header, nullptr);
    const int ports = body->property("rows").toInt();
    EXPECT_GE(ports, 2);
    // The cells a table view shows: the visible items of its content.
    const auto cellsOf = [](QQuickItem* view) {
        QList<QQuickItem*> cells;
        QQuickItem* content = view->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* cell : content ? content->childItems() : QList<QQuickItem*>())
            if (cell->isVisible() && cell->width() > 0 && cell->property("column").isValid())
                cells << cell;
        return cells;
    };
    QString why;
    EXPECT_TRUE(waitFor([&] {
        QHash<int, QRectF> columns;
        double filled = 0;
        for (QQuickItem* head : cellsOf(header)) {
            columns.insert(head->property("column").toInt(), sceneRect(head));
            filled += head->width();
        }
        if (columns.isEmpty() || std::abs(filled - body->width()) > 1) {
            why = QStringLiteral("%1 columns %2 wide in a table %3 wide").arg(columns.size()).arg(filled).arg(body->width());
            return false;
        }
        const QList<QQuickItem*> cells = cellsOf(body);
        QSet<int> rows;
        for (QQuickItem* cell : cells) {
            const QRectF at = sceneRect(cell);
            const QRectF head = columns.value(cell->property("column").toInt());
            if (std::abs(at.left() - head.left()) > 0.5 || std::abs(at.width() - head.width()) > 0.5) {
                why = QStringLiteral("row %1's cell of column %2 at %3, %4 wide, under a header at %5, %6 wide")
                          .arg(cell->property("row").toInt()).arg(cell->property("column").toInt())
                          .arg(at.left()).arg(at.width()).arg(head.left()).arg(head.width());
                return false;
            }
            rows.insert(cell->property("row").toInt());
        }
        if (rows.size() != ports || cells.size() != ports * columns.size()) {
            why = QStringLiteral("%1 cells in %2 rows of %3 ports").arg(cells.size()).arg(rows.size()).arg(ports);
            return false;
        }
        return true;
    })) << why.toStdString();
    popup->close();
}

TEST_F(DiagramLayoutsOfMainWindow, SmithReadOutsStayWholeAndOffTheCircleUpToEightByEight)
{
    roundAloneUpToEightByEight(Round{trace::TraceFormat::SmithRjX, "smith", 3});
}

TEST_F(DiagramLayoutsOfMainWindow, PolarReadOutsStayWholeAndOffTheCircleUpToEightByEight)
{
    roundAloneUpToEightByEight(Round{trace::TraceFormat::PolarLog, "polar", 2});
}


// The window's diagrams in 4 x 4 at 1280 x 800 and in 8 x 8 at the size that holds every read-out,
// the second diagram's trace drawn polar and the third's Smith, each of the first three with markers
// at 2 and 3 GHz: the read-outs beside the round charts keep clear of the marker glyphs on their
// circles (their numbers included) as they keep off the circles, every read-out shows its whole
// text, and every glyph shows its number inside its chart, in the window and in the report picture.
TEST_F(DiagramLayoutsOfMainWindow, ReadOutsBesideRoundChartsKeepClearOfTheirGlyphsAtFourByFourAndEightByEight)
{
    TraceView* first = trace();
    ASSERT_NO_FATAL_FAILURE(markAndTest(first));
    TraceController* traces = channel()->traceController();
    const trace::TraceFormat formats[] = {trace::TraceFormat::LogMag, trace::TraceFormat::PolarLog,
                                          trace::TraceFormat::SmithRjX};
    for (const Sized& each : {Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                              Sized{{64, layout::LayoutType::Auto, "8x8"}, largeSize()}}) {
        SCOPED_TRACE(each.layout.name);
        ASSERT_TRUE(resizeWindow(each.holding));
        ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
        ASSERT_GE(traces->traces()->size(), 3);
        QList<TraceView*> three;
        for (int i = 0; i < 3; ++i) {
            TraceView* view = (*traces->traces())[i];
            three << view;
            MarkerCollection* markers = view->markers();
            if (markers->size() < 2)
                markers->addMarkers(2 - markers->size());
            (*markers)[0]->setAbsoluteAbscissaValue(2e9);
            (*markers)[1]->setAbsoluteAbscissaValue(3e9);
            view->requestSetFormat(formats[i]);
            ASSERT_TRUE(waitFor([&] { return view->format() == formats[i]; }));
        }
        QString why;
        EXPECT_TRUE(waitFor([&] {
            return readOutsPlacedWell(three[0], &why) && readOutsPlacedWell(three[1], &why, true) &&
                   readOutsPlacedWell(three[2], &why, true);
        })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("layout-round-glyphs-%1").arg(QLatin1String(each.layout.name))));
        expectReadOutsInPicture();
    }
}

// A Smith or polar trace alone in its diagram, its markers at 900.09 MHz (the widest abscissa the
// compact read-outs show) and 6.3 GHz, from 2 x 2 to the
// layouts whose small charts clip their glyphs to the chart beside the read-outs (4 x 3, 4 x 4 and
// 8 x 8 in the window at 1280 x 800, 8 x 8 at 1920 x 1080): where a glyph reaches out of the room
// its circle takes (above or below the square, its number beside the icon), the lists keep clear
// of it, and over several sweeps, whose noise moves the glyphs a little, each list keeps its place
// (its top, the edge it stands at and the markers it shows), in the window and in the report
// picture. Every marker's read-outs show, but for a Smith marker's at 8 x 8 in the window at
// 1280 x 800: there the room beside the circle, 62 px high, holds the first marker's three lines
// (12 px each) and leaves the second one's 10 px short, left out whole.
TEST_F(DiagramLayoutsOfMainWindow, ReadOutsBesideRoundChartsKeepTheirPlaceOverSweeps)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
    TraceController* traces = channel()->traceController();
    MarkerCollection* markers = first->markers();
    ASSERT_EQ(markers->size(), 2);
    (*markers)[0]->setAbsoluteAbscissaValue(900.09e6);
    (*markers)[1]->setAbsoluteAbscissaValue(6.3e9);
    // Where the glyphs reach out of the room of the circle, the lists look at them.
    int lookedAt = 0;
    for (const Round& round : {Round{trace::TraceFormat::PolarLog, "polar", 2}, Round{trace::TraceFormat::SmithRjX, "smith", 3}}) {
        first->requestSetFormat(round.format);
        ASSERT_TRUE(waitFor([&] { return first->format() == round.format; }));
        for (const Sized& each : {Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                                  Sized{{12, layout::LayoutType::Grid4x3, "4x3"}, usualSize()},
                                  Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                                  Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                                  Sized{{64, layout::LayoutType::Auto, "8x8"}, largeSize()}}) {
            SCOPED_TRACE(std::string(round.name) + " " + each.layout.name + " at " + std::to_string(each.holding.width()));
            ASSERT_TRUE(resizeWindow(each.holding));
            ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
            // The diagram's other traces (those a layout of more diagrams brought to it) removed: the
            // round trace alone in its chart.
            const auto alone = [&] {
                QQuickItem* chart = chartOf(first);
                QList<TraceView*> others;
                for (TraceView* view : *traces->traces())
                    if (view != first && chart && chartOf(view) == chart)
                        others << view;
                for (TraceView* view : others)
                    traces->removeTrace(view);
                return chart && others.isEmpty();
            };
            ASSERT_TRUE(waitFor(alone));
            const bool every = round.values < 3 || each.layout.count < 64 || each.holding != usualSize();
            const auto placedWell = [&](QString* why) {
                return readOutsPlacedWell(first, why, true, every, "freeMarkerList", 1);
            };
            QString why;
            EXPECT_TRUE(waitFor([&] { return formatShownIn(first, round.values) && placedWell(&why); }))
                << why.toStdString();
            QQuickItem* list = listOf(first);
            ASSERT_NE(list, nullptr);
            QQuickItem* lists = enclosing(list, "markersListsView");
            ASSERT_NE(lists, nullptr);
            lookedAt += !lists->property("glyphBlocks").toList().isEmpty();
            // Where the list stands: its top, its left and right edges (it stands at one of them, its
            // width following the values' texts) and the markers it shows.
            struct Place
            {
                QRectF at;
                int rows;
            };
            const auto placeNow = [&] { return Place{sceneRect(list), list->property("shownRows").toInt()}; };
            // (From the first sweep's frame on: the window that has just changed its size has come
            // to rest.)
            QSignalSpy swept(channel()->measurement(), &Measurement::finished);
            ASSERT_TRUE(waitFor([&] { return swept.size() >= 1; }, 20000)) << "no sweep";
            ASSERT_TRUE(nextFrame());
            const Place before = placeNow();
            for (int sweeps = 2; sweeps <= 7; ++sweeps) {
                ASSERT_TRUE(waitFor([&] { return swept.size() >= sweeps; }, 20000)) << "no sweep " << sweeps;
                ASSERT_TRUE(nextFrame());
                const Place now = placeNow();
                EXPECT_EQ(now.rows, before.rows) << "after sweep " << sweeps;
                EXPECT_NEAR(now.at.top(), before.at.top(), 0.5) << "after sweep " << sweeps;
                EXPECT_TRUE(std::abs(now.at.left() - before.at.left()) < 0.5 ||
                            std::abs(now.at.right() - before.at.right()) < 0.5)
                    << "after sweep " << sweeps << " the list stands at " << now.at.left() << " to " << now.at.right()
                    << ", before at " << before.at.left() << " to " << before.at.right();
                EXPECT_TRUE(placedWell(&why)) << "after sweep " << sweeps << ": " << why.toStdString();
            }
            expectReadOutsInPicture();
            screenshot(qPrintable(QStringLiteral("layout-%1-%2-at-%3-over-sweeps")
                                      .arg(QLatin1String(round.name), QLatin1String(each.layout.name))
                                      .arg(each.holding.width())));
        }
    }
    ASSERT_TRUE(resizeWindow(usualSize()));
    EXPECT_GT(lookedAt, 0) << "no glyph reached out of the room of its circle";
}

// A Smith trace sharing its diagram with a rectangular one, from one diagram to 8 x 8 in the window
// at 1280 x 800 and at the size that holds every read-out: each read-out shows its whole text at a
// readable size, inside the diagram, and none lies over the circle; and at 4 x 4 a marker moved over
// the sweep keeps its values whole or leaves its row out whole.
TEST_F(DiagramLayoutsOfMainWindow, RoundAndRectangularReadOutsStayWholeAndOffTheCircleUpToEightByEight)
{
    DiagramController* diagrams = channel()->diagramController();
    TraceView* first = trace();
    ASSERT_NO_FATAL_FAILURE(markAndTest(first));
    TraceController* traces = channel()->traceController();
    const auto formatShown = [&](int values) { return formatShownIn(first, values); };
    const auto roundList = [&] { return listOf(first); };
    const auto numbered = [&] { return numberedIn(first); };
    const QSize usual = usualSize();
    const QSize large = largeSize();

    // The Smith trace and a rectangular one in one diagram: three values a marker over a chart whose
    // circle stands in its middle, the Smith trace's limit caption and the rectangular trace's
    // failing one at the top. Alone in the window and in a wide diagram (four stacked) every
    // marker's read-outs show whole beside the circle, in a tall one (three side by side) above it,
    // and at 2 x 2 and 3 x 3 beside it (at 3 x 3 the markers the room left of it does not hold on
    // its other side, below the captions); at 4 x 4 in the usual window, where the two sides leave
    // a marker out, in a column right of the narrower chart (a third of its drawing area's width
    // at least, its grid and X axis as wide), the captions each on one line at its top and every
    // marker's read-outs below them, their lines set one on another; at 8 x 8 in the usual window the
    // markers the room beside it holds, each with its number, those it has none for left out,
    // none cut (there none: the chart, 67 x 57 px, leaves 5 px either side of its circle, 10 px
    // right of it with the diagram's margin; a column right of the chart narrowed for the lists
    // takes 81 px with each marker's number and first value on a line, and 64 px with the number
    // on a line of its own (the widest value, 59 px in the smaller type, with a digit's room): the
    // chart kept at a third of the width (22 px) leaves that column 46 px with the margin, 18 px
    // short, and the narrowest chart whose X axis label (27 px) stays whole 41 px; the circle
    // drawn to a fifth of the width at the chart's left edge would leave 49 px right of the glyphs
    // on its edge, 15 px short); in a window of the size that holds them (1920 x 1080: at 8 x 8 its diagrams keep
    // room right of their narrower charts for a column of the read-outs), every marker's. The
    // captions stand off the circle and the read-outs, left out where no room holds them whole.
    // Always inside the diagram's drawing area and off its axis labels and reference carets.
    diagrams->allocateDiagrams(1);
    ASSERT_TRUE(waitFor([&] { return shown(1); }, 60000));
    traces->removeTraces(1, traces->traces()->size() - 1);
    first->requestSetFormat(trace::TraceFormat::SmithRjX);
    ASSERT_TRUE(waitFor([&] { return first->format() == trace::TraceFormat::SmithRjX; }));
    traces->addTraces(1);
    ASSERT_EQ(traces->traces()->size(), 2);
    TraceView* rectangular = nullptr;
    for (TraceView* view : *traces->traces())
        if (view != first)
            rectangular = view;
    ASSERT_NE(rectangular, nullptr);
    TraceLimitLineController* failing = limitTestOf(rectangular);
    ASSERT_NE(failing, nullptr);
    failing->setIsEnabled(true);
    // Above every point of the sweep: the test fails.
    failing->addLimit(TraceLimitLine::Type::Max, {100e3, 9e9}, {-300, -300});
    ASSERT_TRUE(waitFor([&] { return failing->isFailed(); }));
    QString why;
    for (const Sized& each : {Sized{{1, layout::LayoutType::Single, "1"}, usual},
                              Sized{{4, layout::LayoutType::Horizontal4, "4-stacked"}, usual},
                              Sized{{3, layout::LayoutType::Vertical3, "3-side-by-side"}, usual},
                              Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usual},
                              Sized{{9, layout::LayoutType::Grid3x3, "3x3"}, usual},
                              Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usual},
                              Sized{{64, layout::LayoutType::Auto, "8x8"}, large}}) {
        SCOPED_TRACE(std::string("smith and rectangular ") + each.layout.name);
        ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
        const int count = each.layout.count;
        QQuickItem* shared = nullptr;
        const auto placedWell = [&](bool all) {
            QQuickItem* list = roundList();
            shared = list ? enclosing(list, "diagramChart") : nullptr;
            return shared && shared->property("activeXYTrace").value<QObject*>() && formatShown(3) && numbered() &&
                   readOutsPlacedWell(first, &why, true, all, "freeMarkerList", count == 64 && !all ? 0 : 1);
        };
        EXPECT_TRUE(waitFor([&] { return placedWell(each.holding == usual); })) << why.toStdString();
        // At 3 x 3 the second marker's read-out goes on on the circle's other side: a click on the
        // first marker's number makes it active, then one on the second's there makes that one
        // active.
        if (count == 9) {
            QQuickItem* goingOn = nullptr;
            for (QQuickItem* list : items("continuedMarkerList"))
                if (list->property("trace").value<QObject*>() == first)
                    goingOn = list;
            ASSERT_NE(goingOn, nullptr) << "no list goes on with the markers left out";
            EXPECT_EQ(goingOn->property("firstRow").toInt(), 1);
            MarkerCollection* markers = first->markers();
            QQuickItem* second = items("markerNumber", goingOn).value(0);
            QQuickItem* firstNumber = items("markerNumber", roundList()).value(0);
            ASSERT_NE(second, nullptr);
            ASSERT_NE(firstNumber, nullptr);
            ASSERT_TRUE(dud::test::clickItem(window, firstNumber));
            EXPECT_TRUE(waitFor([&] { return markers->activeMarkerIndex() == 0; })) << markers->activeMarkerIndex();
            ASSERT_TRUE(dud::test::clickItem(window, second));
            EXPECT_TRUE(waitFor([&] { return markers->activeMarkerIndex() == 1; })) << markers->activeMarkerIndex();
            EXPECT_TRUE(waitFor([&] { return placedWell(true); })) << why.toStdString();
        }
        // The chart narrowed for a column of the read-outs right of it, to a third of its drawing
        // area's width at the least, its X axis as wide.
        const auto expectNarrowed = [&] {
            ASSERT_NE(shared, nullptr);
            QQuickItem* area = enclosing(shared, "plotter");
            QQuickItem* view = enclosing(shared, "diagramView");
            QQuickItem* xAxis = view ? items("diagramXAxis", view).value(0) : nullptr;
            ASSERT_NE(area, nullptr);
            EXPECT_LT(shared->width(), area->width());
            EXPECT_GE(shared->width(), area->width() / 3 - 0.5);
            ASSERT_NE(xAxis, nullptr);
            EXPECT_NEAR(xAxis->width(), shared->width(), 0.5);
        };
        // Both captions show where the diagram has room for them beside or above the circle, or at
        // the top of the read-outs' column (at 4 x 4, each on one line above every marker's
        // read-outs; at 8 x 8 there is none).
        if (count <= 16) {
            EXPECT_TRUE(waitFor([&] { return items("limitCaption", shared).size() == 2; }))
                << items("limitCaption", shared).size();
        }
        if (count == 16) {
            expectNarrowed();
            for (QQuickItem* caption : items("limitCaption", shared))
                EXPECT_LT(caption->height(), 2 * QFontMetricsF(caption->property("font").value<QFont>()).height())
                    << "the caption " << caption->property("text").toString().toStdString() << " is not on one line";
            // A click on the first marker's number in the column makes it active, then one on the
            // second one's last value, the lowest in the column, that one. (Its lines set one on
            // another, the column holds every marker's read-outs beside the chart; with three
            // traces it reaches down beside the X axis under it.)
            MarkerCollection* markers = first->markers();
            QQuickItem* list = roundList();
            ASSERT_NE(list, nullptr);
            QQuickItem* firstNumber = items("markerNumber", list).value(0);
            QQuickItem* lowest = nullptr;
            for (QQuickItem* value : items("responseLabel", list))
                if (!lowest || sceneRect(value).top() > sceneRect(lowest).top())
                    lowest = value;
            ASSERT_NE(firstNumber, nullptr);
            ASSERT_NE(lowest, nullptr);
            ASSERT_TRUE(dud::test::clickItem(window, firstNumber));
            EXPECT_TRUE(waitFor([&] { return markers->activeMarkerIndex() == 0; })) << markers->activeMarkerIndex();
            ASSERT_TRUE(dud::test::clickItem(window, lowest));
            EXPECT_TRUE(waitFor([&] { return markers->activeMarkerIndex() == 1; })) << markers->activeMarkerIndex();
            EXPECT_TRUE(waitFor([&] { return placedWell(true); })) << why.toStdString();
        }
        expectReadOutsInPicture();
        screenshot(qPrintable(QStringLiteral("layout-smith-and-rectangular-%1").arg(QLatin1String(each.layout.name))));
        if (each.holding != usual) {
            ASSERT_TRUE(resizeWindow(each.holding));
            ASSERT_TRUE(waitFor([&] { return shown(count); }, 60000));
            EXPECT_TRUE(waitFor([&] { return placedWell(true); }))
                << "at " << each.holding.width() << " x " << each.holding.height() << ": " << why.toStdString();
            if (count == 64) {
                expectNarrowed();
            }
            expectReadOutsInPicture();
            screenshot(qPrintable(QStringLiteral("layout-smith-and-rectangular-%1-at-%2x%3")
                                      .arg(QLatin1String(each.layout.name))
                                      .arg(each.holding.width()).arg(each.holding.height())));
            ASSERT_TRUE(resizeWindow(usual));
        }
    }

    // A polar trace beside the rectangular one at 4 x 4 in the usual window: every marker's two
    // values as well, whole and off the circle, in the window and in the picture.
    ASSERT_TRUE(showLayout(Layout{16, layout::LayoutType::Grid4x4, "4x4"})) << items("diagramFrame").size();
    first->requestSetFormat(trace::TraceFormat::PolarLog);
    ASSERT_TRUE(waitFor([&] { return first->format() == trace::TraceFormat::PolarLog; }));
    EXPECT_TRUE(waitFor([&] {
        QQuickItem* list = roundList();
        QQuickItem* chart = list ? enclosing(list, "diagramChart") : nullptr;
        return chart && chart->property("activeXYTrace").value<QObject*>() && formatShown(2) && numbered() &&
               readOutsPlacedWell(first, &why, true, true);
    })) << "polar and rectangular: " << why.toStdString();
    expectReadOutsInPicture();
    screenshot("layout-polar-and-rectangular-4x4");

    // At 4 x 4, the Smith trace's first marker moved over the sweep in two formats, its values as
    // wide as they come, and with the markers' values at nine decimal places (set by the user's
    // measurement settings), wider than the room beside the circle: each shown value shows whole
    // with its marker's number, and wherever one is wider than the room its list has, its row is
    // left out whole (with the rows after it), never cut short. At nine places the chart narrows
    // (to a third of its drawing area's width at the least) for a column right of it that holds
    // the first marker's read-outs whole below the captions, where the room beside the circle
    // holds none; the second marker's, which no column the chart can make room for holds below
    // them, are left out whole (its three lines, 36 px, have 33 px under the first marker's, the
    // captions and the column reaching into the diagram's margin above the chart; on two lines its
    // second and third values with a digit's room each take 149 px, and the widest column the chart
    // can make room for, into the diagram's margin right of it, is 135 px).
    ASSERT_TRUE(showLayout(Layout{16, layout::LayoutType::Grid4x4, "4x4"})) << items("diagramFrame").size();
    MarkerView* moved = (*first->markers())[0];
    ASSERT_NE(moved, nullptr);
    MarkerDecimalPlaces* places = plugin->applicationSettings().measurementSystem()->markerDecimalPlaces();
    const int usualPlaces = places->response();
    int wide = 0;
    int leftOutAtNine = 0;
    for (const Round& round :
         {Round{trace::TraceFormat::SmithRjX, "R+jX", 3}, Round{trace::TraceFormat::SmithLog, "log", 2},
          Round{trace::TraceFormat::SmithRjX, "R+jX at nine places", 3}}) {
        const bool nine = std::string(round.name).find("nine") != std::string::npos;
        places->set_response(nine ? 9 : usualPlaces);
        first->requestSetFormat(round.format);
        ASSERT_TRUE(waitFor([&] { return first->format() == round.format; }));
        for (int step = 0; step <= 20; ++step) {
            SCOPED_TRACE(std::string(round.name) + " at step " + std::to_string(step));
            moved->setAbsoluteAbscissaValue(100e3 + step * (9e9 - 100e3) / 20);
            EXPECT_TRUE(waitFor([&] {
                return formatShown(round.values) && numbered() &&
                       readOutsPlacedWell(first, &why, true, false, "freeMarkerList", nine ? 1 : 0);
            })) << why.toStdString();
            QQuickItem* list = roundList();
            ASSERT_NE(list, nullptr);
            if (nine) {
                QQuickItem* chart = enclosing(list, "diagramChart");
                QQuickItem* area = enclosing(chart, "plotter");
                ASSERT_NE(area, nullptr);
                EXPECT_LT(chart->width(), area->width()) << "the chart keeps its width";
                EXPECT_GE(chart->width(), area->width() / 3 - 0.5);
                EXPECT_GE(sceneRect(list).left(), sceneRect(chart).right()) << "the list is not right of the chart";
                leftOutAtNine += list->property("shownRows").toInt() < first->markers()->size();
            }
            // The first marker's values, shown or left out, as wide as their text in their type.
            double firstRow = 0;
            std::function<void(QQuickItem*)> measure = [&](QQuickItem* under) {
                for (QQuickItem* child : under->childItems()) {
                    if (child->objectName() == QLatin1String("responseLabel"))
                        firstRow = std::max(firstRow, QFontMetricsF(child->property("font").value<QFont>())
                                                          .horizontalAdvance(child->property("text").toString()));
                    measure(child);
                }
            };
            for (QQuickItem* column : list->childItems())
                for (QQuickItem* row : column->childItems())
                    if (row->property("index").toInt() == 0 && row->property("valueCount").isValid())
                        measure(row);
            const double room = std::floor(list->property("wrapWidth").toDouble());
            if (firstRow > room + 0.5) {
                ++wide;
                EXPECT_EQ(list->property("shownRows").toInt(), 0) << "a value " << firstRow << " wide in " << room;
            }
        }
        if (nine) {
            expectReadOutsInPicture();
            screenshot("layout-smith-and-rectangular-4x4-nine-places");
        }
    }
    // At 4 x 4 in the window that holds them (1920 x 1080), every marker's read-outs at nine places,
    // the first marker moved over the sweep, whole and off the circle, in the window and in the
    // picture.
    ASSERT_TRUE(resizeWindow(large));
    ASSERT_TRUE(waitFor([&] { return shown(16); }, 60000));
    for (int step = 0; step <= 20; ++step) {
        SCOPED_TRACE("R+jX at nine places at 1920 x 1080 at step " + std::to_string(step));
        moved->setAbsoluteAbscissaValue(100e3 + step * (9e9 - 100e3) / 20);
        EXPECT_TRUE(waitFor([&] { return formatShown(3) && numbered() && readOutsPlacedWell(first, &why, true, true); }))
            << why.toStdString();
    }
    expectReadOutsInPicture();
    screenshot("layout-smith-and-rectangular-4x4-nine-places-at-1920x1080");
    ASSERT_TRUE(resizeWindow(usual));
    places->set_response(usualPlaces);
    EXPECT_EQ(wide, 0) << "a value wider than the room its list has";
    EXPECT_GT(leftOutAtNine, 0) << "every marker's read-outs show at nine places";
}

// The read-out lists aligned in one row, which takes the markers coupled (from the active trace:
// the marked trace made active first, its markers are those every trace then carries), from 2 x 2 to
// 8 x 8 in the window at 1280 x 800: where the abscissas fit, the active trace's numbers and
// abscissas stand once before the values; in a diagram too narrow for them, each list's numbers
// before its own values. Whole, each marker's values after its number, nothing drawn over them.
TEST_F(DiagramLayoutsOfMainWindow, ReadOutsInARowShowEachMarkersNumberUpToEightByEight)
{
    TraceView* first = trace();
    ASSERT_NO_FATAL_FAILURE(markAndTest(first));
    TraceController* traces = channel()->traceController();
    QObject* coupling = channel()->property("markerCoupling").value<QObject*>();
    ASSERT_NE(coupling, nullptr);
    traces->activate(first);
    ASSERT_EQ(trace(), first);
    coupling->setProperty("enabled", true);
    ASSERT_TRUE(coupling->property("enabled").toBool());
    EXPECT_EQ(first->markers()->size(), 2) << "coupling took the active trace's markers";
    coupling->setProperty("alignment", 1);
    ASSERT_EQ(coupling->property("alignment").toInt(), 1);
    QString why;
    // The markers at 4.5 GHz, in the middle of the sweep: up to 4 x 4 the row keeps clear of their
    // glyphs. At 4 x 4 in the chart 203 x 78 px the glyphs (28 px wide with their numbers, 3 px
    // apart) leave 89 px left and 79 px right of them, where a number with its abscissa takes
    // 100 px, and 14 px above and 12 px below them, where a line takes 16: the row shows each
    // list's numbers before its values there, a marker's number with its value taking 66 px. At
    // 8 x 8 (68 px wide) they leave 22 and 12 px: there the row keeps its place over the glyphs,
    // drawn over them on its backing. In the windows that hold it (4 x 4 at 2560 x 1440; 8 x 8 at
    // 1920 x 1080, where in the chart 148 px wide they leave 62 px left of them, narrower than a
    // marker's number with its value (72 px): each marker's value stands under its number (59 px);
    // at 3840 x 2160, where the glyphs leave 171 px either side, 168 px two pixels off them, and the
    // row, the active trace's numbers and abscissas with the values, takes 167 px, and at
    // 5120 x 2880) it keeps clear of them.
    QSize size = usualSize();
    const auto glyphsClear = [&](int count) { return count < 64 || size != usualSize(); };
    for (const Sized& sized : {Sized{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize()},
                               Sized{{16, layout::LayoutType::Grid4x4, "4x4-at-2560x1440"}, QSize(2560, 1440)},
                               Sized{{64, layout::LayoutType::Auto, "8x8"}, usualSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-1920x1080"}, largeSize()},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-3840x2160"}, QSize(3840, 2160)},
                               Sized{{64, layout::LayoutType::Auto, "8x8-at-5120x2880"}, QSize(5120, 2880)}}) {
        const Layout& each = sized.layout;
        SCOPED_TRACE(std::string("in a row ") + each.name);
        size = sized.holding;
        ASSERT_TRUE(resizeWindow(size));
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        ASSERT_TRUE(waitFor([&] { return shown(each.count); }, 60000));
        // Every trace carries the coupled markers.
        for (TraceView* view : *traces->traces())
            EXPECT_EQ(view->markers()->size(), 2) << "a trace without the coupled markers";
        QQuickItem* values = nullptr;
        const auto valuesList = [&] {
            values = nullptr;
            for (QQuickItem* list : items("alignedMarkerList"))
                if (list->property("trace").value<QObject*>() == first)
                    values = list;
            return values != nullptr;
        };
        ASSERT_TRUE(waitFor(valuesList));
        EXPECT_TRUE(waitFor([&] {
            if (!valuesList() ||
                !readOutsPlacedWell(first, &why, false, true, "alignedMarkerList", 1, glyphsClear(each.count)))
                return false;
            if (values->property("showNumbers").toBool())
                return true;
            // The numbers and abscissas once, for the active trace, before the values.
            QQuickItem* numbers = nullptr;
            for (QQuickItem* list : items("activeNumbers"))
                if (list->property("trace").value<QObject*>() == first)
                    numbers = list;
            if (!numbers || items("markerNumber", numbers).size() != 2 || items("abscissaInput", numbers).size() != 2) {
                why = QStringLiteral("the row shows its values without the active trace's numbers");
                return false;
            }
            if (sceneRect(numbers).right() > sceneRect(values).left()) {
                why = QStringLiteral("the active trace's numbers do not stand before the values");
                return false;
            }
            return readOutsPlacedWell(first, &why, false, true, "activeNumbers", 0, glyphsClear(each.count));
        })) << why.toStdString();
        // The abscissas in the wide diagrams of 2 x 2; too narrow for them at 8 x 8, each list
        // shows its numbers.
        if (each.count == 4) {
            EXPECT_FALSE(values->property("showNumbers").toBool());
        }
        if (each.count == 64 && size == usualSize()) {
            EXPECT_TRUE(values->property("showNumbers").toBool());
        }
        // At 8 x 8 at 1920 x 1080, each marker's value under its number beside the glyphs: the row
        // keeps its place and form over the sweeps that follow (their noise changes the values'
        // texts and moves the glyphs a little), clear of the glyphs.
        if (each.count == 64 && size == largeSize()) {
            ASSERT_TRUE(nextFrame());
            const QRectF before = sceneRect(values);
            QSignalSpy swept(channel()->measurement(), &Measurement::finished);
            for (int sweep = 1; sweep <= 3; ++sweep) {
                ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; }, 20000)) << "no sweep " << sweep;
                ASSERT_TRUE(nextFrame());
                EXPECT_TRUE(values->property("showNumbers").toBool()) << "after sweep " << sweep;
                EXPECT_NEAR(sceneRect(values).top(), before.top(), 0.5) << "after sweep " << sweep;
                EXPECT_NEAR(sceneRect(values).left(), before.left(), 0.5) << "after sweep " << sweep;
                EXPECT_TRUE(readOutsPlacedWell(first, &why, false, true, "alignedMarkerList", 1, true))
                    << "after sweep " << sweep << ": " << why.toStdString();
            }
        }
        expectReadOutsInPicture();
        screenshot(qPrintable(QStringLiteral("layout-%1-in-a-row").arg(QLatin1String(each.name))));
    }
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// Three traces in one diagram, each with two markers, their read-out lists stored at one place, at
// places where they would meet and at places apart, from one diagram to 8 x 8 in the window at
// 1280 x 800: the lists stand apart, none drawn over another, each showing the markers whose rows
// its room holds whole (in one diagram and in a quarter of the window every marker's; with
// rectangular traces at 4 x 4 as well, the lists the room under the first one leaves out standing
// beside it, each marker's number before its values; with round traces alone at 4 x 4 every
// marker's too, beside a smaller circle, each Smith marker's three values on one line), every
// field's whole text inside its box,
// off the captions, glyphs, axis labels and a round chart's circle; the trace table above the
// chart shows whole rows. A click on a number in the second
// trace's list, which stands under the first one's, makes that marker and trace active. In the
// windows that hold them every marker's read-outs show at each place, clear of the glyphs: at 4 x 4
// the usual one, 1920 x 1080 for a Smith trace among rectangular ones; at 8 x 8 2560 x 1440, and
// 3840 x 2160 for a Smith trace among rectangular ones (at 2560 x 1440 the column right of the
// narrower chart, down beside its X axis, holds four of the six markers' read-outs). At 8 x 8 in
// the usual window, those of as many markers as the table says at the least.
void DiagramLayoutsOfMainWindow::severalTracesUpToEightByEight(const Shared& formats)
{
    QList<TraceView*> all;
    ASSERT_NO_FATAL_FAILURE(threeMarkedTraces(formats.first, formats.others, all));
    TraceView* first = all.first();
    const bool round = formats.first != trace::TraceFormat::LogMag || formats.others != trace::TraceFormat::LogMag;
    struct Places
    {
        const char* name;
        QList<QPointF> at;
    };
    const QList<Places> places{{"at one place", {{0, 0}, {0, 0}, {0, 0}}},
                               {"where they meet", {{0, 0}, {24, 10}, {48, 20}}},
                               {"apart", {{0, 0}, {0, 1e4}, {1e4, 1e4}}}};
    const auto place = [&](const Places& each) {
        for (qsizetype i = 0; i < all.size(); ++i) {
            QObject* properties = all[i]->property("viewProperties").value<QObject*>();
            properties->setProperty("markerListPositionX", each.at[i].x());
            properties->setProperty("markerListPositionY", each.at[i].y());
        }
    };
    QString why;
    // The markers at 4.5 GHz, in the middle of the sweep. Up to 4 x 4 the read-outs keep clear of
    // the glyphs. At 8 x 8 in the usual window no room clear of the glyphs of the three traces,
    // which stand in one column across the chart's height, holds a marker's number and value
    // (66 px in the smaller type, its number over its value 53 px): the chart is 67 px wide, its
    // glyphs (28 px with their numbers beside, 3 px apart) leave 22 px left and 12 px right of
    // them. There the lists keep their places over the glyphs, drawn over them on their backing
    // (the round charts' read-outs keep clear as ever). At 1920 x 1080 the chart narrows for a
    // column of the read-outs right of it: they keep clear of the glyphs there.
    bool glyphsClear = true;
    // Every trace's read-outs placed well (every marker's, or those their room holds), the lists
    // apart and the trace tables' rows whole; `shared` the chart the three share.
    QQuickItem* shared = nullptr;
    const auto standApart = [&](bool everyMarker) {
        QQuickItem* list = listOf(first);
        shared = list ? enclosing(list, "diagramChart") : nullptr;
        if (!shared)
            return false;
        for (TraceView* view : all)
            if (!readOutsPlacedWell(view, &why, round, everyMarker, "freeMarkerList", 0, glyphsClear))
                return false;
        return listsApart(shared, &why) && tableRowsWhole(&why);
    };
    // How many markers' read-outs show, of every list of the three.
    const auto shownRows = [&] {
        int rows = 0;
        for (TraceView* view : all)
            for (QQuickItem* list : listsOf(view, listOf(view)))
                rows += list->property("shownRows").toInt();
        return rows;
    };
    const bool mixed = round && formats.others == trace::TraceFormat::LogMag;
    for (const Layout& layout : {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
                                 Layout{16, layout::LayoutType::Grid4x4, "4x4"}, Layout{64, layout::LayoutType::Auto, "8x8"}}) {
        ASSERT_TRUE(showLayout(layout)) << items("diagramFrame").size();
        glyphsClear = layout.count < 64;
        for (const Places& each : places) {
            SCOPED_TRACE(std::string(formats.name) + " " + layout.name + " " + each.name);
            place(each);
            // Every marker's read-outs where the diagram is large; else those the room holds.
            EXPECT_TRUE(waitFor([&] { return standApart(layout.count <= formats.everyMarkerUpTo); })) << why.toStdString();
            if (layout.count == 64) {
                EXPECT_TRUE(waitFor([&] { return shownRows() >= formats.shownAtEightByEight; }))
                    << shownRows() << " markers' read-outs show";
            }
            if (layout.count == 16) {
                EXPECT_TRUE(waitFor([&] { return shownRows() >= formats.shownAtFourByFour; }))
                    << shownRows() << " markers' read-outs show";
                // Beside the Smith chart drawn with rectangular traces, the column of the read-outs
                // right of the narrower chart reaches down beside its X axis, and its test caption
                // stands at its top in the diagram's margin above the chart.
                if (mixed) {
                    double lowest = 0;
                    for (TraceView* view : all)
                        for (QQuickItem* list : listsOf(view, listOf(view)))
                            for (QQuickItem* value : items("responseLabel", list))
                                if (value->isVisible())
                                    lowest = std::max(lowest, sceneRect(value).bottom());
                    EXPECT_GT(lowest, sceneRect(shared).bottom() + 0.5) << "no read-out beside the X axis";
                    const QList<QQuickItem*> captions = items("limitCaption", shared);
                    ASSERT_FALSE(captions.isEmpty()) << "no caption shows";
                    EXPECT_LT(textRect(captions.first()).top(), sceneRect(shared).top() - 0.5)
                        << "the caption stands below the chart's top";
                    EXPECT_GE(sceneRect(captions.first()).left(), sceneRect(shared).right())
                        << "the caption stands over the chart";
                }
                // Beside a chart of round traces alone the circle is drawn smaller, to a fifth of
                // the drawing area's width at the least, and each Smith marker's three values stand
                // on one line after its number.
                if (round && !mixed) {
                    QQuickItem* area = enclosing(shared, "plotter");
                    ASSERT_NE(area, nullptr);
                    EXPECT_LT(shared->width(), shared->height()) << "the circle is not drawn smaller";
                    EXPECT_GE(shared->width(), area->width() / 5 - 0.5);
                    QQuickItem* smith = listOf(first);
                    ASSERT_NE(smith, nullptr);
                    QQuickItem* number = items("markerNumber", smith).value(0);
                    ASSERT_NE(number, nullptr);
                    int onItsLine = 0;
                    for (QQuickItem* value : items("responseLabel", smith)) {
                        const QRectF at = textRect(value);
                        const QRectF line = textRect(number);
                        onItsLine += at.top() < line.bottom() && line.top() < at.bottom();
                    }
                    EXPECT_EQ(onItsLine, 3) << "the first Smith marker's values do not stand on its number's line";
                }
            }
            // Where the room under the first list leaves the others out, they stand beside it.
            if (layout.count == 16 && formats.everyMarkerUpTo >= 16) {
                QList<QRectF> boxes;
                for (TraceView* view : all)
                    boxes << sceneRect(listOf(view));
                EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& one) {
                    return std::any_of(boxes.begin(), boxes.end(),
                                       [&](const QRectF& other) { return one.left() >= other.right(); });
                })) << "no list stands beside another";
                // A click on the second number of the third trace's list, beside the first one's,
                // makes that marker and trace active.
                if (std::string(each.name) == "at one place") {
                    TraceView* third = all[2];
                    QQuickItem* number = items("markerNumber", listOf(third)).value(1);
                    ASSERT_NE(number, nullptr);
                    ASSERT_TRUE(dud::test::clickItem(window, number));
                    EXPECT_TRUE(waitFor([&] { return third->markers()->activeMarkerIndex() == 1 && trace() == third; }))
                        << third->markers()->activeMarkerIndex();
                    EXPECT_TRUE(waitFor([&] { return standApart(true); })) << why.toStdString();
                }
            }
            // At 4 x 4 the chart (its circle's size with round traces) and the lists keep their
            // places over the sweeps that follow, whose noise changes the values' texts.
            if (layout.count == 16) {
                ASSERT_NE(shared, nullptr);
                ASSERT_TRUE(nextFrame());
                const double chartWidth = shared->width();
                QList<QRectF> before;
                for (TraceView* view : all)
                    before << sceneRect(listOf(view));
                QSignalSpy swept(channel()->measurement(), &Measurement::finished);
                for (int sweep = 1; sweep <= 3; ++sweep) {
                    ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; }, 20000)) << "no sweep " << sweep;
                    ASSERT_TRUE(nextFrame());
                    EXPECT_EQ(shared->width(), chartWidth) << "after sweep " << sweep;
                    for (qsizetype i = 0; i < all.size(); ++i) {
                        const QRectF now = sceneRect(listOf(all[i]));
                        EXPECT_NEAR(now.top(), before[i].top(), 0.5) << "list " << i << " after sweep " << sweep;
                        EXPECT_TRUE(std::abs(now.left() - before[i].left()) < 0.5 ||
                                    std::abs(now.right() - before[i].right()) < 0.5)
                            << "list " << i << " after sweep " << sweep << " stands at " << now.left() << " to "
                            << now.right() << ", before at " << before[i].left() << " to " << before[i].right();
                    }
                }
                EXPECT_TRUE(standApart(layout.count <= formats.everyMarkerUpTo)) << why.toStdString();
            }
            screenshot(qPrintable(QStringLiteral("layout-three-traces-%1-%2-%3")
                                      .arg(QLatin1String(formats.name), QLatin1String(layout.name),
                                           QString::fromLatin1(each.name).replace(QLatin1Char(' '), QLatin1Char('-')))));
            if (layout.count == 1 && std::string(each.name) == "at one place") {
                // The second trace's list stands under the first one's: a click on its second
                // marker's number makes that marker active and its trace the active one.
                TraceView* second = all[1];
                QQuickItem* secondList = listOf(second);
                ASSERT_NE(secondList, nullptr);
                EXPECT_GT(sceneRect(secondList).top(), sceneRect(listOf(first)).bottom());
                QQuickItem* number = items("markerNumber", secondList).value(1);
                ASSERT_NE(number, nullptr);
                ASSERT_TRUE(dud::test::clickItem(window, number));
                EXPECT_TRUE(waitFor([&] { return second->markers()->activeMarkerIndex() == 1 && trace() == second; }))
                    << second->markers()->activeMarkerIndex();
                EXPECT_TRUE(waitFor([&] { return listsApart(shared, &why); })) << why.toStdString();

                // The third list dragged with the mouse by its first number onto the first list:
                // it keeps the place it was dropped at and stands apart from the lists before it.
                TraceView* third = all[2];
                QQuickItem* thirdNumber = items("markerNumber", listOf(third)).value(0);
                QQuickItem* firstNumber = items("markerNumber", listOf(first)).value(0);
                ASSERT_NE(thirdNumber, nullptr);
                ASSERT_NE(firstNumber, nullptr);
                QObject* thirdPlace = third->property("viewProperties").value<QObject*>();
                const QPointF before(thirdPlace->property("markerListPositionX").toDouble(),
                                     thirdPlace->property("markerListPositionY").toDouble());
                ASSERT_NO_FATAL_FAILURE(drag(centreOf(thirdNumber), centreOf(firstNumber) + QPoint(40, 0), 12));
                EXPECT_TRUE(waitFor([&] {
                    const QPointF after(thirdPlace->property("markerListPositionX").toDouble(),
                                        thirdPlace->property("markerListPositionY").toDouble());
                    return after != before;
                })) << "the drop kept no place";
                EXPECT_TRUE(waitFor([&] { return standApart(true); })) << why.toStdString();
                screenshot(qPrintable(QStringLiteral("layout-three-traces-%1-1-dropped").arg(QLatin1String(formats.name))));
                place(each);
            }
        }
        // At 4 x 4 the first diagram's table holds fewer rows than its three traces: turned by the
        // wheel, it comes to rest with whole rows in sight, a later one first.
        if (layout.count == 16) {
            QQuickItem* rows = nullptr;
            for (QQuickItem* each : items("traceRows"))
                if (each->property("count").toInt() == 3)
                    rows = each;
            ASSERT_NE(rows, nullptr);
            ASSERT_LT(rows->height(), 3 * 22.0) << "the table holds every row";
            ASSERT_NO_FATAL_FAILURE(wheel(centreOf(rows), -120));
            EXPECT_TRUE(waitFor([&] {
                return rows->property("contentY").toDouble() > 0 && !rows->property("moving").toBool() &&
                       tableRowsWhole(&why);
            })) << rows->property("contentY").toDouble() << ": " << why.toStdString();
            screenshot(qPrintable(QStringLiteral("layout-three-traces-%1-4x4-table-scrolled").arg(QLatin1String(formats.name))));
        }
        // The picture of the window's diagrams holds the read-outs where the window shows them.
        expectReadOutsInPicture();
        // In the window that holds them, every marker's read-outs at each place, clear of the
        // glyphs, in the window and in the picture.
        const QSize holding = layout.count == 16   ? formats.holdingFourByFour
                              : layout.count == 64 ? formats.holdingEightByEight
                                                   : usualSize();
        if (holding != usualSize()) {
            ASSERT_TRUE(resizeWindow(holding));
            ASSERT_TRUE(waitFor([&] { return shown(layout.count); }, 60000));
            glyphsClear = true;
            const std::string at = std::to_string(holding.width()) + " x " + std::to_string(holding.height());
            for (const Places& each : places) {
                SCOPED_TRACE(std::string(formats.name) + " " + layout.name + " at " + at + " " + each.name);
                place(each);
                EXPECT_TRUE(waitFor([&] { return standApart(true) && shownRows() == 6; }))
                    << shownRows() << " markers' read-outs show: " << why.toStdString();
            }
            expectReadOutsInPicture();
            screenshot(qPrintable(QStringLiteral("layout-three-traces-%1-%2-at-%3x%4")
                                      .arg(QLatin1String(formats.name), QLatin1String(layout.name))
                                      .arg(holding.width()).arg(holding.height())));
            ASSERT_TRUE(resizeWindow(usualSize()));
            ASSERT_TRUE(waitFor([&] { return shown(layout.count); }, 60000));
            glyphsClear = layout.count < 64;
        }
        // At 8 x 8 in a larger window as well.
        if (layout.count == 64) {
            ASSERT_TRUE(resizeWindow(largeSize()));
            ASSERT_TRUE(waitFor([&] { return shown(layout.count); }, 60000));
            glyphsClear = true;
            for (const Places& each : places) {
                SCOPED_TRACE(std::string(formats.name) + " 8x8 at 1920 x 1080 " + each.name);
                place(each);
                // Three rectangular traces: every marker's, the list the room under the others
                // leaves out standing beside them, its rows wrapped to the width left there; three
                // round ones: every marker's as well, beside the circle, the captions and the lists
                // reaching into the diagram's margins above and below the chart.
                EXPECT_TRUE(waitFor([&] { return standApart(formats.shownAtLargeEightByEight >= 6); }))
                    << why.toStdString();
                EXPECT_TRUE(waitFor([&] { return shownRows() >= formats.shownAtLargeEightByEight; }))
                    << shownRows() << " markers' read-outs show";
                // Beside the Smith chart drawn with rectangular traces, the lists right of the
                // narrower chart reach down beside its X axis (a row more shows there).
                if (mixed) {
                    EXPECT_TRUE(waitFor([&] {
                        double lowest = 0;
                        for (TraceView* view : all)
                            for (QQuickItem* list : listsOf(view, listOf(view)))
                                for (QQuickItem* value : items("responseLabel", list))
                                    if (value->isVisible())
                                        lowest = std::max(lowest, sceneRect(value).bottom());
                        return shared && lowest > sceneRect(shared).bottom() + 0.5;
                    })) << "no read-out beside the X axis";
                    // Stored at the top (at each place), the first list stands at the top of that
                    // room, in the diagram's margin above the chart.
                    EXPECT_TRUE(waitFor([&] {
                        QQuickItem* list = listOf(first);
                        return shared && list && sceneRect(list).top() < sceneRect(shared).top() - 0.5;
                    })) << "the first list stands below the chart's top";
                }
                // The first trace's list, too narrow beside the caption for its values, stands
                // below it with every marker's.
                if (!round) {
                    EXPECT_TRUE(waitFor([&] {
                        return readOutsPlacedWell(first, &why, false, true, "freeMarkerList", 1, true);
                    })) << why.toStdString();
                }
            }
            // The picture holds them as well (beside three round traces' circle, in the diagram's
            // margins too).
            expectReadOutsInPicture();
            screenshot(qPrintable(QStringLiteral("layout-three-traces-%1-8x8-at-1920x1080").arg(QLatin1String(formats.name))));
            ASSERT_TRUE(resizeWindow(usualSize()));
        }
    }
}

// A Smith trace and two rectangular ones sharing one diagram, straight from one diagram to 4 x 4
// in the window at 1280 x 800: the test captions take their width once (the window warns of no
// layout that feeds itself; the fixture fails on any warning), each whole, and the read-outs keep
// whole, off the captions and the circle.
TEST_F(DiagramLayoutsOfMainWindow, CaptionsAndReadOutsOfThreeTracesGoingStraightToFourByFour)
{
    QList<TraceView*> all;
    ASSERT_NO_FATAL_FAILURE(threeMarkedTraces(trace::TraceFormat::SmithRjX, trace::TraceFormat::LogMag, all));
    TraceView* first = all.first();
    ASSERT_TRUE(showLayout(Layout{16, layout::LayoutType::Grid4x4, "4x4"})) << items("diagramFrame").size();
    QString why;
    EXPECT_TRUE(waitFor([&] {
        QQuickItem* list = listOf(first);
        QQuickItem* chart = list ? enclosing(list, "diagramChart") : nullptr;
        if (!chart || items("limitCaption", chart).isEmpty()) {
            why = QStringLiteral("no caption shows");
            return false;
        }
        for (TraceView* view : all)
            if (!readOutsPlacedWell(view, &why, true, false, "freeMarkerList", view == first ? 1 : 0))
                return false;
        return listsApart(chart, &why);
    })) << why.toStdString();
    screenshot("layout-three-traces-straight-to-4x4");
}

// At 8 x 8 in the usual window three of the six markers' read-outs, over the glyphs: the chart is
// 67 px wide and 57 px high, and the six rows on one line each (14 px with the two pixels between
// lines) would take 84 px, so their lines are set one on another (12 px, the 9 px type). The first
// trace's two rows take 24 px; the other traces' values (as "-33.679778 dB", 58 px) do not hold on
// a line with their number (12 px and a pixel's gap) in the chart's 67 px, each of their rows
// taking two lines, 24 px: the second trace's first row takes the chart to 48 px, and the 9 px
// left hold no line. (The first marker's of each of the three traces would take 60 px.)
TEST_F(DiagramLayoutsOfMainWindow, ReadOutListsOfThreeRectangularTracesStandApartUpToEightByEight)
{
    severalTracesUpToEightByEight(Shared{trace::TraceFormat::LogMag, trace::TraceFormat::LogMag,
                                         "rectangular", 16, 6, 3, 6, usualSize(), QSize(2560, 1440)});
}

// Four of the six markers' read-outs at 4 x 4 in the usual window: the column right of the
// narrower chart (a third of the drawing area's width), down beside its X axis and up into the
// diagram's margin above the chart (5 px, the caption at its top), leaves the third trace's two
// rows (24 px) 11 px under the others, 13 px short; five at 8 x 8 in the 1920 x 1080 window, where,
// up into that margin as well, it leaves the third trace's second row 7 px short. (Only a wider
// column, which the chart's third of the width does not leave, would set each Smith marker's
// second and third values on one line.) None at 8 x 8 in the usual window: no room beside the
// circle nor in a column right of the chart that it can make holds a Smith marker's widest value
// (59 px with a digit's room 64 px; the column, the chart kept at a third of the width, 46 px) nor a
// rectangular one's (58 px) with its number above it (see the test of a Smith trace and a
// rectangular one).
TEST_F(DiagramLayoutsOfMainWindow, ReadOutListsOfASmithAndTwoRectangularTracesStandApartUpToEightByEight)
{
    severalTracesUpToEightByEight(
        Shared{trace::TraceFormat::SmithRjX, trace::TraceFormat::LogMag, "smith-and-rectangular", 4, 4, 0, 5,
               QSize(1920, 1080), QSize(3840, 2160)});
}

// At 8 x 8 in the 1920 x 1080 window every marker's read-outs: the chart's own height left the
// third trace's second row 9 px short; the captions and the lists beside the circle take the
// diagram's margins above and below the chart (5 of their 6 px each). At 8 x 8 in the usual window
// two of the six: beside the circle drawn smaller (30 px) the room, 72 px high with the margin
// above the chart, holds the Smith trace's two markers' three lines of 12 px each; the first
// marker's of each of the three traces (36 px and two polar ones' 24 px) would take 84 px, 12 px
// short, and no line beside that circle (76 px) holds a polar marker's number with its two values
// (127 px).
TEST_F(DiagramLayoutsOfMainWindow, ReadOutListsOfThreeRoundTracesStandApartUpToEightByEight)
{
    severalTracesUpToEightByEight(Shared{trace::TraceFormat::SmithRjX, trace::TraceFormat::PolarLog, "round", 4, 6, 2, 6, usualSize(), QSize(2560, 1440)});
}


// The window's trace measuring S21 with three markers at the middle of the sweep (where new
// markers start), laid out from one diagram to 4 x 4 by clicks in the window at 1280 x 800 and at
// 8 x 8 in one at 1920 x 1080: every marker's read-outs keep clear of every marker glyph of their
// diagram (icon and number), of the captions and axis labels, each field's whole text in its box.
// At 8 x 8 the glyphs in the middle of the chart (148 px wide) leave no room clear of them for a
// marker's number and value: the chart narrows for a column of the read-outs right of it. The
// glyph numbers of the markers standing at one point stand side by side, none over another.
TEST_F(DiagramLayoutsOfMainWindow, ReadOutsOfThreeMarkersATraceKeepClearOfTheGlyphsUpToEightByEight)
{
    struct Case
    {
        Layout layout;
        QSize size;
        // How many of a trace's three markers' read-outs show at the least.
        int fewestRows;
    };
    TraceController* traces = channel()->traceController();
    traces->property("viewSettings").value<QObject*>()->setProperty("markersOfActiveTraceOnly", false);
    // The window's trace measures S21.
    ASSERT_EQ(traces->traces()->size(), 1);
    traces->setMeasurementPorts(trace(), 1, 0);
    ASSERT_TRUE(waitFor([&] {
        return trace() && trace()->dataTrace() &&
               trace()->dataTrace()->traceConfigurationDisplayingName() == QLatin1String("S21");
    }));
    QList<TraceView*> transmissions;
    QStringList measured;
    for (TraceView* view : *traces->traces()) {
        view->markers()->addMarkers(3);
        const QString name = view->dataTrace() ? view->dataTrace()->traceConfigurationDisplayingName() : QString();
        measured << name;
        if (name == QLatin1String("S21"))
            transmissions << view;
    }
    ASSERT_FALSE(transmissions.isEmpty()) << "no S21 trace in the window: " << measured.join(QLatin1Char(' ')).toStdString();
    for (const Case& each : {Case{{1, layout::LayoutType::Single, "1"}, usualSize(), 3},
                             Case{{4, layout::LayoutType::Grid2x2, "2x2"}, usualSize(), 3},
                             Case{{16, layout::LayoutType::Grid4x4, "4x4"}, usualSize(), 3},
                             Case{{64, layout::LayoutType::Auto, "8x8"}, largeSize(), 3}}) {
        SCOPED_TRACE(std::string("three markers a trace ") + each.layout.name + " at " +
                     std::to_string(each.size.width()) + " x " + std::to_string(each.size.height()));
        ASSERT_TRUE(resizeWindow(each.size));
        ASSERT_TRUE(showLayout(each.layout)) << items("diagramFrame").size();
        QString why;
        EXPECT_TRUE(waitFor([&] {
            for (TraceView* view : transmissions) {
                if (!view->visible())
                    continue;
                if (!readOutsPlacedWell(view, &why, false, each.fewestRows >= 3, "freeMarkerList", each.fewestRows))
                    return false;
            }
            return glyphNumbersApart(&why);
        })) << why.toStdString();
        // The lists and the chart keep their places over the sweeps that follow (their noise moves
        // the glyphs within their held boxes and changes the values' texts).
        QQuickItem* list = listOf(transmissions.first());
        QQuickItem* chart = list ? enclosing(list, "diagramChart") : nullptr;
        ASSERT_NE(chart, nullptr);
        // (Once the chart has come to rest: the side menu the layout was chosen in has closed.)
        ASSERT_TRUE(waitFor([&] {
            const double before = chart->width();
            return nextFrame() && chart->width() == before;
        }));
        const double chartWidth = chart->width();
        const QPointF listAt = sceneRect(list).topLeft();
        QSignalSpy swept(channel()->measurement(), &Measurement::finished);
        for (int sweep = 1; sweep <= 3; ++sweep) {
            ASSERT_TRUE(waitFor([&] { return swept.size() >= sweep; })) << "no sweep " << sweep;
            ASSERT_TRUE(nextFrame());
            EXPECT_EQ(chart->width(), chartWidth) << "after sweep " << sweep;
            EXPECT_EQ(sceneRect(list).topLeft(), listAt) << "after sweep " << sweep;
        }
        EXPECT_TRUE(readOutsPlacedWell(transmissions.first(), &why, false, true)) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("layout-three-markers-%1").arg(QLatin1String(each.layout.name))));
        expectReadOutsInPicture();
    }
}

// Two traces over 16 and 64 diagrams set up over the remote commands, as a fresh window takes them:
// the first trace with markers at 2 and 6 GHz, the second with one at 2 GHz, the single marker
// read-out off, a limit line on each trace and the tests of both traces, of the first or of the
// second on. In the window at 1280 x 800 and at 1920 x 1080, each read-out shown is whole and clear
// of the glyphs, the captions and the other lists, every marker's where the chart holds them; no
// list without a row and no caption's backing without a caption draws over the chart or its axis
// labels; and the layout is what the state gives, whatever came before: a side menu opened and
// closed by clicks gives back the same lists, rows and captions at the same places.
TEST_F(DiagramLayoutsOfMainWindow, ReadOutsOfTestedTracesShowWholeAndKeepTheirLayoutOverASideMenu)
{
    dud::core::testing::RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    // Each line sent at once; the error queue read after the lines, empty.
    const auto send = [&](const std::vector<QString>& lines) { return client.sendAll(lines); };
    // What the window shows of the read-outs and captions: each list that shows a marker's row
    // (its name, trace and rows) and each caption (its text), where it stands.
    struct Shown
    {
        QString what;
        QRectF at;
    };
    const auto shownLayout = [&] {
        QList<Shown> shown;
        for (const char* name :
             {"freeMarkerList", "continuedMarkerList", "alignedMarkerList", "setAsideMarkerList"})
            for (QQuickItem* list : items(name)) {
                const int rows = list->property("shownRows").toInt();
                if (rows == 0)
                    continue;
                auto* of = list->property("trace").value<QObject*>();
                shown.push_back({QStringLiteral("%1 of %2, %3 rows")
                                     .arg(QLatin1String(name), of ? of->property("name").toString() : QString())
                                     .arg(rows),
                                 sceneRect(list)});
            }
        for (const char* name : {"limitCaption", "rippleCaption", "peakCaption"})
            for (QQuickItem* caption : items(name))
                shown.push_back({QStringLiteral("the caption \"%1\"").arg(caption->property("text").toString()),
                                 textRect(caption)});
        std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
            return a.what != b.what ? a.what < b.what : a.at.y() < b.at.y();
        });
        return shown;
    };
    // The same lists and captions at the same places, within 2 px (a sweep's noise changes the
    // values' widths, not where a list stands).
    const auto sameLayout = [&](const QList<Shown>& before, const QList<Shown>& now, QString* why) {
        const auto list = [&](const QList<Shown>& all) {
            QStringList said;
            for (const Shown& each : all)
                said << each.what + QStringLiteral(" at ") + describe(each.at);
            return said.join(QStringLiteral("; "));
        };
        bool same = before.size() == now.size();
        for (qsizetype i = 0; same && i < before.size(); ++i)
            same = before[i].what == now[i].what && std::abs(before[i].at.x() - now[i].at.x()) <= 2 &&
                   std::abs(before[i].at.y() - now[i].at.y()) <= 2;
        if (!same)
            *why = QStringLiteral("before: ") + list(before) + QStringLiteral("; now: ") + list(now);
        return same;
    };
    struct Tested
    {
        bool first;
        bool second;
        const char* name;
    };
    // How many diagrams in which window; whether its chart holds every marker's read-outs (else
    // those it has no room for are left out, never cut) and whether clear of the glyphs (else,
    // where no room clear of the two traces' glyphs at 2 GHz holds a row, drawn over them on
    // their backing); and how many traces (the first one alone: its two markers, tested or not).
    struct Case
    {
        int diagrams;
        QSize size;
        const char* name;
        bool every;
        bool glyphsClear;
        int traces = 2;
    };
    const std::vector<Tested> ofTwo = {Tested{true, true, "both traces tested"},
                                       Tested{true, false, "the first tested"},
                                       Tested{false, true, "the second tested"}};
    const std::vector<Tested> ofOne = {Tested{true, false, "the trace tested"},
                                       Tested{false, false, "the trace untested"}};
    // The fresh window's case first: 64 diagrams at 1280 x 800, both traces' tests on, where the
    // three read-outs show (the captions left out). At 8 x 8 in the window at 1920 x 1080 the
    // chart narrows for a column of the read-outs right of it, which holds the three markers'
    // rows whole, clear of every glyph (the captions then left out); the first trace alone keeps
    // its list at its place, clear of its glyphs, tested or not.
    for (const Case& each : {Case{64, usualSize(), "8x8", true, false}, Case{16, usualSize(), "4x4", false, false},
                             Case{16, largeSize(), "4x4-at-1920x1080", true, true},
                             Case{64, largeSize(), "8x8-at-1920x1080", true, true},
                             Case{64, largeSize(), "8x8-at-1920x1080-one-trace", true, true, 1}})
        for (const Tested& tested : each.traces == 1 ? ofOne : ofTwo) {
            const std::string state = std::string(each.name) + ", " + tested.name;
            SCOPED_TRACE(state);
            ASSERT_TRUE(showSaveRecallMenu(false));
            ASSERT_TRUE(resizeWindow(each.size));
            ASSERT_TRUE(send({QStringLiteral("CALC1:PAR:COUN %1").arg(each.traces),
                              QStringLiteral("DISP:WIND1:SPL %1").arg(each.diagrams)}));
            ASSERT_TRUE(waitFor([&] { return shown(each.diagrams); }, 120000)) << items("diagramFrame").size();
            const QString onOff[] = {QStringLiteral("OFF"), QStringLiteral("ON")};
            std::vector<QString> setUp = {QStringLiteral("DISP:WIND1:ANN:MARK:SING OFF"), QStringLiteral("CALC1:PAR1:SEL"),
                                          QStringLiteral("CALC1:MARK1 ON"), QStringLiteral("CALC1:MARK1:X 2E9"),
                                          QStringLiteral("CALC1:MARK2 ON"), QStringLiteral("CALC1:MARK2:X 6E9")};
            if (each.traces > 1)
                setUp.insert(setUp.end(), {QStringLiteral("CALC1:PAR2:SEL"), QStringLiteral("CALC1:MARK1 ON"),
                                           QStringLiteral("CALC1:MARK1:X 2E9"),
                                           QStringLiteral("CALC1:LIM:DATA 1,2,1.8e9,2.3e9,-0.1,-0.1"),
                                           QStringLiteral("CALC1:LIM ") + onOff[tested.second],
                                           QStringLiteral("CALC1:PAR1:SEL")});
            else
                setUp.push_back(QStringLiteral("CALC1:LIM:DATA 1,2,1.8e9,2.3e9,-0.1,-0.1"));
            setUp.push_back(QStringLiteral("CALC1:LIM ") + onOff[tested.first]);
            ASSERT_TRUE(send(setUp));
            TraceController* traces = channel()->traceController();
            ASSERT_GE(traces->traces()->size(), each.traces);
            TraceView* first = (*traces->traces())[0];
            ASSERT_EQ(first->markers()->size(), 2);
            std::vector<TraceView*> views = {first};
            if (each.traces > 1) {
                TraceView* second = (*traces->traces())[1];
                ASSERT_EQ(second->markers()->size(), 1);
                views.push_back(second);
            }
            QString why;
            // Beside the side menu (a narrower chart) the read-outs shown whole, over the glyphs
            // where no room clear of them holds them.
            bool besideMenu = false;
            const auto wellShown = [&] {
                if (!nextFrame())
                    return false;
                const bool every = each.every && !besideMenu;
                for (TraceView* view : views)
                    if (!readOutsPlacedWell(view, &why, false, every, "freeMarkerList", every ? 1 : 0,
                                            each.glyphsClear && !besideMenu)) {
                        why = view->name() + QStringLiteral(": ") + why;
                        return false;
                    }
                for (QQuickItem* chart : items("diagramChart")) {
                    if (!listsApart(chart, &why) || !captionsStandClear(chart, nullptr, &why))
                        return false;
                }
                return noEmptyBacking(&why) && axesLabelled(&why);
            };
            EXPECT_TRUE(waitFor(wellShown)) << why.toStdString();
            screenshot(qPrintable(QStringLiteral("tested-traces-%1-%2%3")
                                      .arg(QLatin1String(each.name), tested.first ? QStringLiteral("1") : QString(),
                                           tested.second ? QStringLiteral("2") : QString())));
            const QList<Shown> before = shownLayout();
            // Over the next sweeps the read-outs stay where they are, whole (and clear of the glyphs
            // where they were): the column a chart narrows for stays while the sweeps' values come.
            {
                QSignalSpy swept(channel()->measurement(), &Measurement::finished);
                for (int sweeps = 1; sweeps <= 4; ++sweeps) {
                    ASSERT_TRUE(waitFor([&] { return swept.size() >= sweeps; }, 20000)) << "no sweep " << sweeps;
                    EXPECT_TRUE(wellShown()) << "after sweep " << sweeps << ": " << why.toStdString();
                    EXPECT_TRUE(sameLayout(before, shownLayout(), &why))
                        << "after sweep " << sweeps << ": " << why.toStdString();
                }
            }
            // Beside the side menu, narrower: still whole and clear.
            ASSERT_TRUE(showSaveRecallMenu(true));
            ASSERT_TRUE(waitFor([&] { return shown(each.diagrams); }, 60000));
            besideMenu = true;
            EXPECT_TRUE(waitFor(wellShown)) << "beside the side menu: " << why.toStdString();
            // Closed again: the same layout as before it opened.
            besideMenu = false;
            ASSERT_TRUE(showSaveRecallMenu(false));
            ASSERT_TRUE(waitFor([&] { return shown(each.diagrams); }, 60000));
            EXPECT_TRUE(waitFor(wellShown)) << "after the side menu: " << why.toStdString();
            EXPECT_TRUE(waitFor([&] { return nextFrame() && sameLayout(before, shownLayout(), &why); }))
                << "after the side menu opened and closed: " << why.toStdString();
        }
    ASSERT_TRUE(send({QStringLiteral("DISP:WIND1:SPL 1")}));
    ASSERT_TRUE(resizeWindow(usualSize()));
}

// The QML engine's internal errors: a function of an object whose context has gone asked for (a
// binding measuring an item that is being destroyed).
bool isQmlEngineInternalError(const QString& message)
{
    return message.startsWith(QLatin1String("QQmlVMEMetaObject"));
}

// Two to four traces in one diagram set up over the remote commands, a marker at 2 GHz on each
// and one more at 6 GHz on the first, every trace's list shown, their tests off and on (a limit
// line each, their captions at the top right): in one diagram and at 2 x 2, 4 x 4 and 8 x 8 in the
// window at 1280 x 800 and at 8 x 8 in one at 1920 x 1080, beside the Save/Recall side menu opened
// by a click or without it, the lists each at its own place, aligned in a column and (the markers coupled) in
// a row, with the markers' abscissas and values at 1 to 9 decimal places. Each list shows whole rows or is
// left out whole: a list without a row shows no field and takes no room, and the numbers standing before a
// row of the lists show only the markers whose values the row shows; each text shown is measured whole in its
// box (not elided, inside its field and its list), clear of the captions, axis labels and the other lists; a
// list left out is one whose first row the room it has does not hold (its height, or its widest value in the
// width it wraps at); and a trace whose list shows no row (at its place, or left out of the aligned group and
// set aside in a place of its own) is one whose first row no room of the chart off the captions and the other
// lists holds. Closed at last, lists aligned in a row, the window measures no list that goes: the QML engine
// tells of no function asked for where its object's context has gone, neither meanwhile.
void DiagramLayoutsOfMainWindow::listsAtEveryDecimalPlace(const Sided& each, int count)
{
    const LoggedMessages internalErrors(&isQmlEngineInternalError);
    dud::core::testing::RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    // Each line sent at once; the error queue read after the lines, empty (else a failure says
    // what it holds).
    const auto send = [&](const std::vector<QString>& lines) { return client.sendAll(lines, 120000); };
    MarkerDecimalPlaces* places = plugin->applicationSettings().measurementSystem()->markerDecimalPlaces();
    const int usualResponse = places->response();
    const int usualStimulus = places->stimulus();
    struct Alignment
    {
        const char* keyword;
        const char* list; // the lists' name
        bool coupled;
    };
    // The first row of a list left out, and the room it has: its row does not fit in it.
    const auto leftOutForLackOfRoom = [&](QQuickItem* list, QString* why) {
        QQuickItem* first = nullptr;
        for (QQuickItem* column : list->childItems())
            for (QQuickItem* row : column->childItems())
                if (row->property("index").toInt() == list->property("firstRow").toInt() &&
                    row->property("valueCount").isValid())
                    first = row;
        if (!first)
            return true;
        const double widest = first->property("widestText").toDouble();
        const double wrap = std::floor(list->property("wrapWidth").toDouble()) + 0.5;
        const double room = list->property("maximumHeight").toDouble() + 0.5;
        if (widest > wrap || first->height() > room)
            return true;
        *why = QStringLiteral("the %1 of %2 shows no row, where its first row (%3 high, its widest value %4) "
                              "fits in its room (%5 high, %6 wide)")
                   .arg(list->objectName(),
                        list->property("trace").value<QObject*>()->property("name").toString())
                   .arg(first->height())
                   .arg(widest)
                   .arg(room)
                   .arg(wrap);
        return false;
    };
    // Nowhere in the chart's drawing area off the captions (their text and backing) and the other
    // lists' fields, two pixels apart, does the list's first row fit on one line (over the glyphs
    // as it may be drawn on its backing).
    const auto noRoomForARow = [&](QQuickItem* list, QString* why) {
        QQuickItem* chart = enclosing(list, "diagramChart");
        QQuickItem* plotter = enclosing(chart, "plotter");
        QQuickItem* first = nullptr;
        for (QQuickItem* column : list->childItems())
            for (QQuickItem* row : column->childItems())
                if (row->property("index").toInt() == list->property("firstRow").toInt() &&
                    row->property("valueCount").isValid())
                    first = row;
        if (!chart || !plotter || !first)
            return true;
        const QRectF bounds = sceneRect(plotter);
        const double width = first->property("naturalWidth").toDouble();
        const double height = list->property("rowHeight").toDouble();
        if (width > bounds.width() || height > bounds.height())
            return true;
        QList<QRectF> taken;
        for (const char* name : {"traceFailsCaptionBacking", "limitCaption", "rippleCaption", "peakCaption"})
            for (QQuickItem* at : items(name, chart))
                taken << sceneRect(at).adjusted(-2, -2, 2, 2);
        for (const char* name : {"responseLabel", "abscissaInput", "markerNumber"})
            for (QQuickItem* at : items(name, chart))
                if (!list->isAncestorOf(at))
                    taken << sceneRect(at).adjusted(-2, -2, 2, 2);
        for (double y = bounds.top(); y + height <= bounds.bottom(); y += 1)
            for (double x = bounds.left(); x + width <= bounds.right(); x += 1) {
                const QRectF row(x, y, width, height);
                if (std::none_of(taken.begin(), taken.end(),
                                 [&](const QRectF& box) { return box.intersects(row); })) {
                    *why = QStringLiteral(
                               "the %1 of %2 shows no row, where its first row (%3 x %4) fits at %5,%6 "
                               "in the chart's %7")
                               .arg(list->objectName(),
                                    list->property("trace").value<QObject*>()->property("name").toString())
                               .arg(width)
                               .arg(height)
                               .arg(x)
                               .arg(y)
                               .arg(describe(bounds));
                    return false;
                }
            }
        return true;
    };
    ASSERT_TRUE(resizeWindow(each.size));
    // The traces in the first diagram; each diagram added brings one of its own.
    ASSERT_TRUE(send({QStringLiteral("CALC1:PAR:COUN %1").arg(count),
                      QStringLiteral("DISP:WIND1:SPL %1").arg(each.diagrams),
                      QStringLiteral("DISP:WIND1:ANN:MARK:SING OFF")}));
    ASSERT_TRUE(waitFor([&] { return shown(each.diagrams); }, 120000)) << items("diagramFrame").size();
    for (int k = 1; k <= count; ++k)
        ASSERT_TRUE(send({QStringLiteral("CALC1:PAR%1:SEL").arg(k), QStringLiteral("CALC1:MARK1 ON"),
                          QStringLiteral("CALC1:MARK1:X 2E9"),
                          QStringLiteral("CALC1:LIM:DATA 1,2,1.8e9,2.3e9,-0.1,-0.1")}));
    ASSERT_TRUE(send({QStringLiteral("CALC1:PAR1:SEL"), QStringLiteral("CALC1:MARK2 ON"),
                      QStringLiteral("CALC1:MARK2:X 6E9")}));
    TraceController* traces = channel()->traceController();
    ASSERT_EQ(traces->traces()->size(), count + each.diagrams - 1);
    QList<TraceView*> shared;
    for (int k = 0; k < count; ++k)
        shared << (*traces->traces())[k];
    if (each.besideMenu) {
        ASSERT_TRUE(showSaveRecallMenu(true));
        ASSERT_TRUE(waitFor([&] { return shown(each.diagrams); }, 60000));
    }
    const QString menuName = each.besideMenu ? QString() : QStringLiteral("-no-menu");
    // (The markers coupled in a row, last, stay on every trace for the case after it.)
    for (const Alignment& alignment :
         {Alignment{"NONE", "freeMarkerList", false}, Alignment{"VERT", "alignedMarkerList", false},
          Alignment{"HOR", "alignedMarkerList", true}})
        for (bool tested : {false, true}) {
            const std::string state = std::string(each.name) +
                                      (each.besideMenu ? "" : " without a side menu") + ", " +
                                      std::to_string(count) + " traces" + (tested ? ", tested" : "") +
                                      ", aligned " + alignment.keyword;
            SCOPED_TRACE(state);
            for (int k = 1; k <= count; ++k)
                ASSERT_TRUE(send({QStringLiteral("CALC1:PAR%1:SEL").arg(k),
                                  QStringLiteral("CALC1:LIM ") + (tested ? "ON" : "OFF")}));
            ASSERT_TRUE(send({QStringLiteral("CALC1:PAR1:SEL"),
                              QStringLiteral("CALC1:MARK:COUP ") + (alignment.coupled ? "ON" : "OFF"),
                              QStringLiteral("DISP:WIND1:ANN:MARK:ALIG ") + alignment.keyword}));
            for (int decimals = 1; decimals <= 9; ++decimals) {
                SCOPED_TRACE(std::to_string(decimals) + " decimal places");
                places->set_response(decimals);
                places->set_stimulus(decimals);
                QString why;
                QString rows;
                const bool well = waitFor([&] {
                    if (!nextFrame())
                        return false;
                    rows.clear();
                    int mostRows = 0;
                    for (TraceView* view : shared) {
                        QQuickItem* list = nullptr;
                        for (QQuickItem* at : items(alignment.list))
                            if (at->property("trace").value<QObject*>() == view)
                                list = at;
                        if (!list) {
                            why = view->name() + QStringLiteral(": no list");
                            return false;
                        }
                        // Where the aligned group leaves the list out, the list set aside.
                        QQuickItem* setAside = nullptr;
                        for (QQuickItem* at : items("setAsideMarkerList"))
                            if (at->property("trace").value<QObject*>() == view)
                                setAside = at;
                        const int shownRows = list->property("shownRows").toInt();
                        const int setAsideRows = setAside ? setAside->property("shownRows").toInt() : 0;
                        mostRows = std::max(mostRows, shownRows);
                        rows += QStringLiteral("%1: %2 of %3 rows%4; ")
                                    .arg(view->name())
                                    .arg(shownRows)
                                    .arg(view->markers()->size())
                                    .arg(setAside ? QStringLiteral(", %1 set aside").arg(setAsideRows)
                                                  : QString());
                        if (!readOutsPlacedWell(view, &why, false, false, alignment.list, 0, false)) {
                            why = view->name() + QStringLiteral(": ") + why;
                            return false;
                        }
                        if (shownRows == 0 && !leftOutForLackOfRoom(list, &why))
                            return false;
                        // No row of the trace's shows (at its place, in the group or set aside):
                        // the chart has no room for one.
                        if (shownRows == 0 && setAsideRows == 0 &&
                            !noRoomForARow(setAside ? setAside : list, &why))
                            return false;
                    }
                    // The numbers before a row of the lists: only those of markers whose values
                    // show (in the diagram of the traces' lists; another diagram's, whose own trace
                    // takes the coupled markers, shows its trace's), each whole.
                    for (QQuickItem* numbers : items("activeNumbers")) {
                        const int numbered = numbers->property("shownRows").toInt();
                        auto* of = qobject_cast<TraceView*>(numbers->property("trace").value<QObject*>());
                        rows += QStringLiteral("numbers of %1: %2 rows; ")
                                    .arg(of ? of->name() : QString())
                                    .arg(numbered);
                        if (of && shared.contains(of) && numbered > mostRows) {
                            why = QStringLiteral("the numbers before the row show %1 markers, the "
                                                 "lists the values of %2")
                                      .arg(numbered)
                                      .arg(mostRows);
                            return false;
                        }
                        if (numbered > 0 && !of) {
                            why = QStringLiteral("numbers of no trace show %1 markers").arg(numbered);
                            return false;
                        }
                        if (numbered > 0 &&
                            !readOutsPlacedWell(of, &why, false, false, "activeNumbers", 0, false))
                            return false;
                    }
                    for (QQuickItem* chart : items("diagramChart"))
                        if (!listsApart(chart, &why) || !captionsStandClear(chart, nullptr, &why))
                            return false;
                    return noEmptyBacking(&why);
                });
                EXPECT_TRUE(well) << why.toStdString() << " (" << rows.toStdString() << ")";
                screenshot(qPrintable(QStringLiteral("side-menu-lists-%1%2-%3-traces%4-%5-%6-places")
                                          .arg(QLatin1String(each.name), menuName)
                                          .arg(count)
                                          .arg(tested ? QStringLiteral("-tested") : QString())
                                          .arg(QLatin1String(alignment.keyword))
                                          .arg(decimals)));
            }
        }
    places->set_response(usualResponse);
    places->set_stimulus(usualStimulus);
    if (each.besideMenu)
        ASSERT_TRUE(showSaveRecallMenu(false));
    ASSERT_TRUE(resizeWindow(usualSize()));
    const QStringList meanwhile = internalErrors.seen();
    EXPECT_TRUE(meanwhile.isEmpty()) << meanwhile.join(QLatin1Char('\n')).toStdString();
    closeMainWindow();
    const QStringList closing = internalErrors.seen().mid(meanwhile.size());
    EXPECT_TRUE(closing.isEmpty()) << "as the window closed: " << closing.join(QLatin1Char('\n')).toStdString();
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesShowWholeRowsInOneDiagram)
{
    listsAtEveryDecimalPlace(Sided{1, usualSize(), "1", false}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesBesideASideMenuShowWholeRowsAtTwoByTwo)
{
    listsAtEveryDecimalPlace(Sided{4, usualSize(), "2x2"}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfTwoTracesBesideASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4"}, 2);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesBesideASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4"}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfFourTracesBesideASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4"}, 4);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfTwoTracesWithoutASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4", false}, 2);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesWithoutASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4", false}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfFourTracesWithoutASideMenuShowWholeRowsAtFourByFour)
{
    listsAtEveryDecimalPlace(Sided{16, usualSize(), "4x4", false}, 4);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfTwoTracesShowWholeRowsAtEightByEightInTheUsualWindow)
{
    listsAtEveryDecimalPlace(Sided{64, usualSize(), "8x8", false}, 2);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfTwoTracesBesideASideMenuShowWholeRowsAtEightByEightInTheUsualWindow)
{
    listsAtEveryDecimalPlace(Sided{64, usualSize(), "8x8"}, 2);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesShowWholeRowsAtEightByEightInTheUsualWindow)
{
    listsAtEveryDecimalPlace(Sided{64, usualSize(), "8x8", false}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesBesideASideMenuShowWholeRowsAtEightByEightInTheUsualWindow)
{
    listsAtEveryDecimalPlace(Sided{64, usualSize(), "8x8"}, 3);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfTwoTracesBesideASideMenuShowWholeRowsAtEightByEight)
{
    listsAtEveryDecimalPlace(Sided{64, largeSize(), "8x8-at-1920x1080"}, 2);
}
TEST_F(DiagramLayoutsOfMainWindow, ListsOfThreeTracesBesideASideMenuShowWholeRowsAtEightByEight)
{
    listsAtEveryDecimalPlace(Sided{64, largeSize(), "8x8-at-1920x1080"}, 3);
}

// The window's trace alone, marked (two markers) and tested, its memory stored by a click on the
// Memory menu's "Add" and the memory's markers switched on in the Marker menu; shown as the Memory
// menu's Data and Memory switches, clicked, set it (data and memory, the memory alone, the data
// alone, neither), with no math and with the data divided by the memory (chosen in the menu's
// Math list), in one diagram, at 2 x 2 and at 4 x 4 beside the open menu: the trace's glyphs show
// while its data does and the memory's while the memory does; the read-out list shows the values
// of what shows (the trace's in its colour, the memory's in another), each marker's number with
// them, and no list shows while neither does. The memory's glyph numbers keep off the trace's, and
// no glyph is drawn over a read-out, each whole. With the memory markers switched off, the memory
// alone shows no glyph and no list.
TEST_F(DiagramLayoutsOfMainWindow, MarkerGlyphsAndReadOutsFollowTheDataAndMemoryShown)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
    ASSERT_TRUE(waitFor([&] { return markerValuesShown(*first->markers()); }));
    MemoryTraceController* memories = first->memoryTraceController();
    ASSERT_NE(memories, nullptr);
    // A segment of a two-state switch of a side menu clicked ("Show" or "Hide", "On" or "Off"),
    // the state it sets then in force.
    const auto setSwitch = [&](const char* name, const QString& text, bool on,
                               const std::function<bool()>& inForce) {
        QQuickItem* segment = nullptr;
        if (!waitFor([&] {
                QQuickItem* at = item(name);
                segment = at ? dud::core::testing::shownButtonUnder(at, text) : nullptr;
                return segment && segment->isEnabled();
            })) {
            ADD_FAILURE() << "no " << text.toStdString() << " of " << name;
            return false;
        }
        // Scrolled to, as the user scrolls the menu to it.
        dud::core::testing::bringIntoView(segment);
        if (!dud::test::clickItem(window, segment)) {
            ADD_FAILURE() << "the " << text.toStdString() << " of " << name << " takes no click";
            return false;
        }
        if (!waitFor([&] { return inForce() == on; })) {
            ADD_FAILURE() << "the click on " << text.toStdString() << " of " << name << " at "
                          << describe(sceneRect(segment)).toStdString() << " changed nothing";
            return false;
        }
        return true;
    };
    const auto setShown = [&](const char* name, bool show, const std::function<bool()>& inForce) {
        return setSwitch(name, show ? QStringLiteral("Show") : QStringLiteral("Hide"), show, inForce);
    };
    // The memory markers switched by the Marker menu's switch.
    const auto setMemoryMarkers = [&](bool on) {
        return showSideMenu("markerMenuEntry", "markerMemoryMarkers", true) &&
               setSwitch("markerMemoryMarkers", on ? QStringLiteral("On") : QStringLiteral("Off"), on,
                         [&] { return memories->isMemoryMarkersEnabled(); });
    };
    ASSERT_TRUE(showSideMenu("memoryMenuEntry", "memoryMenu", true));
    ASSERT_TRUE(dud::test::clickItem(window, QStringLiteral("addMemoryButton")));
    ASSERT_TRUE(waitFor([&] { return memories->traces()->size() == 1; }));
    ASSERT_TRUE(setMemoryMarkers(true));
    ASSERT_TRUE(showSideMenu("memoryMenuEntry", "memoryMenu", true));
    MarkerCollection* memoryMarkers = (*memories->traces())[0]->markers();
    ASSERT_TRUE(waitFor([&] { return memoryMarkers->size() == 2 && markerValuesShown(*memoryMarkers); }));
    const int markers = first->markers()->size();
    // The math chosen in the Memory menu's list by clicks.
    const auto chooseMath = [&](const QString& text, trace::MathOperation operation) {
        QQuickItem* combo = item("mathComboBox");
        if (!combo || !dud::test::clickItem(window, combo))
            return false;
        QObject* popup = combo->property("popup").value<QObject*>();
        if (!popup || !waitFor([&] { return popup->property("opened").toBool(); }))
            return false;
        QQuickItem* entry = nullptr;
        const bool listed = waitFor([&] {
            auto* content = popup->property("contentItem").value<QQuickItem*>();
            entry = content ? dud::core::testing::shownButtonUnder(content, text) : nullptr;
            return entry && dud::core::testing::standsStill(entry, 500);
        });
        auto* data = dynamic_cast<MeasuringTraceBase*>(first->dataTrace());
        return listed && data && dud::test::clickItem(window, entry) && waitFor([&] {
                   return data->mathOperation() == operation && !popup->property("visible").toBool();
               });
    };
    // The glyphs shown of the trace's markers and of its memory's.
    const auto glyphsOf = [&](const char* viewName) {
        int count = 0;
        for (QQuickItem* view : items(viewName))
            count += items("markerGlyph", view).size();
        return count;
    };
    struct Shown
    {
        bool data;
        bool memory;
        const char* name;
    };
    struct Math
    {
        const char* text;
        trace::MathOperation operation;
    };
    for (const Layout& layout :
         {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
          Layout{16, layout::LayoutType::Grid4x4, "4x4"}}) {
        ASSERT_TRUE(showLayout(layout)) << items("diagramFrame").size();
        ASSERT_TRUE(item("memoryMenu") != nullptr) << "the Memory menu is not open again";
        // The diagrams added brought traces of their own, the last one active: the trace made
        // active again by a click on its name in its diagram's table, for the menu to act on it.
        ASSERT_TRUE(dud::test::clickItem(window, itemWithText("traceName", first->name())));
        ASSERT_TRUE(waitFor([&] { return trace() == first; }));
        for (const Math& math : {Math{"Off", trace::MathOperation::None},
                                 Math{"Data / Memory", trace::MathOperation::Division}}) {
            ASSERT_TRUE(chooseMath(QString::fromLatin1(math.text), math.operation)) << math.text;
            for (const Shown& shown :
                 {Shown{true, true, "data and memory"}, Shown{false, true, "the memory alone"},
                  Shown{true, false, "the data alone"}, Shown{false, false, "neither"}}) {
                SCOPED_TRACE(std::string(layout.name) + ", math " + math.text + ", " + shown.name);
                ASSERT_TRUE(setShown("dataSwitch", shown.data, [&] { return first->dataVisible(); }));
                ASSERT_TRUE(
                    setShown("memorySwitch", shown.memory, [&] { return memories->memoryVisible(); }));
                QString why;
                EXPECT_TRUE(waitFor([&] {
                    if (!nextFrame())
                        return false;
                    const int traceGlyphs = glyphsOf("markerView");
                    const int memoryGlyphs = glyphsOf("memoryMarkerView");
                    if (traceGlyphs != (shown.data ? markers : 0) ||
                        memoryGlyphs != (shown.memory ? markers : 0)) {
                        why = QStringLiteral("%1 glyphs of the trace and %2 of the memory show")
                                  .arg(traceGlyphs)
                                  .arg(memoryGlyphs);
                        return false;
                    }
                    QQuickItem* list = listOf(first);
                    if (!shown.data && !shown.memory) {
                        if (list) {
                            why = QStringLiteral("a list shows with neither the data nor the memory");
                            return false;
                        }
                        return noEmptyBacking(&why);
                    }
                    if (!list) {
                        why = QStringLiteral("no list shows");
                        return false;
                    }
                    const int rows = list->property("shownRows").toInt();
                    int own = 0;
                    int ofMemory = 0;
                    for (QQuickItem* value : items("responseLabel", list)) {
                        const bool memoryValue = value->property("memoryValue").toBool();
                        ++(memoryValue ? ofMemory : own);
                        if ((value->property("color").value<QColor>() == first->color()) == memoryValue) {
                            why = QStringLiteral("the value \"%1\" in the colour of the %2")
                                      .arg(value->property("text").toString(),
                                           memoryValue ? QStringLiteral("trace") : QStringLiteral("memory"));
                            return false;
                        }
                    }
                    if (rows < 1 || own != (shown.data ? rows : 0) || ofMemory != (shown.memory ? rows : 0)) {
                        why = QStringLiteral("%1 rows show %2 values of the trace and %3 of the memory")
                                  .arg(rows)
                                  .arg(own)
                                  .arg(ofMemory);
                        return false;
                    }
                    return readOutsPlacedWell(first, &why, false, layout.count < 16, "freeMarkerList", 1,
                                              layout.count < 16) &&
                           glyphNumbersApart(&why, true) && noEmptyBacking(&why);
                })) << why.toStdString();
                screenshot(
                    qPrintable(QStringLiteral("memory-shown-%1-%2-%3%4")
                                   .arg(QLatin1String(layout.name))
                                   .arg(math.operation == trace::MathOperation::None ? "no-math" : "divided")
                                   .arg(shown.data ? "data" : "")
                                   .arg(shown.memory ? "memory" : "")));
            }
        }
        ASSERT_TRUE(chooseMath(QStringLiteral("Off"), trace::MathOperation::None));
    }
    // The memory alone without its markers: no glyph, no list.
    ASSERT_TRUE(setShown("dataSwitch", false, [&] { return first->dataVisible(); }));
    ASSERT_TRUE(setShown("memorySwitch", true, [&] { return memories->memoryVisible(); }));
    ASSERT_TRUE(setMemoryMarkers(false));
    ASSERT_TRUE(showSideMenu("memoryMenuEntry", "memoryMenu", true));
    QString why;
    EXPECT_TRUE(waitFor([&] {
        return nextFrame() && glyphsOf("markerView") == 0 && glyphsOf("memoryMarkerView") == 0 &&
               listOf(first) == nullptr && noEmptyBacking(&why);
    })) << why.toStdString();
    ASSERT_TRUE(setShown("dataSwitch", true, [&] { return first->dataVisible(); }));
    ASSERT_TRUE(showSideMenu("memoryMenuEntry", "memoryMenu", false));
}

// The window's trace with its two markers, its memory stored and shown with it, the memory's
// markers on: the memory holds the trace's values, so that each memory glyph stands on the trace's
// at the same marker. From one diagram to 8 x 8, the numbers of the trace's glyphs and the
// memory's stand apart (none of one colour drawn over one of the other), the trace's shown.
TEST_F(DiagramLayoutsOfMainWindow, GlyphNumbersOfATraceAndItsMemoryStandApartUpToEightByEight)
{
    TraceView* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(markedTraceAlone(first));
    MarkerCollection& markers = *first->markers();
    ASSERT_EQ(markers.size(), 2);
    MarkerCollection* memory = nullptr;
    ASSERT_NO_FATAL_FAILURE(storeMemoryWithMarkers(first, memory));
    for (const Layout& each : {Layout{1, layout::LayoutType::Single, "1"}, Layout{4, layout::LayoutType::Grid2x2, "2x2"},
                               Layout{16, layout::LayoutType::Grid4x4, "4x4"}, Layout{64, layout::LayoutType::Auto, "8x8"}}) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(showLayout(each)) << items("diagramFrame").size();
        QString why;
        EXPECT_TRUE(waitFor([&] {
            if (!nextFrame())
                return false;
            int traceNumbers = 0;
            int memoryGlyphs = 0;
            for (QQuickItem* view : items("markerView"))
                if (view->property("markers").value<QObject*>() == first->markers())
                    for (QQuickItem* glyph : items("markerGlyph", view))
                        traceNumbers += items("numberLabel", glyph).size();
            for (QQuickItem* view : items("memoryMarkerView"))
                memoryGlyphs += items("markerGlyph", view).size();
            if (traceNumbers != 2 || memoryGlyphs != 2) {
                why = QStringLiteral("%1 numbers of the trace's glyphs and %2 memory glyphs show")
                          .arg(traceNumbers).arg(memoryGlyphs);
                return false;
            }
            return glyphNumbersApart(&why, true);
        })) << why.toStdString();
        screenshot(qPrintable(QStringLiteral("memory-numbers-%1").arg(QLatin1String(each.name))));
    }
}

} // namespace
