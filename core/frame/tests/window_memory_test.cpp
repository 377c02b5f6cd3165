// The main window's memory after large removals, as a user makes them: going back to one diagram and
// one trace from many diagrams gives the heap's free pages back to the system, and cycles into many
// diagrams and back with undo on hold what the history keeps and no more, a trace view the history
// keeps holds no storage it has not used, and what the history keeps comes back as it was; going
// back to fewer points gives back what the larger sweeps took; each kind of large change made twice
// gives back what it took, also in an idle window; a chart holds the views of a trace test's lines only while a trace shows them. Each test runs in a program of its own (a shard), so
// that its fresh window is the program's first.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/objkit/undomanager.h>
#include <heap_figures.h>
#include <quickwindow_support.h>

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QQmlIncubationController>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>


#include "fake_client.h"
#include "diagramswindow.h"
#include "pluginwindow.h"

namespace {

using namespace dud::core;
using dud::core::testing::eventually;
using dud::core::testing::PluginWindow;

// What the heap holds: its allocations (every arena and the chunks mapped on their own) and the
// resident pages of its main mapping ("[heap]", where the window's small allocations live), which
// beside the allocations holds the free pages the heap keeps.
struct Heap
{
    double allocatedMiB = 0;
    double mainPagesMiB = 0;
    // The script engine's own heap (its collector's mappings), resident.
    double scriptMiB = 0;
    // The resident pages of every arena (the threads' heaps beside the main one) and of the chunks
    // mapped on their own.
    double anonymousMiB = 0;
};

Heap heapNow()
{
    return {dud::test::heapAllocatedMiB(), dud::test::mainHeapResidentMiB(), dud::test::scriptHeapResidentMiB(),
            dud::test::anonymousResidentMiB()};
}

std::string describe(const Heap& heap)
{
    return QStringLiteral("%1 MiB allocated, %2 MiB of pages, %3 MiB script heap, %4 MiB of every arena's pages")
        .arg(heap.allocatedMiB, 0, 'f', 1)
        .arg(heap.mainPagesMiB, 0, 'f', 1)
        .arg(heap.scriptMiB, 0, 'f', 1)
        .arg(heap.anonymousMiB, 0, 'f', 1)
        .toStdString();
}

// A command or a question that must leave the client's error queue empty.
void sendChecked(dud::test::FakeClient& client, const std::string& message)
{
    client.send(message);
    EXPECT_EQ(client.errors(), std::vector<int>{}) << message;
}

std::string askChecked(dud::test::FakeClient& client, const std::string& message)
{
    const std::string answer = client.ask(message);
    EXPECT_EQ(client.errors(), std::vector<int>{}) << message;
    return answer;
}

class WindowMemory : public dud::core::testing::DiagramsWindow
{
protected:
    DiagramController* diagrams() const { return channel()->diagramController(); }
    TraceController* traces() const { return channel()->traceController(); }

    // Every trace holds `points` values: the new abscissa went through the channel's stages and the
    // traces'.
    bool everyTraceHolds(int points) const
    {
        return eventually([&] {
            const TraceCollection* all = traces()->traces();
            for (int row = 0; row < all->size(); ++row) {
                if ((*all)[row]->formattedData().size() != points)
                    return false;
            }
            return true;
        });
    }

    // Splits the channel into `count` diagrams and back to one, `rounds` times, each split with a new
    // trace in each new diagram (which stay in the one diagram going back).
    bool splitAndBack(int count, int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            diagrams()->allocateDiagrams(count);
            if (!atRest(count))
                return false;
            diagrams()->allocateDiagrams(1);
            if (!atRest(1))
                return false;
        }
        return true;
    }

    // Removes every trace but the first and waits until the window gave back what their views held
    // (a reclaim after every view that went was destroyed).
    bool backToOneTrace()
    {
        if (!givenBack())
            return false;
        beforeRemoval();
        traces()->removeTraces(1, traces()->traces()->size() - 1);
        return traces()->traces()->size() == 1 && atRest(1) && removalGivenBack();
    }
};

