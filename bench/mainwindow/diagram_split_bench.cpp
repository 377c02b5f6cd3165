// The main window on the simulated analyzer splitting its channel into 16 and into 64 diagrams
// (what "DISP:WIND1:SPL 16" and "SPL 64" ask for) and back to one, with a trace a diagram and with
// 280 traces spread over the 64; going back to one from 64 diagrams reached as a user reaches them
// (28 traces split into 64 and back three times, then into 64: 280 traces); recalling states of one
// and of four channels of 64 diagrams; and the preset (what "*RST" asks for) from four and from six
// channels of 64 diagrams: the time until the window has done the change's work (every diagram shows
// its chart, the views built in slices are built, the contents that went are destroyed, the traces
// show their results, what the change posted is handled), has drawn its
// last frame of it and answers input again (a mouse move posted then is handled), the longest the GUI
// thread (which also serves the remote clients) stays away from its events meanwhile (the window's
// longest freeze) and the GUI thread's processor time. The waits run an event loop of their own, as
// the program's does, so that the objects left for deletion go meanwhile. Runs offscreen or on a
// display.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/objkit/undomanager.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <heap_figures.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "../support/guithread.h"
#include "../support/programwindow.h"

namespace {

using dud::core::Channel;
using dud::core::DiagramController;

// The smallest chart, in pixels either way, that counts as shown.
constexpr qreal smallestChart = 16;

// The longest time between two turns of the GUI thread's event loop while it watches.
class FreezeWatch
{
public:
    FreezeWatch()
    {
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed());
            m_since.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_tick.start();
    }
    // The longest gap in milliseconds, the time since the last turn included.
    double stop()
    {
        m_tick.stop();
        return double(std::max(m_longest, m_since.nsecsElapsed())) * 1e-6;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Runs an event loop until `done` holds, looking every `everyMs`; false when `limitMs` passed first.
// Unlike processing the events from the benchmark's own frame, a loop of its own deletes the objects
// left for deletion meanwhile, as the program's loop does.
bool loopUntil(const std::function<bool()>& done, int limitMs, int everyMs = 1)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer since;
    since.start();
    bool held = false;
    QTimer look;
    look.setInterval(everyMs);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if ((held = done()) || since.elapsed() > limitMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return held;
}

// Tells when the window handles the next input that reaches it and when it swaps its next frame.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(QQuickWindow* window) : m_window(window)
    {
        window->installEventFilter(this);
        QObject::connect(window, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; });
    }
    // Waits for the next frame the window draws, asking for one: false when none came within the limit.
    bool nextFrame(int limitMs)
    {
        const int before = m_frames;
        m_window->requestUpdate();
        return loopUntil([&] { return m_frames > before; }, limitMs);
    }
    // Posts a mouse move over the window's middle and waits until the window handled it.
    bool answersInput(int limitMs)
    {
        m_answered = false;
        const QPointF middle(m_window->width() / 2.0, m_window->height() / 2.0);
        QCoreApplication::postEvent(m_window, new QMouseEvent(QEvent::MouseMove, middle, m_window->mapToGlobal(middle),
                                                              Qt::NoButton, Qt::NoButton, Qt::NoModifier));
        return loopUntil([&] { return m_answered; }, limitMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::MouseMove)
            m_answered = true;
        return false;
    }

private:
    QQuickWindow* m_window;
    int m_frames = 0;
    bool m_answered = false;
};

// What one change cost: the milliseconds until the window had done it, drawn it and answered input
// again, its longest freeze meanwhile and the GUI thread's processor milliseconds.
struct Cost
{
    double ms = 0;
    double freezeMs = 0;
    double cpuMs = 0;
};

struct SplitProgram : ProgramWindow
{
    SplitProgram() : ProgramWindow({{QStringLiteral("state"), QStringLiteral("default")}})
    {
        if (window == nullptr)
            return;
        window->resize(1600, 1000);
        window->show();
        if (!loopUntil([&] { return shownDiagrams() == 1; }, 30000)) {
            error = QStringLiteral("the first diagram did not show");
            window = nullptr;
        }
    }

