// The main window on the simulated analyzer splitting its channel into 16 and into 64 diagrams
// (what "DISP:WIND1:SPL 16" and "SPL 64" ask for) and back to one, and into 64 after 16: the time until every diagram
// shows in the window, and the longest the GUI thread stays away from its events meanwhile (the
// window's longest freeze). Runs offscreen or on a display.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/traceviews/diagramcontroller.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "../support/programwindow.h"

namespace {

struct SplitProgram : ProgramWindow
{
    SplitProgram() : ProgramWindow({{QStringLiteral("state"), QStringLiteral("default")}})
    {
        if (window == nullptr)
            return;
        window->resize(1600, 1000);
        window->show();
        if (!runEventsUntil([&] { return shownDiagrams() == 1; }, 30000)) {
            error = QStringLiteral("the first diagram did not show");
            window = nullptr;
        }
    }

    dud::core::DiagramController* diagrams() const
    {
        return plugin->channelController()->activeChannel()->diagramController();
    }

    // The diagrams the window shows, laid out.
    int shownDiagrams() const
    {
        int shown = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("diagramFrame") && item->property("built").toBool() &&
                item->width() > 0 && item->height() > 0) {
                ++shown;
                return;
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return shown;
    }

    // Splits into `count` diagrams: the milliseconds until all show, and the longest stretch the GUI
    // thread spent away from its events (the asking call included).
    std::pair<double, double> split(int count)
    {
        QElapsedTimer whole;
        QElapsedTimer stretch;
        whole.start();
        stretch.start();
        diagrams()->allocateDiagrams(count);
        double longest = double(stretch.nsecsElapsed()) * 1e-6;
        const bool shown = runEventsUntil(
            [&] {
                longest = std::max(longest, double(stretch.nsecsElapsed()) * 1e-6);
                const bool done = shownDiagrams() == count;
                stretch.restart();
                return done;
            },
            60000);
        return {shown ? double(whole.nsecsElapsed()) * 1e-6 : -1, longest};
    }
};

// Made in the first run, gone before the application object.
std::unique_ptr<SplitProgram> program;

// Splits into the count of the first argument and back to one; with a second argument, each round
// first splits into that many and back to one, untimed (a client switching between layouts).
void SplitIntoDiagrams(benchmark::State& state)
{
    if (!program)
        program = std::make_unique<SplitProgram>();
    if (program->window == nullptr) {
        state.SkipWithError(qPrintable(program->error));
        return;
    }
    const int count = int(state.range(0));
    const int before = int(state.range(1));
    const auto splitUntimed = [&](int diagrams) {
        if (program->split(diagrams).first >= 0)
            return true;
        state.SkipWithError(
            qPrintable(QStringLiteral("%1 of %2 diagrams showed").arg(program->shownDiagrams()).arg(diagrams)));
        return false;
    };
    double buildMs = 0;
    double longestMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        if (before > 0) {
            state.PauseTiming();
            if (!splitUntimed(before) || !splitUntimed(1))
                return;
            state.ResumeTiming();
        }
        const auto [took, longest] = program->split(count);
        if (took < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 of %2 diagrams showed").arg(program->shownDiagrams()).arg(count)));
            return;
        }
        state.SetIterationTime(took * 1e-3);
        buildMs += took;
        longestMs = std::max(longestMs, longest);
        ++rounds;
        state.PauseTiming();
        program->split(1);
        state.ResumeTiming();
    }
    state.counters["build_ms"] = rounds > 0 ? buildMs / rounds : 0;
    state.counters["longest_freeze_ms"] = longestMs;
    state.SetLabel((before > 0 ? QStringLiteral("%1 diagrams in one channel after %2").arg(count).arg(before)
                               : QStringLiteral("%1 diagrams in one channel").arg(count))
                       .toStdString());
}
BENCHMARK(SplitIntoDiagrams)->Args({64, 0})->Args({16, 0})->Args({64, 16})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