// 154 traces gathered in one diagram from 64 (28 traces split into 64 diagrams and back twice, a
// new trace in each new diagram), then the 153 added removed (undo off, as the program starts): the
// heap gives back what they took but for what it cannot. Qt's engine keeps its pools of binding
// guards and property triggers at their largest while it lives (blocks of 1024, never returned),
// and every read of a property or of an object's id in a binding keeps a guard (a binding that
// reads a property twice keeps two): measured with a heap profiler, nearly all the allocations that
// stay are those pools (13.4 of the 15.4 MiB that stayed of the 58 MiB the 154 traces added; the
// views' own objects and their script objects go), at most the guards of every binding the views
// had at their peak (64 diagrams, and the one that receives their traces built while theirs still
// wait for their turn to go): measured 19.7 to 20.0 % of what the traces added (7.9 to 8.0 MiB of
// 40, since the charts make marker read-out lists only for their traces with markers; 21.2 %, 9.9
// MiB of 46.7, while every trace had its list; 20.8 to 21.0 %, 10.5 MiB of 50, before the charts
// made their traces' test views only while a trace shows their lines), bound at 24 %. Views that
// make what nobody opened or shows (a trace row's menus, a chart's marker
// menu or refusal dialog, a trace's overlays while none of them is on) or bindings that read the
// same property or id again for each use raise that peak with every diagram and trace (24.3 to
// 24.4 %, 12.9 MiB of 53, while the marker read-out lists, the axes, the reference carets and the
// test captions read their own properties through their ids, whose reads keep guards too, the
// lists' placement read each of their properties again for each use and the X axes made their
// hidden labels; 25.5 to 25.8 %, 14.9 MiB of 58, while every trace kept the five loaders of its
// overlays and the per-trace bindings read their trace once for each use; 27.5 % before the trace
// rows made their menus at the first click and the carets read their trace once, 37 % with the
// charts' menus made up front). The heap's pages keep those and the partial pages at the edges of
// its free chunks that lie between live allocations (glibc returns only whole free pages): 23.4 to
// 24.5 % of the pages the traces added stay (18 to 19 MiB of 77; 22.9 to 23.8 %, 21 to 22 MiB of
// 93, while every trace had its read-out list; 22.4 to 22.8 % of 99 to 100 before
// the lists and axes read their properties once, 24 to 25 % before that), bound at 30 %. A window
// whose engine collected its script objects before the views' last deletions were done kept 45 to
// 47 % of them (the script objects of the deleted views hold their contexts and bindings until the
// next collection, which an idle window leaves for long), and 1.3 MiB more allocations; one that
// gave its pages back only before the frame that lets the scene graph's nodes of the removed items
// go keeps 3 to 4 MiB more pages; one that gave them back before the script objects the collection
// let go were deleted kept more still, and one that kept the views of the traces or the diagrams
// keeps their allocations besides. The script engine's own heap (its collector's mappings, beside the
// C library's) gives back what the views' script objects took once the engine collected them: 30 to
// 44 % of what the 154 traces added stays (2.6 to 3.7 MiB of 8.4 to 8.7; 30 to 35 %, 3.7 to 4.3 MiB
// of 12.4, while every trace had its read-out list; its chunks that still hold a live object stay
// whole), bound at 50 %; a window that left the collection to the engine's own time kept
// all of it (13.1 MiB of 13.1) and 70 MiB more of the main heap's pages.
TEST_F(WindowMemory, GoingBackToOneTraceFromManyDiagramsGivesTheHeapBack)
{
    const Heap fresh = heapNow();
    traces()->addTraces(27);
    ASSERT_TRUE(atRest(1));
    ASSERT_TRUE(splitAndBack(DiagramController::maxDiagrams, 2));
    ASSERT_EQ(traces()->traces()->size(), 28 + 2 * (DiagramController::maxDiagrams - 1));
    const Heap many = heapNow();
    ASSERT_TRUE(backToOneTrace());
    const Heap back = heapNow();
    const std::string figures = "fresh " + describe(fresh) + ", 154 traces " + describe(many) + ", back " +
                                describe(back);
    std::cout << figures << std::endl;
    EXPECT_LE(back.allocatedMiB - fresh.allocatedMiB, 0.24 * (many.allocatedMiB - fresh.allocatedMiB)) << figures;
    EXPECT_LE(back.mainPagesMiB - fresh.mainPagesMiB, 0.3 * (many.mainPagesMiB - fresh.mainPagesMiB)) << figures;
    EXPECT_LE(back.scriptMiB - fresh.scriptMiB, 0.5 * (many.scriptMiB - fresh.scriptMiB)) << figures;
}

// Split into four diagrams (a new trace each) and back to one, the three traces added removed, three
// times: each time the window gives back what the three diagrams and their traces held once it is at
// rest (the engine collects their script objects and the heap's free pages go back), so that the heap
// holds about what it held before the first split: 1.2 to 1.4 MiB more allocations and 3.8 to 4.3 MiB
// more pages after each round (five runs), bound at 2.5 and 6.5 MiB. A window that gave back only
// once 16 diagram contents or trace views had gone since the last time kept 3.9 MiB more allocations
// and 9.6 to 9.7 MiB more pages after the first two rounds (and what they held went with the third).
TEST_F(WindowMemory, GoingBackFromAFewDiagramsGivesTheHeapBack)
{
    const Heap fresh = heapNow();
    std::vector<Heap> after;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        diagrams()->allocateDiagrams(4);
        ASSERT_TRUE(atRest(4));
        diagrams()->allocateDiagrams(1);
        ASSERT_TRUE(atRest(1));
        ASSERT_TRUE(givenBack());
        beforeRemoval();
        traces()->removeTraces(1, traces()->traces()->size() - 1);
        ASSERT_TRUE(atRest(1));
        ASSERT_EQ(traces()->traces()->size(), 1);
        ASSERT_TRUE(removalGivenBack());
        after.push_back(heapNow());
    }
    std::string figures = "fresh " + describe(fresh) + ", after each round:";
    for (const Heap& each : after)
        figures += " [" + describe(each) + "]";
    std::cout << figures << std::endl;
    for (const Heap& each : after) {
        EXPECT_LE(each.allocatedMiB - fresh.allocatedMiB, 2.5) << figures;
        EXPECT_LE(each.mainPagesMiB - fresh.mainPagesMiB, 6.5) << figures;
    }
}