    Channel* channel() const { return plugin->channelController()->activeChannel(); }
    DiagramController* diagrams() const { return channel()->diagramController(); }

    // The diagrams the window shows, laid out, each with its chart at least `chartSize` pixels either
    // way.
    int shownDiagrams(qreal chartSize = smallestChart) const
    {
        int shown = 0;
        const std::function<bool(QQuickItem*)> hasChart = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("diagramChart"))
                return item->isVisible() && item->width() >= chartSize && item->height() >= chartSize;
            for (QQuickItem* child : item->childItems())
                if (hasChart(child))
                    return true;
            return false;
        };
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("diagramFrame")) {
                if (item->property("built").toBool() && item->width() > 0 && item->height() > 0 && hasChart(item))
                    ++shown;
                return;
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return shown;
    }

    // What the first frame not counted as shown lacks: its size, whether built, its chart's size.
    QString firstUnshown() const
    {
        QString found;
        const std::function<QQuickItem*(QQuickItem*)> chartOf = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == QLatin1String("diagramChart"))
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* chart = chartOf(child))
                    return chart;
            return nullptr;
        };
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!found.isEmpty())
                return;
            if (item->objectName() == QLatin1String("diagramFrame")) {
                QQuickItem* chart = chartOf(item);
                const bool shown = item->property("built").toBool() && item->width() > 0 &&
                                   item->height() > 0 && chart && chart->isVisible() &&
                                   chart->width() >= smallestChart && chart->height() >= smallestChart;
                if (!shown)
                    found = QStringLiteral("a frame %1 x %2, %3, chart %4")
                                .arg(item->width())
                                .arg(item->height())
                                .arg(item->property("built").toBool() ? "built" : "not built")
                                .arg(chart ? QStringLiteral("%1 x %2%3")
                                                 .arg(chart->width())
                                                 .arg(chart->height())
                                                 .arg(chart->isVisible() ? "" : " hidden")
                                           : QStringLiteral("none"));
                return;
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    }

    // The window's disposal of the contents that went.
    dud::core::ItemDisposal* disposal() const
    {
        return plugin->engine()->singletonInstance<dud::core::ItemDisposal*>(
            qmlTypeId("dud.core", 1, 0, "ItemDisposal"));
    }

    // Whether the window still builds views in slices between its events (the views of traces that
    // moved into a diagram, content made asynchronously).
    bool incubating() const
    {
        const QQmlIncubationController* incubator = plugin->engine()->incubationController();
        return incubator != nullptr && incubator->incubatingObjectCount() > 0;
    }

    // Runs `change` and waits until the window has done its work (`count` diagrams show their charts,
    // the views it builds in slices are built and the contents that went are destroyed), then for the
    // frame that shows it and until the window
    // answers a mouse move posted after that frame: the milliseconds until it does (-1 when it never
    // did) and the window's longest freeze meanwhile (the asking call included); the GUI thread's
    // processor time in milliseconds meanwhile in `cpuMs`.
    std::pair<double, double> until(int count, const std::function<void()>& change, double* cpuMs = nullptr)
    {
        WindowWatch watch(window);
        QElapsedTimer whole;
        FreezeWatch freeze;
        const double cpu = threadCpuSeconds();
        whole.start();
        freeze.start();
        change();
        // The walk over the window's items is the benchmark's own work on the GUI thread: it looks
        // every 10 ms (the figures' resolution), and its processor time is left out of theirs.
        QElapsedTimer sinceLook;
        double looking = 0;
        dud::core::ItemDisposal* gone = disposal();
        bool done = loopUntil(
            [&] {
                if (sinceLook.isValid() && sinceLook.elapsed() < 10)
                    return false;
                sinceLook.start();
                const double before = threadCpuSeconds();
                const bool all = shownDiagrams() == count && (gone == nullptr || gone->waiting() == 0) &&
                                 !incubating();
                looking += threadCpuSeconds() - before;
                return all;
            },
            300000);
        // The channels' traces show their results (what the change asked of them is computed on
        // their calculation thread and handed back).
        if (done) {
            std::vector<QFuture<void>> settled;
            for (Channel* each : *plugin->channelController()->channels())
                settled.push_back(each->requestSettled());
            for (const QFuture<void>& future : settled)
                done = done && loopUntil([&] { return future.isFinished(); }, 300000);
        }
        // What the change posted is handled before an event posted now; the frame after shows it all.
        done = done && watch.nextFrame(10000) && watch.answersInput(10000);
        const double took = done ? double(whole.nsecsElapsed()) * 1e-6 : -1;
        const double longest = freeze.stop();
        if (cpuMs != nullptr)
            *cpuMs = (threadCpuSeconds() - cpu - looking) * 1e3;
        return {took, longest};
    }

    std::pair<double, double> split(int count, double* cpuMs = nullptr)
    {
        return until(count, [&] { diagrams()->allocateDiagrams(count); }, cpuMs);
    }

    // One diagram with one trace, as the channel starts, the window done with the removal of the
    // others (their views destroyed), so that the next change's figures hold that change alone; what
    // that removal cost in `removal` (nothing when there was none).
    bool reset(Cost* removal = nullptr)
    {
        if (removal != nullptr)
            *removal = {};
        if (split(1).first < 0)
            return false;
        dud::core::TraceController* traces = channel()->traceController();
        if (traces->traces()->size() <= 1)
            return true;
        double cpu = 0;
        const auto [took, longest] =
            until(1, [&] { traces->removeTraces(1, traces->traces()->size() - 1); }, &cpu);
        if (removal != nullptr)
            *removal = {took, longest, cpu};
        return took >= 0;
    }

    // Adds traces, each diagram in turn, until the channel holds `total`.
    void spreadTraces(int total)
    {
        dud::core::TraceController* traces = channel()->traceController();
        for (int row = 0; traces->traces()->size() < total; row = (row + 1) % diagrams()->diagrams()->size()) {
            diagrams()->activateDiagram((*diagrams()->diagrams())[row]);
            traces->addTraces(1);
        }
    }
};

