// The sweep marker of the main window's diagram on the demo analyzer: drawn at the point a running
// slow sweep has reached and moving on with it, hidden where it does not belong (quick sweeps, the
// marker switched off in the settings, a Smith chart, a sweep that has ended).
#include "activetrace_fixture.h"

#include <dud/charts/tracedomain.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/traces/charttracepointwatcher.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <netcalc/network/iabscissa.h>

#include <QHash>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

using namespace dud::core;

class SweepMarkerOfMainWindow : public dud::core::testing::ActiveTraceWindow
{
protected:
    QQuickItem* marker() const { return item(QStringLiteral("sweepMarker")); }

    // A sweep slow enough for the marker: many points measured at a narrow IF bandwidth, swept
    // continuously.
    void sweepSlowly()
    {
        ASSERT_EQ(client.ask(QStringLiteral("SENS:SWE:POIN 201;:SENS:BWID 100;:INIT:CONT ON;*OPC?")),
                  QStringLiteral("1"));
        ASSERT_GT(channel()->stimulusKeeper()->approximateSweepTimeInSeconds(), 1.25);
    }

    // The point of the trace the marker's tip stands on: its index, and whether the tip is on the
    // trace's value there (within 5 % of the chart's height: between two sweeps a point moves by
    // the receivers' noise only).
    struct Tip
    {
        int index = -1;
        bool onTrace = false;
        QString text;
    };
    Tip tip() const
    {
        Tip found;
        QQuickItem* shown = marker();
        if (!shown)
            return found;
        const QPointF at = shown->property("domainPoint").toPointF();
        const IDataOutput* output = trace()->output();
        const auto& abscissa = output->abscissa();
        const QList<std::complex<double>>& values = output->data();
        if (!abscissa || abscissa->size() == 0 || values.size() != abscissa->size())
            return found;
        const double first = abscissa->at(0);
        const double span = abscissa->at(abscissa->size() - 1) - first;
        for (int i = 0; i < abscissa->size(); ++i) {
            if (std::abs(abscissa->at(i) - at.x()) <= 1e-4 * span)
                found.index = i;
        }
        const Charts::Span yRange = trace()->domain()->yRange();
        if (found.index >= 0) {
            const double value = values[found.index].real();
            found.onTrace = std::abs(value - at.y()) <= 0.05 * (yRange.max - yRange.min);
            found.text = QStringLiteral("point %1 at (%2, %3), the trace's value %4")
                             .arg(found.index)
                             .arg(at.x())
                             .arg(at.y())
                             .arg(value);
        } else {
            found.text = QStringLiteral("(%1, %2) at none of the trace's points").arg(at.x()).arg(at.y());
        }
        // The tip lies inside the chart.
        QQuickItem* chart = item(QStringLiteral("diagramChart"));
        const QPointF inChart = shown->mapToItem(chart, QPointF(5, 10));
        if (!QRectF(0, 0, chart->width(), chart->height()).adjusted(-1, -1, 1, 1).contains(inChart)) {
            found.onTrace = false;
            found.text += QStringLiteral(", outside the chart at (%1, %2)").arg(inChart.x()).arg(inChart.y());
        }
        return found;
    }

    // No marker shows in any frame while the channel sweeps twice more from now.
    void noMarkerOverTwoSweeps(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(waitFor([&] { return marker() == nullptr; }));
        bool shown = false;
        const QMetaObject::Connection frames =
            QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] { shown |= marker() != nullptr; });
        QSignalSpy swept(channel()->measurement(), &Measurement::finished);
        EXPECT_TRUE(waitFor([&] { return swept.count() >= 2 || shown; }, 60000));
        QObject::disconnect(frames);
        EXPECT_FALSE(shown);
    }
    // The sweep markers' watchers in the window, one for each displayed trace while a slow sweep runs.
    QList<ChartTracePointWatcher*> watchers() const
    {
        QList<ChartTracePointWatcher*> found;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
            if (auto* watcher = at->property("watcher").value<ChartTracePointWatcher*>())
                found << watcher;
            for (QQuickItem* child : at->childItems())
                collect(child);
        };
        collect(window->contentItem());
        return found;
    }
    void markerShows(const char* what)
    {
        EXPECT_TRUE(waitFor([&] { return tip().onTrace; }, 60000)) << what << ": " << tip().text.toStdString();
    }
};