// Undo on (the service menu's "Undo Enabled"), sweeps held, cycles of 8 traces split into 16 diagrams
// and back twice (38 traces) and back to one trace, 6 steps each: the history keeps its last 16
// steps, so the traces of the first cycle are gone after the fourth, and from then on the history
// drops as much as it takes. One cycle's steps hold some 4 MiB (the heap's allocations after the
// first cycle and after the second), 0.1 MiB for each of its 37 trace views with their diagrams: the
// allocations may grow by less than one such view a cycle (0.1 MiB) over the last three cycles
// (measured 0.03 to 0.07 MiB a cycle in three runs at once, load 20; with the trace sweeping, 0.03
// MiB alone, and over the bound now and then in loaded full runs, what the sweeps of 38 traces had on
// their way counted with the history). The main heap's pages grow while the views the history keeps
// scatter over the pages the cycles' peaks took (a page with one live chunk stays), less with each
// cycle (5.8, 5.3, 5.0, 2.7, 1.9 and 1.0 MiB measured, sweeps held; 8.1, 6.7, 1.3, 2.8, 1.6 and 1.6
// MiB sweeping): the last three cycles grow at most half as much as the three before them (measured
// 0.26 to 0.35 over three runs; 0.37 to 0.41 sweeping), and at most 2.6 MiB a cycle (measured 1.6 to
// 1.9; 1.5 to 2.1 sweeping).
TEST_F(WindowMemory, SplitCyclesWithUndoOnHoldWhatTheHistoryKeeps)
{
    // Sweeps held: what the sweeps of 38 traces have on their way at the moment a figure is read
    // (their values between the stages, the results queued for the window) is as large as the bound
    // on the allocations' growth, and more of it waits on a busy machine.
    dud::test::FakeClient client(plugin->automationControl()->commands());
    client.send("INIT1:CONT OFF");
    ASSERT_EQ(client.ask("*OPC?"), "1");
    ASSERT_EQ(client.errors(), std::vector<int>{});
    dud::objkit::UndoManager* undo = plugin->undoManager();
    undo->setEnabled(true);
    constexpr int cycles = 7;
    std::vector<Heap> after;
    // The traces the first cycle made and removed: its steps have left the history since.
    std::vector<QPointer<TraceView>> firstCycle;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        traces()->addTraces(7);
        ASSERT_TRUE(atRest(1));
        ASSERT_TRUE(splitAndBack(16, 2));
        ASSERT_EQ(traces()->traces()->size(), 8 + 2 * 15);
        if (cycle == 0)
            for (int row = 1; row < traces()->traces()->size(); ++row)
                firstCycle.push_back((*traces()->traces())[row]);
        ASSERT_TRUE(backToOneTrace());
        after.push_back(heapNow());
    }
    ASSERT_TRUE(undo->canUndo());
    EXPECT_TRUE(eventually([&] {
        return std::none_of(firstCycle.begin(), firstCycle.end(), [](const QPointer<TraceView>& view) { return bool(view); });
    })) << std::count_if(firstCycle.begin(), firstCycle.end(), [](const QPointer<TraceView>& view) { return bool(view); })
        << " of the first cycle's " << firstCycle.size() << " traces stay";
    std::string figures = "after each cycle:";
    for (const Heap& each : after)
        figures += " [" + describe(each) + "]";
    std::cout << figures << std::endl;
    const Heap& earlier = after[cycles - 7];
    const Heap& settled = after[cycles - 4];
    const Heap& last = after.back();
    EXPECT_LE((last.allocatedMiB - settled.allocatedMiB) / 3, 0.1) << figures;
    EXPECT_LE(last.mainPagesMiB - settled.mainPagesMiB, 0.5 * (settled.mainPagesMiB - earlier.mainPagesMiB))
        << figures;
    EXPECT_LE((last.mainPagesMiB - settled.mainPagesMiB) / 3, 2.6) << figures;
    undo->setEnabled(false);
}