// The program's resident memory in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The processor time of the whole program (every thread) in seconds.
double processCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// The share of one processor the whole program takes over `ms` of its own event loop, after two
// seconds to settle (what the change before left for later done), in percent: what the window and
// its sweeps cost while nobody touches it.
double idleCpuPercent(int ms)
{
    loopUntil([] { return false; }, 2000, 50);
    const double before = processCpuSeconds();
    QElapsedTimer since;
    since.start();
    loopUntil([] { return false; }, ms, 50);
    return (processCpuSeconds() - before) / (double(since.nsecsElapsed()) * 1e-9) * 100.0;
}

// What the program holds and what it spends while nobody touches it, its one trace sweeping.
struct Footprint
{
    double residentMiB = 0;
    // What the heap's allocations hold, and the resident pages of its main mapping.
    double heapMiB = 0;
    double heapPagesMiB = 0;
    // The resident pages of the script engine's own heap.
    double scriptHeapMiB = 0;
    double idleCpuPct = 0;
};

// The idle seconds a footprint's processor share is taken over (after two to settle): the share of a
// sweeping window varies from one second to the next with the machine's load.
constexpr int footprintIdleMs = 10000;

Footprint footprint()
{
    Footprint now;
    now.idleCpuPct = idleCpuPercent(footprintIdleMs);
    now.residentMiB = residentMiB();
    now.heapMiB = dud::test::heapAllocatedMiB();
    now.heapPagesMiB = dud::test::mainHeapResidentMiB();
    now.scriptHeapMiB = dud::test::scriptHeapResidentMiB();
    return now;
}

// Made in the first run, gone before the application object.
std::unique_ptr<SplitProgram> program;
// The program's footprint as it started (one diagram, one trace, undo off), taken once it showed its
// window, before any benchmark changed it.
Footprint fresh;