// While a slow sweep runs, the marker stands on the trace at the point the sweep has reached, and
// moves on with it.
TEST_F(SweepMarkerOfMainWindow, FollowsTheRunningSlowSweep)
{
    ASSERT_NO_FATAL_FAILURE(sweepSlowly());
    Tip first;
    ASSERT_TRUE(waitFor([&] { return (first = tip()).onTrace; }, 60000)) << first.text.toStdString();
    Tip next;
    EXPECT_TRUE(waitFor([&] { return (next = tip()).onTrace && next.index != first.index; }, 60000))
        << first.text.toStdString() << "; " << next.text.toStdString();
    EXPECT_TRUE(channel()->measurement()->running());
}

// No marker for a quick sweep, with the marker switched off in the settings, on a Smith chart and
// once a single sweep has ended; it comes back when each is taken back.
TEST_F(SweepMarkerOfMainWindow, HiddenWhereItDoesNotBelong)
{
    ASSERT_EQ(client.ask(QStringLiteral("INIT:CONT ON;*OPC?")), QStringLiteral("1"));
    ASSERT_LE(channel()->stimulusKeeper()->approximateSweepTimeInSeconds(), 1.25);
    noMarkerOverTwoSweeps("a quick sweep");

    ASSERT_NO_FATAL_FAILURE(sweepSlowly());
    markerShows("a slow sweep");

    // Settings, Appearance, "Sweep Marker" off and on again, by clicks.
    QQuickItem* settingsButton = nullptr;
    const std::function<QQuickItem*(QQuickItem*)> settingsIn = [&](QQuickItem* at) -> QQuickItem* {
        if (at->isVisible() && at->property("text").toString() == QStringLiteral("Settings"))
            return at;
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* found = settingsIn(child))
                return found;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* footer = item(QStringLiteral("menuFooter"));
        return footer && (settingsButton = settingsIn(footer)) != nullptr;
    }));
    click(settingsButton);
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(waitFor([&] { return (settings = shownWindow(QStringLiteral("settingsWindow"))) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    const auto inSettings = [&](const QString& name) -> QQuickItem* {
        QList<QQuickItem*> found;
        dud::core::testing::collectNamed(settings->contentItem(), name, found);
        for (QQuickItem* candidate : found) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    };
    QQuickItem* appearance = nullptr;
    ASSERT_TRUE(waitFor([&] { return (appearance = inSettings(QStringLiteral("menuEntry2"))) != nullptr; }));
    click(appearance);
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(waitFor([&] { return (toggle = inSettings(QStringLiteral("sweepMarkerSwitch"))) != nullptr; }));
    ASSERT_TRUE(toggle->property("checked").toBool());
    click(toggle);
    ASSERT_TRUE(waitFor([&] { return !toggle->property("checked").toBool(); }));
    EXPECT_FALSE(plugin->applicationSettings().isSweepMarkerEnabled());
    noMarkerOverTwoSweeps("the marker switched off");
    click(toggle);
    ASSERT_TRUE(waitFor([&] { return toggle->property("checked").toBool(); }));
    markerShows("the marker switched on again");
    settings->close();

    ASSERT_EQ(client.ask(QStringLiteral("CALC:FORM SMIT;*OPC?")), QStringLiteral("1"));
    noMarkerOverTwoSweeps("a Smith chart");
    ASSERT_EQ(client.ask(QStringLiteral("CALC:FORM MLOG;*OPC?")), QStringLiteral("1"));
    markerShows("back on Log Mag");

    // A single sweep: the marker may follow it, and is gone once it ended.
    ASSERT_EQ(client.ask(QStringLiteral("INIT:CONT OFF;:TRIG:SING;*OPC?"), 60000), QStringLiteral("1"));
    ASSERT_TRUE(waitFor([&] { return !channel()->measurement()->running(); }));
    EXPECT_TRUE(waitFor([&] { return marker() == nullptr; }));
}

// Traces removed while a slow sweep runs, one by the trace menu's "Delete Trace" and then all but
// the first at once from the program: no sweep marker's watcher is left holding a data trace that
// went, at once and once the window has taken the removal in, and the marker goes on following the
// sweep on the trace left.
TEST_F(SweepMarkerOfMainWindow, TracesRemovedDuringASlowSweepLeaveNoWatcherOnThem)
{
    ASSERT_NO_FATAL_FAILURE(sweepSlowly());
    ASSERT_EQ(client.ask(QStringLiteral("CALC1:PAR:COUN 4;*OPC?")), QStringLiteral("1"));
    TraceController* traces = channel()->traceController();
    ASSERT_EQ(traces->traces()->size(), 4);
    ASSERT_TRUE(waitFor([&] { return watchers().size() == 4; })) << watchers().size();
    markerShows("four traces");
    // The data traces the watchers were given, each watched for its deletion.
    QHash<ITrace*, QPointer<ITrace>> given;
    for (TraceView* view : *traces->traces())
        given.insert(view->dataTrace(), view->dataTrace());
    // Every watcher holds no trace, or one of those given that is still there.
    const auto onlyTracesThere = [&](QString* why) {
        for (ChartTracePointWatcher* watcher : watchers()) {
            ITrace* held = watcher->dataTrace();
            if (held && !given.value(held)) {
                *why = given.contains(held) ? QStringLiteral("a watcher holds a data trace that was deleted")
                                            : QStringLiteral("a watcher holds a data trace never given");
                return false;
            }
        }
        return true;
    };
    QString why;

    QObject* traceMenu = nullptr;
    for (QQuickItem* area : items(QStringLiteral("diagramsArea")))
        for (QObject* candidate : area->findChildren<QObject*>(QStringLiteral("traceContextMenu")))
            traceMenu = candidate;
    ASSERT_NE(traceMenu, nullptr);
    traceMenu->setProperty("trace", QVariant::fromValue<QObject*>((*traces->traces())[2]));
    QMetaObject::invokeMethod(traceMenu, "open");
    ASSERT_TRUE(waitFor([&] { return traceMenu->property("visible").toBool() && item(QStringLiteral("deleteTraceItem")); }));
    ASSERT_TRUE(channel()->measurement()->running());
    click(item(QStringLiteral("deleteTraceItem")));
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 3; }));
    EXPECT_TRUE(onlyTracesThere(&why)) << "at once: " << why.toStdString();
    EXPECT_TRUE(waitFor([&] { return watchers().size() == 3 && onlyTracesThere(&why); })) << why.toStdString();

    ASSERT_TRUE(channel()->measurement()->running());
    traces->removeTraces(1, traces->traces()->size() - 1);
    ASSERT_EQ(traces->traces()->size(), 1);
    EXPECT_TRUE(onlyTracesThere(&why)) << "at once: " << why.toStdString();
    EXPECT_TRUE(waitFor([&] { return watchers().size() == 1 && onlyTracesThere(&why); })) << why.toStdString();
    Tip first;
    ASSERT_TRUE(waitFor([&] { return (first = tip()).onTrace; }, 60000)) << first.text.toStdString();
    Tip next;
    EXPECT_TRUE(waitFor([&] { return (next = tip()).onTrace && next.index != first.index; }, 60000))
        << first.text.toStdString() << "; " << next.text.toStdString();
    EXPECT_TRUE(onlyTracesThere(&why)) << why.toStdString();
}

} // namespace