// Undo on, the sweeps held on the bus trigger: 63 traces added over the remote commands, swept
// once and made the active trace one after another, then removed again, so that the history holds
// their views out of the channel's list, their window views gone; clearing the history destroys
// them. What the heap's allocations hold for each view the history keeps (its chain and chart
// traces with the last sweep's values, its markers, tests and marker mathematics, and their
// connections, which take a third of it; no script views) is bound at 93 KiB: measured 91.98 KiB
// in three runs; 95.6 KiB while the channel's closed limit and ripple tables made a selection of the
// active trace's lines for every trace that was active once, and 98.3 KiB (the traces not made
// active) while every view made the storage of its time-domain and gating transforms and its line
// selections up front, found its stages in a hash table and kept a port set of its own. A history of
// 16 steps of split cycles keeps some 560 such views.
TEST_F(WindowMemory, TraceViewHeldByTheUndoHistoryKeepsNoUnusedStorage)
{
    dud::objkit::UndoManager* undo = plugin->undoManager();
    undo->setEnabled(true);
    dud::test::FakeClient client(plugin->automationControl()->commands());
    constexpr int added = 63;
    client.send("TRIG:SOUR BUS;:CALC1:PAR:COUN " + std::to_string(added + 1));
    ASSERT_EQ(client.errors(), std::vector<int>{});
    ASSERT_TRUE(atRest(1));
    ASSERT_EQ(client.ask("TRIG:SING;*OPC?"), "1");
    ASSERT_EQ(traces()->traces()->size(), added + 1);
    // Each trace the active one in turn, as the splits into diagrams make them: the channel's closed
    // limit and ripple tables make nothing for them.
    for (int trace = 1; trace <= added + 1; ++trace)
        client.send("CALC1:PAR" + std::to_string(trace) + ":SEL");
    ASSERT_EQ(client.ask("*OPC?"), "1");
    ASSERT_EQ(client.errors(), std::vector<int>{});
    ASSERT_EQ(traces()->activeTraceIndex(), added);
    std::vector<QPointer<TraceView>> held;
    for (int row = 1; row < traces()->traces()->size(); ++row)
        held.push_back((*traces()->traces())[row]);
    ASSERT_TRUE(backToOneTrace());
    ASSERT_TRUE(givenBack());
    ASSERT_TRUE(std::all_of(held.begin(), held.end(), [](const QPointer<TraceView>& view) { return bool(view); }));
    const Heap holding = heapNow();
    undo->clear();
    ASSERT_TRUE(eventually([&] {
        return std::none_of(held.begin(), held.end(), [](const QPointer<TraceView>& view) { return bool(view); });
    })) << "the history kept its views";
    // What the destroyed views left for deletion goes too.
    ASSERT_TRUE(atRest(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const Heap cleared = heapNow();
    const double perViewKiB = (holding.allocatedMiB - cleared.allocatedMiB) * 1024.0 / added;
    std::cout << "a held trace view: " << perViewKiB << " KiB (held " << describe(holding) << ", cleared "
              << describe(cleared) << ")" << std::endl;
    EXPECT_GT(perViewKiB, 20.0) << "the views held nothing measurable: the figure counts nothing";
    EXPECT_LE(perViewKiB, 93.0);
    undo->setEnabled(false);
}

// Undo on, the sweeps held on the bus trigger, four traces, the third with two markers, its
// statistics between them and a reference level of its own: split into 16 diagrams (a new trace
// each) and back to one, then every trace but the first removed. Ctrl+Z in the window takes back the
// removal and the way back: the 16 diagrams and their 19 traces return, each with its measurement,
// format, reference level and markers as before, and the next sweep gives every one its values (a
// restored S11 the very values of the first trace, which never left); the restored statistics still
// run between their markers and follow them. Ctrl+Shift+Z goes forward again and Ctrl+Z back, with
// the same result.
TEST_F(WindowMemory, UndoBringsTheRemovedTracesBackAsTheyWere)
{
    plugin->undoManager()->setEnabled(true);
    dud::test::FakeClient client(plugin->automationControl()->commands());
    const auto send = [&](const std::string& message) { sendChecked(client, message); };
    const auto ask = [&](const std::string& message) { return askChecked(client, message); };
    send("TRIG:SOUR BUS;:CALC1:PAR:COUN 4");
    ASSERT_TRUE(atRest(1));
    send("CALC1:TRAC3:MARK1 ON;:CALC1:TRAC3:MARK1:X 2e9;:CALC1:TRAC3:MARK2 ON;:CALC1:TRAC3:MARK2:X 5e9");
    send("DISP:WIND1:TRAC3:Y:RLEV -12.5;:CALC1:TRAC3:MST ON");
    TraceStatistics* statistics = TraceViewMarkerMath::of((*traces()->traces())[2])->statistics();
    statistics->setIsRangeEnabled(true);
    statistics->setRangeType(StatisticsBoundary::Marker);
    ASSERT_EQ(statistics->rangeType(), StatisticsBoundary::Marker);
    statistics->startBoundary()->setRangeMarkerIdx(0);
    statistics->stopBoundary()->setRangeMarkerIdx(1);
    const auto between = [&] {
        return std::pair(statistics->startBoundary()->boundaryValue(),
                         statistics->stopBoundary()->boundaryValue());
    };
    ASSERT_EQ(between(), std::pair(2e9, 5e9));

    // What each trace is, as the program answers it.
    const auto settings = [&] {
        std::vector<std::string> all;
        const int count = std::stoi(ask("CALC1:PAR:COUN?"));
        for (int trace = 1; trace <= count; ++trace) {
            const std::string t = std::to_string(trace);
            all.push_back(ask("CALC1:PAR" + t + ":DEF?;:CALC1:TRAC" + t + ":FORM?;:DISP:WIND1:TRAC" + t +
                              ":Y:RLEV?;:CALC1:TRAC" + t + ":MARK1?;:CALC1:TRAC" + t + ":MARK2?"));
        }
        all.push_back(ask("CALC1:TRAC3:MARK1:X?;:CALC1:TRAC3:MARK2:X?;:CALC1:TRAC3:MST?"));
        return all;
    };
    const auto values = [&](int trace) { return ask("CALC1:TRAC" + std::to_string(trace) + ":DATA:FDAT?"); };
    diagrams()->allocateDiagrams(16);
    ASSERT_TRUE(atRest(16));
    const std::vector<std::string> before = settings();
    ASSERT_EQ(before.size(), 4u + 15u + 1u);
    diagrams()->allocateDiagrams(1);
    ASSERT_TRUE(atRest(1));
    ASSERT_TRUE(backToOneTrace());
    ASSERT_EQ(ask("CALC1:PAR:COUN?"), "1");

    const auto keys = [&](Qt::KeyboardModifiers modifiers) {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Z, modifiers);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        keys(Qt::ControlModifier);
        ASSERT_TRUE(eventually([&] { return traces()->traces()->size() == 19; }))
            << traces()->traces()->size();
        keys(Qt::ControlModifier);
        ASSERT_TRUE(atRest(16));
        EXPECT_EQ(settings(), before);
        EXPECT_EQ(between(), std::pair(2e9, 5e9));
        ASSERT_EQ(ask("TRIG:SING;*OPC?"), "1");
        const std::string first = values(1);
        EXPECT_EQ(std::count(first.begin(), first.end(), ','), 2 * 201 - 1);
        for (int trace = 2; trace <= 19; ++trace) {
            SCOPED_TRACE(trace);
            const std::string each = values(trace);
            EXPECT_EQ(std::count(each.begin(), each.end(), ','), 2 * 201 - 1);
            if (before[trace - 1].rfind("S11;", 0) == 0) {
                EXPECT_TRUE(each == first) << "a restored S11 differs from the first trace";
            }
        }
        if (round == 0) {
            keys(Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(atRest(1));
            keys(Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_TRUE(eventually([&] { return traces()->traces()->size() == 1; }));
            ASSERT_TRUE(atRest(1));
        }
    }
    // The restored statistics follow their stop marker.
    send("CALC1:TRAC3:MARK2:X 3e9");
    EXPECT_EQ(between(), std::pair(2e9, 3e9));
}

// 100,001 points and back to 201 over the remote commands, in the cases below (each from the state
// the case before left; swept, two sweeps at each): once every trace holds 201 values again and the
// window, told that the larger sweep's lists went, has collected and given back, the heap holds what
// it held before, within less than one list of 100,001 values (1.5 MiB): at most 1.25 MiB more
// (measured -0.2 to 0.3 MiB in two runs; 0.0 to 0.5 MiB with sweeps held and 0.6 to 0.9 MiB swept, read while
// what the larger sweep's views left waited for a collection, which came at no time of its own). A list that only
// shrinks keeps its room: the averaging stage's receiver responses kept 24 MiB at the larger size
// (25.6 MiB stayed, sweeps held, one trace), each trace's copy of its values 1.5 MiB and a max-hold
// trace its held values (6.8 MiB stayed with four traces); the zeros the new traces shared at the
// larger size stayed once they went (1.9 MiB; measured -0.2 MiB since).
TEST_F(WindowMemory, FewerPointsGiveBackWhatALargerSweepTook)
{
    dud::test::FakeClient client(plugin->automationControl()->commands());
    const auto send = [&](const std::string& message) { sendChecked(client, message); };
    const auto sweep = [&] {
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(client.ask("TRIG:SING;*OPC?"), "1");
    };
    const auto holds = [&](int points) { return everyTraceHolds(points); };
    const auto heap = [] { return dud::test::heapAllocatedMiB(); };
    struct Case
    {
        const char* name;
        const char* setUp;
        bool swept;
        // Traces added at the larger size, then removed again before going back (and so at 201 points
        // before, so that the figure before holds what the engine keeps for the views they had).
        int added = 0;
    };
    const Case cases[] = {
        {"sweeps held, one trace", "INIT1:CONT OFF", false},
        {"sweeps held, four traces, the second with max hold, averaging on",
         "CALC1:PAR:COUN 4;:CALC1:PAR2:DEF S21;:CALC1:TRAC2:HOLD:TYPE MAX;:SENS1:AVER ON;:SENS1:AVER:COUN 4", false},
        {"the same swept on the bus trigger", "TRIG:SOUR BUS;:INIT1:CONT ON", true},
        {"sweeps held, one trace, 16 traces added at 100,001 points and removed",
         "INIT1:CONT OFF;:CALC1:PAR:COUN 1", false, 16},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto pointsTo = [&](int points) {
            send("SENS1:SWE:POIN " + std::to_string(points));
            if (each.swept) {
                ASSERT_NO_FATAL_FAILURE(sweep());
            }
            ASSERT_TRUE(holds(points));
            ASSERT_TRUE(atRest(1));
        };
        // The added traces in the diagram, or gone again and what their views held given back.
        const auto addTraces = [&](int points) {
            send("CALC1:PAR:COUN " + std::to_string(1 + each.added));
            ASSERT_TRUE(holds(points));
            ASSERT_TRUE(atRest(1));
        };
        const auto removeTraces = [&] {
            ASSERT_TRUE(givenBack());
            beforeRemoval();
            send("CALC1:PAR:COUN 1");
            ASSERT_TRUE(atRest(1));
            ASSERT_TRUE(removalGivenBack());
        };
        send(each.setUp);
        ASSERT_NO_FATAL_FAILURE(pointsTo(201));
        if (each.added > 0) {
            ASSERT_NO_FATAL_FAILURE(addTraces(201));
            ASSERT_NO_FATAL_FAILURE(removeTraces());
        }
        const double before = heap();
        ASSERT_NO_FATAL_FAILURE(pointsTo(100001));
        if (each.added > 0) {
            ASSERT_NO_FATAL_FAILURE(addTraces(100001));
        }
        const double large = heap();
        if (each.added > 0) {
            ASSERT_NO_FATAL_FAILURE(removeTraces());
        }
        ASSERT_TRUE(givenBack());
        const int reclaims = disposal->reclaims();
        ASSERT_NO_FATAL_FAILURE(pointsTo(201));
        // The window is told that the larger sweep's lists went: the engine collects what the larger
        // sweep's views left and the heap's pages go back once the window is at rest.
        ASSERT_TRUE(eventually([&] { return disposal->reclaims() > reclaims && !disposal->reclaiming(); }, 120000))
            << "nothing given back after the larger sweep";
        // The removed traces' stages let their buffers go on their own threads, a little later on a busy
        // machine: what stays is read once that is done, or after a minute.
        double back = heap();
        eventually([&] { return (back = heap()) - before <= 1.25; }, 60000);
        const std::string figures = QStringLiteral("%1: before %2 MiB allocated, at 100,001 points %3 MiB, back %4 MiB")
                                        .arg(QString::fromUtf8(each.name))
                                        .arg(before, 0, 'f', 1)
                                        .arg(large, 0, 'f', 1)
                                        .arg(back, 0, 'f', 1)
                                        .toStdString();
        std::cout << figures << std::endl;
        EXPECT_GT(large - before, 16) << figures;
        EXPECT_LE(back - before, 1.25) << figures;
    }
}

// A window with nothing moving in it: once a few items it held are destroyed, the disposal gives back
// what they held (the heap's free pages at rest and after a frame begun later) without another change
// having the window draw: it has the frame drawn itself. (It asked only for an update request, which
// the window's renderer handled without drawing and swapping a frame of its own, so that the main
// window with its sweeps held gave back 8 to 70 s after a removal, at the next frame a change of
// something else drew.)
TEST(ItemDisposalOfAnIdleWindow, GivesBackWithoutAnotherChangeDrawingAFrame)
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    ASSERT_NE(dud::test::showWindow(
                  engine, "import QtQuick\nWindow { width: 320; height: 240; visible: true }", window),
              nullptr);
    ASSERT_TRUE(dud::core::testing::nextFrame(window.get()));
    ItemDisposal disposal(16, nullptr, &engine);
    QSignalSpy reclaimed(&disposal, &ItemDisposal::reclaimed);
    std::vector<QPointer<QQuickItem>> items;
    for (int item = 0; item < 4; ++item) {
        items.emplace_back(new QQuickItem(window->contentItem()));
        items.back()->setSize(QSizeF(32, 32));
    }
    ASSERT_TRUE(dud::core::testing::nextFrame(window.get()));
    for (QQuickItem* item : items)
        disposal.dispose(item);
    EXPECT_TRUE(eventually([&] { return !reclaimed.isEmpty(); }))
        << "nothing given back while the window drew nothing";
    EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                             [](const QPointer<QQuickItem>& item) { return bool(item); }));
    EXPECT_FALSE(disposal.reclaiming());
}