bool ready(benchmark::State& state)
{
    if (!program) {
        program = std::make_unique<SplitProgram>();
        if (program->window != nullptr)
            fresh = footprint();
    }
    if (program->window == nullptr) {
        state.SkipWithError(qPrintable(program->error));
        return false;
    }
    return true;
}

// The footprint as counters beside the fresh window's: `name`_rss_mib, `name`_heap_mib,
// `name`_heap_pages_mib, `name`_script_heap_mib and `name`_idle_cpu_pct, and how much more resident
// memory than fresh.
void countFootprint(benchmark::State& state, const std::string& name, const Footprint& now)
{
    state.counters["fresh_rss_mib"] = fresh.residentMiB;
    state.counters["fresh_heap_mib"] = fresh.heapMiB;
    state.counters["fresh_heap_pages_mib"] = fresh.heapPagesMiB;
    state.counters["fresh_script_heap_mib"] = fresh.scriptHeapMiB;
    state.counters["fresh_idle_cpu_pct"] = fresh.idleCpuPct;
    state.counters[name + "_rss_mib"] = now.residentMiB;
    state.counters[name + "_heap_mib"] = now.heapMiB;
    state.counters[name + "_heap_pages_mib"] = now.heapPagesMiB;
    state.counters[name + "_script_heap_mib"] = now.scriptHeapMiB;
    state.counters[name + "_idle_cpu_pct"] = now.idleCpuPct;
    state.counters[name + "_rss_over_fresh_mib"] = now.residentMiB - fresh.residentMiB;
}

void failed(benchmark::State& state, int count)
{
    state.SkipWithError(
        qPrintable(QStringLiteral("%1 of %2 diagrams showed their chart (first not shown: %3)")
                       .arg(program->shownDiagrams())
                       .arg(count)
                       .arg(program->firstUnshown())));
}

// Runs `change` and waits until the window has done it, `count` diagrams showing their charts (see
// SplitProgram::until), untimed; false, the benchmark told which diagram did not show, when it did not.
bool reach(benchmark::State& state, int count, const std::function<void()>& change)
{
    if (program->until(count, change).first >= 0)
        return true;
    failed(state, count);
    return false;
}

// Splits the channel into `count` diagrams, untimed; false, the benchmark told, as for reach().
bool splitInto(benchmark::State& state, int count)
{
    return reach(state, count, [&] { program->diagrams()->allocateDiagrams(count); });
}

// One diagram with one trace (see SplitProgram::reset), untimed; false, the benchmark told, when the
// window did not get there.
bool reset(benchmark::State& state, Cost* removal = nullptr)
{
    if (program->reset(removal))
        return true;
    failed(state, 1);
    return false;
}

// Splits the channel into `count` diagrams as the benchmark's iteration (the timing resumed for the split
// alone): what it cost, whose time is the iteration's; a negative time, the benchmark told which diagram
// did not show, when it did not finish (the timing left running).
Cost timedSplit(benchmark::State& state, int count)
{
    state.ResumeTiming();
    Cost cost;
    std::tie(cost.ms, cost.freezeMs) = program->split(count, &cost.cpuMs);
    if (cost.ms < 0) {
        failed(state, count);
        return cost;
    }
    state.SetIterationTime(cost.ms * 1e-3);
    state.PauseTiming();
    return cost;
}

// The costs of one kind of change over a benchmark's rounds: `name`_ms and `name`_cpu_ms their mean,
// `name`_freeze_ms the longest freeze.
struct Costs
{
    double ms = 0;
    double freezeMs = 0;
    double cpuMs = 0;

    void add(double took, double longest, double cpu)
    {
        ms += took;
        freezeMs = std::max(freezeMs, longest);
        cpuMs += cpu;
    }
    void count(benchmark::State& state, const std::string& name, int rounds) const
    {
        state.counters[name + "_ms"] = rounds > 0 ? ms / rounds : 0;
        state.counters[name + "_freeze_ms"] = freezeMs;
        state.counters[name + "_cpu_ms"] = rounds > 0 ? cpuMs / rounds : 0;
    }
};