// A large change made over the remote commands, sweeps held on the bus trigger, and once it gave
// back what it took, made again (each kind in a program of its own, so that the first change is the
// fresh window's first; some 5 to 30 s each):
// - markers: two traces with markers split into 64 diagrams (a new trace each), two markers on every
//   one of the 65 traces, back to one diagram, the traces removed and the markers off;
// - split: 28 traces split into 64 diagrams and back, the traces removed;
// - larger sweep: 64 traces at 100,001 points swept twice and back to one trace at 201 points, swept
//   again (no view goes there: the window is told the larger sweep's lists went).
// Each change gives back what it took once the window is at rest (fresh 45.6 MiB of allocations;
// after the markers change 61.4 to 61.6 (61.9 while a free list's placing read the list again for
// every width it tried), after the split 52.8 to 52.9, after the larger sweep 47.4 to 47.8: what
// stays is what the engine keeps at its largest, its pools of binding guards at the count the one
// diagram reached while it laid out the 65 traces' read-out lists with their 130 markers, or the 91
// traces' views, among it; each kind's bound below), and nothing of it stays for the next time: the allocations after the
// second change are those after the first within 1 MiB (measured -0.2 to 0.3 MiB; ten trace views
// with their diagrams; a split's 63 views kept would add some 7 MiB), and the main heap's pages grow
// by at most 14 MiB (measured -1.5 to 4.3 MiB; free pieces between the chunks that stay, scattered
// differently: up to 8.5 MiB between the same changes with the other kinds between them in a full
// suite's run; a keep shows in the allocations). Each removal is given back at once, also with the window idle: its reclaim comes
// within a second of the removal (8 to 70 s later, at the next frame a change of something else
// drew, while the disposal only asked for an update request).
class LargeChangeMadeTwice;

struct LargeChange
{
    const char* name;
    void (*make)(LargeChangeMadeTwice& window);
    // What the first change may keep over the fresh window's allocations, in MiB.
    double keptMiB;
};

void PrintTo(const LargeChange& change, std::ostream* out)
{
    *out << change.name;
}

class LargeChangeMadeTwice : public WindowMemory, public ::testing::WithParamInterface<LargeChange>
{
public:
    void send(const std::string& message) { sendChecked(*client, message); }
    std::string ask(const std::string& message) { return askChecked(*client, message); }

    // Back to one diagram (when `split`), then the traces but the first removed, what their views
    // held given back each time.
    void backToOne(bool split)
    {
        if (split) {
            ASSERT_TRUE(givenBack());
            beforeRemoval();
            send("DISP:WIND1:SPL 1");
            ASSERT_TRUE(atRest(1));
            ASSERT_TRUE(removalGivenBack());
        }
        ASSERT_TRUE(givenBack());
        beforeRemoval();
        send("CALC1:PAR:COUN 1");
        ASSERT_TRUE(atRest(1));
        ASSERT_TRUE(removalGivenBack());
    }

    static void markers(LargeChangeMadeTwice& window)
    {
        window.send("CALC1:PAR:COUN 2;:CALC1:TRAC1:MARK1 ON;:CALC1:TRAC2:MARK1 ON;:DISP:WIND1:SPL 64");
        ASSERT_TRUE(window.atRest(64));
        ASSERT_EQ(window.ask("CALC1:PAR:COUN?"), "65");
        for (int trace = 1; trace <= 65; ++trace) {
            const std::string t = std::to_string(trace);
            window.send("CALC1:TRAC" + t + ":MARK1 ON;:CALC1:TRAC" + t + ":MARK2 ON");
        }
        ASSERT_TRUE(window.atRest(64));
        ASSERT_NO_FATAL_FAILURE(window.backToOne(true));
        window.send("CALC1:TRAC1:MARK1 OFF;:CALC1:TRAC1:MARK2 OFF");
        ASSERT_TRUE(window.atRest(1));
    }

    static void split(LargeChangeMadeTwice& window)
    {
        window.send("CALC1:PAR:COUN 28;:DISP:WIND1:SPL 64");
        ASSERT_TRUE(window.atRest(64));
        ASSERT_EQ(window.ask("CALC1:PAR:COUN?"), "91");
        ASSERT_NO_FATAL_FAILURE(window.backToOne(true));
    }

    static void largerSweep(LargeChangeMadeTwice& window)
    {
        // The 64 traces at 201 points first, removed again: the figure before the larger sweep then
        // holds what the engine keeps for the views they had (1.9 MiB more allocations in a fresh
        // window), and the larger sweep's own are what it tells.
        window.send("CALC1:PAR:COUN 64");
        ASSERT_EQ(window.ask("TRIG:SING;*OPC?"), "1");
        ASSERT_TRUE(window.atRest(1));
        ASSERT_NO_FATAL_FAILURE(window.backToOne(false));
        ASSERT_TRUE(window.givenBack());
        window.smaller.push_back(heapNow());
        window.send("SENS1:SWE:POIN 100001;:CALC1:PAR:COUN 64");
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(window.ask("TRIG:SING;*OPC?"), "1");
        ASSERT_TRUE(window.everyTraceHolds(100001));
        ASSERT_TRUE(window.atRest(1));
        window.larger.push_back(heapNow());
        ASSERT_NO_FATAL_FAILURE(window.backToOne(false));
        // The larger sweep's lists go as the trace takes the fewer points: the window gives their
        // pages back at rest.
        ASSERT_TRUE(window.givenBack());
        const int reclaims = window.disposal->reclaims();
        window.send("SENS1:SWE:POIN 201");
        ASSERT_EQ(window.ask("TRIG:SING;*OPC?"), "1");
        ASSERT_TRUE(window.everyTraceHolds(201));
        ASSERT_TRUE(window.atRest(1));
        ASSERT_TRUE(window.eventually([&] {
            return window.disposal->reclaims() > reclaims && !window.disposal->reclaiming();
        })) << "the pages of the larger sweep were not given back";
    }