// Splits the channel into `count` diagrams and back to one, `rounds` times; false, the benchmark told
// which diagram did not show, when one change did not finish.
bool splitAndBack(benchmark::State& state, int count, int rounds)
{
    for (int round = 0; round < rounds; ++round)
        if (!splitInto(state, count) || !splitInto(state, 1))
            return false;
    return true;
}

bool finished(QFuture<void> future)
{
    return loopUntil([&] { return future.isFinished(); }, 300000);
}

// Brings the program to as many channels as given, each of 64 diagrams with a trace each, from one
// channel of one diagram and one trace (whatever the benchmarks before left), and waits until every
// diagram shows its chart, however small: six channels of 64 diagrams in the 1600 x 1000 window
// leave each diagram 82 x 28 pixels and its chart 68 x 14.
bool manyDiagrams(benchmark::State& state, int channels)
{
    dud::core::ChannelController* controller = program->plugin->channelController();
    controller->resizeChannels(1);
    if (!reset(state))
        return false;
    controller->resizeChannels(channels);
    int held = 0;
    for (Channel* channel : *controller->channels()) {
        channel->diagramController()->allocateDiagrams(DiagramController::maxDiagrams);
        held += channel->diagramController()->diagrams()->size();
    }
    const int count = channels * DiagramController::maxDiagrams;
    if (held != count) {
        // The sweeps' memory bound refused some of them.
        state.SkipWithError(qPrintable(QStringLiteral("%1 channels hold %2 of %3 diagrams")
                                           .arg(controller->channels()->size()).arg(held).arg(count)));
        return false;
    }
    if (!loopUntil([&] { return program->shownDiagrams(1) == count; }, 300000)) {
        failed(state, count);
        return false;
    }
    return true;
}

// Splits one channel into the count of the first argument (with a trace each, as the split gives
// them) and, with traces in the second argument, spreads that many traces over its diagrams; then goes
// back to one diagram. The time of the split is the benchmark's; both ways are counters (time, longest
// freeze, GUI thread's processor time), and so is the removal of the traces a round added before the
// next round (the costliest one).
void SplitIntoDiagrams(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int count = int(state.range(0));
    const int traces = int(state.range(1));
    Costs splits, backs;
    Cost removal;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Cost removed;
        if (!reset(state, &removed))
            return;
        if (removed.ms > removal.ms)
            removal = removed;
        const auto [took, longest, cpu] = timedSplit(state, count);
        if (took < 0)
            return;
        // The window done with the traces added before the way back is timed.
        if (traces > 0 && !reach(state, count, [&] { program->spreadTraces(traces); }))
            return;
        double cpuBack = 0;
        const auto [back, backLongest] = program->split(1, &cpuBack);
        if (back < 0) {
            failed(state, 1);
            return;
        }
        state.ResumeTiming();
        splits.add(took, longest, cpu);
        backs.add(back, backLongest, cpuBack);
        ++rounds;
    }
    splits.count(state, "split", rounds);
    backs.count(state, "back", rounds);
    // The removal of the traces the round before added (none in the first round).
    state.counters["removal_ms"] = removal.ms;
    state.counters["removal_freeze_ms"] = removal.freezeMs;
    state.counters["removal_cpu_ms"] = removal.cpuMs;
    state.SetLabel((traces > 0 ? QStringLiteral("%1 diagrams in one channel, %2 traces, and back").arg(count).arg(traces)
                               : QStringLiteral("%1 diagrams in one channel and back").arg(count))
                       .toStdString());
}
BENCHMARK(SplitIntoDiagrams)
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({64, 0})
    ->Args({64, 280})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Goes back to one diagram from 64 reached as a user reaches them: 28 traces in one diagram split into