    // The heap before the larger sweep and at 100,001 points, each time it is made.
    std::vector<Heap> smaller;
    std::vector<Heap> larger;

protected:
    void SetUp() override
    {
        WindowMemory::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        client = std::make_unique<dud::test::FakeClient>(plugin->automationControl()->commands());
        send("TRIG:SOUR BUS");
        ASSERT_EQ(ask("TRIG:SING;*OPC?"), "1");
        ASSERT_TRUE(atRest(1));
    }

    static bool eventually(const std::function<bool()>& condition)
    {
        return dud::core::testing::eventually(condition, 120000);
    }

    std::unique_ptr<dud::test::FakeClient> client;
};

TEST_P(LargeChangeMadeTwice, GivesBackWhatItTook)
{
    const LargeChange& change = GetParam();
    const Heap fresh = heapNow();
    std::vector<Heap> after;
    std::vector<double> seconds;
    std::string figures = std::string(change.name) + ": fresh " + describe(fresh);
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time + 1);
        QElapsedTimer took;
        took.start();
        ASSERT_NO_FATAL_FAILURE(change.make(*this));
        after.push_back(heapNow());
        figures += "; after the " + std::string(time == 0 ? "first" : "second") + " (" +
                   std::to_string(took.elapsed() / 1000.0) + " s) " + describe(after.back());
    }
    for (std::size_t time = 0; time < larger.size(); ++time)
        figures += "; before the larger sweep " + describe(smaller[time]) + ", at 100,001 points " +
                   describe(larger[time]);
    std::cout << figures << std::endl;
    EXPECT_LE(after[0].allocatedMiB - fresh.allocatedMiB, change.keptMiB) << figures;
    EXPECT_LE(after[1].allocatedMiB - after[0].allocatedMiB, 1.0) << figures;
    EXPECT_LE(after[1].mainPagesMiB - after[0].mainPagesMiB, 14.0) << figures;
    for (std::size_t time = 0; time < larger.size(); ++time) {
        SCOPED_TRACE(time + 1);
        // Back at 201 points the heap holds what it held before the larger sweep, within less than
        // one list of 100,001 values (measured 0.1 to 0.5 MiB), and of the pages of every arena the
        // larger sweep took (some 870 MiB: 64 traces' lists of 100,001 values, 940 MiB of
        // allocations) 0.1 to 1.9 % stay (free pages at the tops of the threads' heaps, which the
        // C library's trim leaves, as many as the last lists left there).
        const double took = larger[time].anonymousMiB - smaller[time].anonymousMiB;
        EXPECT_LE(after[time].allocatedMiB - smaller[time].allocatedMiB, 1.25) << figures;
        EXPECT_LE(after[time].anonymousMiB - smaller[time].anonymousMiB, 0.03 * took) << figures;
    }
}

INSTANTIATE_TEST_SUITE_P(WindowMemory, LargeChangeMadeTwice,
                         // What each first change keeps over the fresh window, as a heap profiler
                         // tells it by allocation site alive at the end (the program, offscreen,
                         // killed fresh and after one change over its remote connection, compared;
                         // sizes as requested, without the allocator's headers): the engine's pools,
                         // which keep their blocks at the largest count the window reached and reuse
                         // them the next time (a second change adds 0.1 MiB), and none of the views'
                         // own objects. Of the markers change's 14.5 MiB there, 12.0 are the binding
                         // guards' pool (209 blocks of 1024 guards more than the fresh window's: some
                         // 214,000 guards more alive at once at the change's peak, its 64 diagrams
                         // with 65 traces and their 130 markers), 0.7 the property triggers' pool,
                         // 1.0 the software renderer's tables of the nodes it drew (at the 64
                         // diagrams' count) and 0.3 the connection's read buffer, the rest under 0.3
                         // all told. Measured 15.5 to 16.0 MiB (markers), 7.2 to 7.4 (split) and 1.8
                         // to 2.2 (larger sweep); bound 2 MiB over them, less than the views of the
                         // split's 63 diagrams would keep (some 7 MiB).
                         ::testing::Values(LargeChange{"markers", &LargeChangeMadeTwice::markers, 18.0},
                                           LargeChange{"split", &LargeChangeMadeTwice::split, 9.5},
                                           LargeChange{"larger sweep", &LargeChangeMadeTwice::largerSweep, 4.0}),
                         [](const ::testing::TestParamInfo<LargeChange>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// 16 traces in one diagram, none of them showing the lines of a trace test or with a test on: the
// chart holds no view of limit lines, peak windows, ripple bands or verdict captions for any of
// them (a diagram made one slot of each kind for every trace, shown or not: some 1.3 MiB of the
// heap, the binding guards of their bindings included, after going back from 64 diagrams with 280
// traces). Each kind over the remote commands, one after another: shown on the first trace, the
// chart draws it and holds that kind's slot for each trace; hidden again, the slots go.
TEST_F(WindowMemory, TestLinesViewsAreMadeWhileATraceShowsThem)
{
    dud::test::FakeClient client(plugin->automationControl()->commands());
    const auto send = [&](const std::string& message) { sendChecked(client, message); };
    // The items of that name in the window, shown or not; those shown.
    const auto made = [&](const QString& name, bool shownOnly = false) {
        int count = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == name && (!shownOnly || (at->isVisible() && at->width() > 0)))
                ++count;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return count;
    };
    struct Case
    {
        const char* name;
        const char* show;
        const char* hide;
        // The slot each trace has while one of them shows that kind, and an item it draws then.
        QString slot;
        QString drawn;
    };
    const Case cases[] = {
        {"limit lines", "CALC1:TRAC1:LIM:DATA 1,1,1e9,3e9,-10,-10;:CALC1:TRAC1:LIM:DISP ON",
         "CALC1:TRAC1:LIM:DISP OFF", QStringLiteral("limitLinesSlot"), QStringLiteral("limitCurve")},
        {"a peak window", "CALC1:TRAC1:PLIM:DATA 1,1,5e8,2e8,-3,-10,2e8,8e8;:CALC1:TRAC1:PLIM:DISP ON",
         "CALC1:TRAC1:PLIM:DISP OFF", QStringLiteral("peakWindowSlot"), QStringLiteral("leftSide")},
        {"ripple bands", "CALC1:TRAC1:RLIM:DATA 1,1,2e8,2e9,12.5;:CALC1:TRAC1:RLIM:DISP:LINE ON",
         "CALC1:TRAC1:RLIM:DISP:LINE OFF", QStringLiteral("rippleBandsSlot"), QStringLiteral("rippleTop")},
        // The verdicts' captions, made while a test is on.
        {"a limit test on", "CALC1:TRAC1:LIM ON", "CALC1:TRAC1:LIM OFF", QStringLiteral("traceCaptionsSlot"),
         QStringLiteral("limitCaption")},
    };
    send("CALC1:PAR:COUN 16");
    ASSERT_TRUE(atRest(1));
    ASSERT_EQ(traces()->traces()->size(), 16);
    for (const Case& each : cases)
        EXPECT_EQ(made(each.slot), 0) << each.name << ": slots made while no trace shows them";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        send(each.show);
        ASSERT_TRUE(eventually([&] { return made(each.drawn, true) > 0; })) << "not drawn";
        EXPECT_EQ(made(each.slot), 16);
        for (const Case& other : cases) {
            if (other.slot != each.slot) {
                EXPECT_EQ(made(other.slot), 0) << other.name;
            }
        }
        send(each.hide);
        EXPECT_TRUE(eventually([&] { return made(each.slot) == 0 && made(each.drawn) == 0; }))
            << made(each.slot) << " slots and " << made(each.drawn) << " drawn items stay";
    }
}