// 64 diagrams (a new trace each) and back three times, then into 64 again, which leaves 280 traces,
// 217 in the first diagram and one in each other. The time of the way back is the benchmark's; its
// longest freeze and the GUI thread's processor time are counters. So are the program's resident
// memory and its processor use while idle (its sweeps running, after two seconds to settle): as it
// started with one diagram and one trace (over ten seconds), after going back with the 280 traces
// (over three), and once back to one trace (the 279 others removed; undo is off as the program
// starts, so no history keeps them; over ten seconds), with what the heap holds then.
void BackFromDiagramsSplitByAUser(benchmark::State& state)
{
    if (!ready(state))
        return;
    constexpr int count = DiagramController::maxDiagrams;
    constexpr int idleMs = 3000;
    Costs backs;
    double backRss = 0, backIdle = 0;
    Footprint one;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        program->plugin->channelController()->resizeChannels(1);
        if (!reset(state))
            return;
        program->channel()->traceController()->addTraces(27);
        if (!splitAndBack(state, count, 3) || !splitInto(state, count))
            return;
        const auto [back, longest, cpu] = timedSplit(state, 1);
        if (back < 0)
            return;
        const double traces = double(program->channel()->traceController()->traces()->size());
        backIdle = idleCpuPercent(idleMs);
        backRss = residentMiB();
        program->channel()->traceController()->removeTraces(1, int(traces) - 1);
        if (!loopUntil([&] { return program->shownDiagrams() == 1; }, 30000)) {
            failed(state, 1);
            return;
        }
        one = footprint();
        state.counters["traces"] = traces;
        state.ResumeTiming();
        backs.add(back, longest, cpu);
        ++rounds;
    }
    state.counters["back_rss_mib"] = backRss;
    state.counters["back_idle_cpu_pct"] = backIdle;
    countFootprint(state, "one_trace", one);
    backs.count(state, "back", rounds);
    state.SetLabel("64 diagrams split by a user, 280 traces, back to one");
}
BENCHMARK(BackFromDiagramsSplitByAUser)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Goes back to one diagram from 64 with the markers of every trace coupled: two traces with markers
// at 2 GHz (and the first at 6 GHz as well) split into 64 diagrams (a new trace each: 65 traces), the
// markers coupled from the first trace (every trace then carries both), so that the one diagram lays
// out 65 free read-out lists off one another and off 130 marker glyphs. The time of the way back is
// the benchmark's; its longest freeze and the GUI thread's processor time are counters. So are those
// of the removal of the 64 traces the split added from the one diagram afterwards (their lists and
// glyphs going with them), until the window has drawn its last frame of it and answers input again.
void BackFromDiagramsWithCoupledMarkers(benchmark::State& state)
{
    if (!ready(state))
        return;
    constexpr int count = DiagramController::maxDiagrams;
    double backMs = 0, backFreeze = 0, backCpu = 0;
    double removalMs = 0, removalFreeze = 0, removalCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        program->plugin->channelController()->resizeChannels(1);
        dud::core::ChannelTracesMarkerCoupling* coupling = program->channel()->markerCoupling();
        coupling->setEnabled(false);
        if (!reset(state))
            return;
        dud::core::TraceController* traces = program->channel()->traceController();
        traces->addTraces(1);
        for (int row = 0; row < 2; ++row) {
            dud::core::MarkerCollection* markers = (*traces->traces())[row]->markers();
            markers->setMarkersCount(row == 0 ? 2 : 1);
            (*markers)[0]->setAbsoluteAbscissaValue(2e9);
            if (row == 0)
                (*markers)[1]->setAbsoluteAbscissaValue(6e9);
        }
        if (!splitInto(state, count))
            return;
        traces->activate((*traces->traces())[0]);
        if (!reach(state, count, [&] { coupling->setEnabled(true); }))
            return;
        const auto [back, longest, cpu] = timedSplit(state, 1);
        if (back < 0)
            return;
        state.counters["traces"] = double(traces->traces()->size());
        state.counters["markers"] = double((*traces->traces())[traces->traces()->size() - 1]->markers()->size());
        double removedCpu = 0;
        const auto [removed, removedLongest] =
            program->until(1, [&] { traces->removeTraces(1, traces->traces()->size() - 1); }, &removedCpu);
        if (removed < 0) {
            failed(state, 1);
            return;
        }
        state.ResumeTiming();
        backMs += back;
        backFreeze = std::max(backFreeze, longest);
        backCpu += cpu;
        removalMs += removed;
        removalFreeze = std::max(removalFreeze, removedLongest);
        removalCpu += removedCpu;
        ++rounds;
    }
    program->channel()->markerCoupling()->setEnabled(false);
    state.counters["back_ms"] = rounds > 0 ? backMs / rounds : 0;
    state.counters["back_freeze_ms"] = backFreeze;
    state.counters["back_cpu_ms"] = rounds > 0 ? backCpu / rounds : 0;
    state.counters["removal_ms"] = rounds > 0 ? removalMs / rounds : 0;
    state.counters["removal_freeze_ms"] = removalFreeze;
    state.counters["removal_cpu_ms"] = rounds > 0 ? removalCpu / rounds : 0;
    state.SetLabel("64 diagrams, 65 traces with coupled markers, back to one, 64 traces removed");
}
BENCHMARK(BackFromDiagramsWithCoupledMarkers)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Recalls a state of as many channels as the first argument, each of 64 diagrams, made and saved
// by the program itself as its default state, from the preset: the time until every diagram shows
// its chart.
void RecallDiagrams(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int channels = int(state.range(0));
    const int count = channels * DiagramController::maxDiagrams;
    dud::core::ApplicationState* application = program->plugin->applicationState();
    if (!manyDiagrams(state, channels))
        return;
    if (!application->saveToDefaultLocation()) {
        state.SkipWithError("the state was not saved");
        return;
    }
    Costs recalls;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!finished(application->preset()) || !loopUntil([&] { return program->shownDiagrams() == 1; }, 60000)) {
            failed(state, 1);
            return;
        }
        state.ResumeTiming();
        QFuture<void> recall;
        double cpu = 0;
        const auto [took, longest] = program->until(
            count, [&] { recall = application->startupRecall(dud::core::ApplicationState::Recent); }, &cpu);
        if (took < 0 || !finished(recall)) {
            failed(state, count);
            return;
        }
        state.SetIterationTime(took * 1e-3);
        recalls.add(took, longest, cpu);
        ++rounds;
    }
    finished(application->preset());
    recalls.count(state, "recall", rounds);
    state.SetLabel(QStringLiteral("%1 channels of 64 diagrams recalled").arg(channels).toStdString());
}
BENCHMARK(RecallDiagrams)->Arg(1)->Arg(4)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The preset, as "*RST" asks for it, from as many channels as the argument, each of 64 diagrams: the
// time until the one diagram of the preset shows its chart, the longest freeze and the GUI thread's
// processor time meanwhile.
void PresetFromDiagrams(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int channels = int(state.range(0));
    dud::core::ApplicationState* application = program->plugin->applicationState();
    Costs presets;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!manyDiagrams(state, channels))
            return;
        state.ResumeTiming();
        QFuture<void> preset;
        double cpu = 0;
        const auto [took, longest] = program->until(1, [&] { preset = application->preset(); }, &cpu);
        if (took < 0 || !finished(preset)) {
            failed(state, 1);
            return;
        }
        state.SetIterationTime(took * 1e-3);
        presets.add(took, longest, cpu);
        ++rounds;
    }
    presets.count(state, "preset", rounds);
    state.SetLabel(QStringLiteral("preset from %1 channels of 64 diagrams").arg(channels).toStdString());
}
BENCHMARK(PresetFromDiagrams)->Arg(4)->Arg(6)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's resident memory over repeated ways into 64 diagrams and back, as a user makes them
// (28 traces split into 64 diagrams and back four times, then back to one trace, the others removed),
// with undo on (the service menu's "Undo Enabled", second argument 1), so that the history keeps the
// last changes and the views they took out, or off as the program starts (0); after each such cycle,
// with two seconds to settle: the first cycle's figure, the last one's and the growth per cycle after
// the first (whose history is still filling), which must stay near nothing for a window that runs for
// hours. Beside it: what the heap's allocations hold and the resident pages of its main mapping,
// which keeps the pages between them; and after the last cycle the footprint, its processor use over
// ten idle seconds included, beside the fresh window's. Each cycle's figures go to the error stream as
// they come; the growth over the second half of the cycles and the largest heap pages after a cycle are
// counters too.
void MemoryOverSplitCycles(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int cycles = int(state.range(0));
    const bool undoOn = state.range(1) != 0;
    constexpr int count = DiagramController::maxDiagrams;
    std::vector<double> resident;
    std::vector<double> heap;
    std::vector<double> heapPages;
    dud::objkit::UndoManager* undo = program->plugin->undoManager();
    Footprint last;
    for (auto _ : state) {
        if (!reset(state))
            return;
        undo->setEnabled(undoOn);
        dud::core::TraceController* traces = program->channel()->traceController();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            traces->addTraces(27);
            if (!splitAndBack(state, count, 4))
                return;
            traces->removeTraces(1, traces->traces()->size() - 1);
            if (!loopUntil([&] { return program->shownDiagrams() == 1; }, 30000)) {
                failed(state, 1);
                return;
            }
            loopUntil([] { return false; }, 2000, 50);
            resident.push_back(residentMiB());
            heap.push_back(dud::test::heapAllocatedMiB());
            heapPages.push_back(dud::test::mainHeapResidentMiB());
            // The curve, cycle by cycle, for a reader who asks where it ends.
            std::fprintf(stderr, "cycle %d: %.1f MiB resident, %.1f MiB heap, %.1f MiB heap pages\n", cycle + 1,
                         resident.back(), heap.back(), heapPages.back());
        }
        last = footprint();
        // The benchmarks after this one run as the program starts: undo off, no history.
        undo->setEnabled(false);
    }
    if (resident.size() < 2)
        return;
    const double perCycle = (resident.back() - resident[1]) / double(std::max<std::size_t>(1, resident.size() - 2));
    state.counters["first_rss_mib"] = resident.front();
    state.counters["last_rss_mib"] = resident.back();
    state.counters["rss_growth_mib_per_cycle"] = resident.size() > 2 ? perCycle : 0;
    state.counters["first_heap_mib"] = heap.front();
    state.counters["last_heap_mib"] = heap.back();
    state.counters["heap_growth_mib_per_cycle"] =
        heap.size() > 2 ? (heap.back() - heap[1]) / double(heap.size() - 2) : 0;
    state.counters["last_heap_pages_mib"] = heapPages.back();
    state.counters["heap_pages_growth_mib_per_cycle"] =
        heapPages.size() > 2 ? (heapPages.back() - heapPages[1]) / double(heapPages.size() - 2) : 0;
    // The growth per cycle over the second half of the cycles: near nothing where the footprint levels off.
    if (resident.size() >= 4) {
        const std::size_t half = resident.size() / 2;
        const double later = double(resident.size() - 1 - half);
        state.counters["late_rss_growth_mib_per_cycle"] = (resident.back() - resident[half]) / later;
        state.counters["late_heap_pages_growth_mib_per_cycle"] = (heapPages.back() - heapPages[half]) / later;
        state.counters["peak_heap_pages_mib"] = *std::max_element(heapPages.begin(), heapPages.end());
    }
    countFootprint(state, "last", last);
    state.SetLabel(QStringLiteral("%1 cycles into 64 diagrams and back, the traces removed, undo %2")
                       .arg(cycles)
                       .arg(undoOn ? "on" : "off")
                       .toStdString());
}
// The longer run shows where the undo-on footprint ends: whether the pages level off or keep growing.
BENCHMARK(MemoryOverSplitCycles)
    ->Args({8, 1})
    ->Args({4, 0})
    ->Args({24, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.1"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program.reset();
    return 0;
}