// The fresh window's trace, then 16 traces in one diagram, none with a marker: the chart holds no
// marker read-out list for any of them (a list for every trace, shown or not, kept 2.5 MiB more of the heap after going back to one
// trace from 64 diagrams with 154 traces, the binding guards of their bindings included). Markers
// turned on over the remote commands: each trace with a marker has its list, in the traces' order,
// showing its rows; a trace whose markers are all off again has none.
TEST_F(WindowMemory, MarkerListsAreMadeForTracesWithMarkers)
{
    dud::test::FakeClient client(plugin->automationControl()->commands());
    const auto send = [&](const std::string& message) { sendChecked(client, message); };
    // The read-out lists in the window, shown or not, by their traces' rows.
    const auto lists = [&] {
        std::vector<int> rows;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("freeMarkerList")) {
                auto* view = qobject_cast<TraceView*>(at->property("trace").value<QObject*>());
                rows.push_back(view ? traces()->traces()->indexOf(view) : -1);
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return rows;
    };
    const auto shown = [&](int row) {
        const std::function<bool(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("freeMarkerList") && at->isVisible() && at->height() > 0 &&
                at->property("trace").value<QObject*>() == (*traces()->traces())[row])
                return true;
            const QList<QQuickItem*> children = at->childItems();
            return std::any_of(children.begin(), children.end(), walk);
        };
        return walk(window->contentItem());
    };
    struct Step
    {
        const char* message;
        std::vector<int> rows;
    };
    const auto take = [&](const Step& step) {
        SCOPED_TRACE(step.message);
        send(step.message);
        EXPECT_TRUE(eventually([&] { return lists() == step.rows; })) << ::testing::PrintToString(lists());
        for (const int row : step.rows) {
            EXPECT_TRUE(eventually([&] { return shown(row); })) << "trace " << row + 1 << "'s list not shown";
        }
    };
    // The trace the window starts with, whose views came with the diagram's.
    EXPECT_EQ(lists(), std::vector<int>{}) << "a list made for a trace without markers";
    take({"CALC1:TRAC1:MARK1 ON", {0}});
    take({"CALC1:TRAC1:MARK1 OFF", {}});
    send("CALC1:PAR:COUN 16");
    ASSERT_TRUE(atRest(1));
    ASSERT_EQ(traces()->traces()->size(), 16);
    EXPECT_EQ(lists(), std::vector<int>{}) << "lists made for traces without markers";
    // Every trace's list shown, not the active trace's alone ("Active Only" off).
    QObject* viewSettings = traces()->property("viewSettings").value<QObject*>();
    ASSERT_NE(viewSettings, nullptr);
    viewSettings->setProperty("markersOfActiveTraceOnly", false);
    const Step steps[] = {
        {"CALC1:TRAC12:MARK1 ON", {11}},
        {"CALC1:TRAC3:MARK1 ON;:CALC1:TRAC3:MARK2 ON", {2, 11}},
        {"CALC1:TRAC16:MARK1 ON", {2, 11, 15}},
        {"CALC1:TRAC12:MARK1 OFF", {2, 15}},
        {"CALC1:TRAC3:MARK2 OFF", {2, 15}},
        {"CALC1:TRAC3:MARK1 OFF", {15}},
        {"CALC1:TRAC16:MARK1 OFF", {}},
    };
    for (const Step& step : steps)
        take(step);
}

} // namespace
