// One diagram of the main window on the simulated analyzer with 16 traces of 10,001 points, every
// overlay shown (markers on every trace, search range lines, statistics and band search, a limit
// line, memory traces with their markers) while the channel sweeps: the GUI thread's time per
// sweep, as a fraction of a 33 ms frame. The same sweeps run once more with the diagrams taken
// out of the shown window (as the remote command that hides them does): what is left is the
// pipelines feeding the traces, the difference is the diagram's update (five rounds of both in
// turn; the median of the rounds' differences is the figure). And once more with the
// window hidden (nothing drawn, every item and binding alive): the difference to the shown window
// is what drawing costs the GUI thread (frames, layout, the pointer's hover walk).
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/tracetestsqml.h>
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "../support/programwindow.h"

namespace {

constexpr int traceCount = 16;
constexpr int pointCount = 10'001;
constexpr double framePeriodSeconds = 0.033;

struct DiagramProgram : ProgramWindow
{
    dud::core::Channel* channel = nullptr;

    DiagramProgram()
    {
        if (!window)
            return;
        window->resize(1600, 1000);
        window->show();
        channel = plugin->channelController()->activeChannel();
        dud::core::TraceController* traces = channel->traceController();
        while (traces->traces()->size() < traceCount)
            traces->addTrace();
        if (QObject* stimulus = channel->stimulusKeeper()->currentStimulus())
            stimulus->setProperty("pointCount", pointCount);
        QElapsedTimer settle;
        settle.start();
        runEventsUntil([&] { return settle.elapsed() > 3000; }, 4000);

        QObject* stimulus = channel->stimulusKeeper()->currentStimulus();
        if (traces->traces()->size() != traceCount || !stimulus ||
            stimulus->property("pointCount").toInt() != pointCount)
            error = QStringLiteral("the channel did not take 16 traces of 10,001 points");
        if (!error.isEmpty())
            window = nullptr;
    }
};

// Every overlay on every trace: markers (and their copies on the memory traces), search range
// lines, statistics and band search, a limit line.
void showAllOverlays(DiagramProgram& program)
{
    dud::core::TraceController* traces = program.channel->traceController();
    const dud::core::TraceTestsLookup lookup;
    for (dud::core::TraceView* view : *traces->traces()) {
        view->markers()->addMarkers(4);
        view->markers()->searchRangeLines()->setIsEnabled(true);
        view->markers()->searchRangeLines()->setIsLinesVisible(true);
        if (QObject* math = lookup.markerMathOf(view)) {
            if (QObject* statistics = math->property("statistics").value<QObject*>())
                statistics->setProperty("isEnabled", true);
            if (QObject* band = math->property("bandwidthSearchController").value<QObject*>())
                band->setProperty("searchEnabled", true);
        }
        if (QObject* tests = lookup.of(view)) {
            if (QObject* limits = tests->property("limitLineController").value<QObject*>())
                QMetaObject::invokeMethod(limits, "addLimit");
        }
        view->memoryTraceController()->addMemoryTrace();
        view->memoryTraceController()->setIsMemoryMarkersEnabled(true);
    }
    QElapsedTimer settle;
    settle.start();
    runEventsUntil([&] { return settle.elapsed() > 2000; }, 3000);
}

std::unique_ptr<DiagramProgram> program;
double secondsPerSweep[2] = {0, 0};
double hiddenSecondsPerSweep[2] = {0, 0};
double withoutDiagramSecondsPerSweep[2] = {0, 0};
// Per round, the time per sweep shown less the time per sweep without the diagrams.
std::vector<double> roundUpdates[2];
// The frames the shown window draws per sweep.
double framesPerSweep[2] = {0, 0};

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The GUI thread's processor time and the sweeps finished while the thread runs its events for
// `milliseconds` (the event loop sleeps between events, so the thread's time is the work it did).
struct GuiTime
{
    double seconds = 0;
    int sweeps = 0;
};

GuiTime runSweeps(dud::core::Measurement* measurement, QObject* context, int milliseconds)
{
    GuiTime result;
    const QMetaObject::Connection counting = QObject::connect(measurement, &dud::core::Measurement::finished, context,
                                                              [&result] { ++result.sweeps; });
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    const double before = threadCpuSeconds();
    loop.exec();
    result.seconds = threadCpuSeconds() - before;
    QObject::disconnect(counting);
    return result;
}

// Half a second for a changed window to settle, then two runs of 3 s.
GuiTime runSettledSweeps(dud::core::Measurement* measurement, QObject* context)
{
    runSweeps(measurement, context, 500);
    GuiTime total;
    for (int run = 0; run < 2; ++run) {
        const GuiTime part = runSweeps(measurement, context, 3000);
        total.seconds += part.seconds;
        total.sweeps += part.sweeps;
    }
    return total;
}

// Argument 0: the traces alone; 1: every overlay shown (it stays shown from then on).
void DiagramUpdatePerSweep(benchmark::State& state)
{
    if (!program)
        program = std::make_unique<DiagramProgram>();
    if (!program->window) {
        state.SkipWithError(qPrintable(program->error));
        return;
    }
    const bool overlays = state.range(0) == 1;
    if (overlays)
        showAllOverlays(*program);
    dud::core::Measurement* measurement = program->channel->measurement();
    // How many pieces a sweep of one trace reaches the diagram in, and how many frames the window
    // draws per sweep, while the diagrams are shown.
    // The window draws on its render thread: the flag and the frame count are shared with it.
    std::atomic<bool> counting = true;
    int chunks = 0;
    QMetaObject::Connection chunkCounting;
    for (dud::core::TraceView* view : *program->channel->traceController()->traces()) {
        if (const dud::core::IDataOutput* output = view->output())
            chunkCounting = QObject::connect(output, &dud::core::IDataOutput::dataReady, program->window,
                                             [&] { chunks += counting ? 1 : 0; });
        break;
    }
    std::atomic<int> frames = 0;
    const QMetaObject::Connection frameCounting = QObject::connect(
        program->window, &QQuickWindow::frameSwapped, program->window, [&] { frames += counting ? 1 : 0; },
        Qt::DirectConnection);
    // The sweeps with the diagrams shown, then without them (the traces' pipelines alone), in turn:
    // a change of the machine's load falls on both.
    dud::core::ApplicationSettings& settings = program->plugin->applicationSettings();
    GuiTime shown;
    GuiTime withoutDiagram;
    const auto add = [](GuiTime& total, const GuiTime& run) {
        total.seconds += run.seconds;
        total.sweeps += run.sweeps;
    };
    for (auto _ : state) {
        const GuiTime shownRound = runSweeps(measurement, program->window, 3000);
        add(shown, shownRound);
        counting = false;
        settings.setChannelContentEnabled(false);
        runSweeps(measurement, program->window, 500);
        const GuiTime withoutRound = runSweeps(measurement, program->window, 3000);
        add(withoutDiagram, withoutRound);
        settings.setChannelContentEnabled(true);
        runSweeps(measurement, program->window, 1000);
        counting = true;
        if (shownRound.sweeps > 0 && withoutRound.sweeps > 0)
            roundUpdates[overlays ? 1 : 0].push_back(shownRound.seconds / shownRound.sweeps -
                                                     withoutRound.seconds / withoutRound.sweeps);
    }
    QObject::disconnect(chunkCounting);
    QObject::disconnect(frameCounting);
    const int sweeps = shown.sweeps;
    const double perSweep = sweeps > 0 ? shown.seconds / sweeps : 0;
    secondsPerSweep[overlays ? 1 : 0] = perSweep;
    withoutDiagramSecondsPerSweep[overlays ? 1 : 0] =
        withoutDiagram.sweeps > 0 ? withoutDiagram.seconds / withoutDiagram.sweeps : 0;
    state.counters["sweeps"] = sweeps;
    state.counters["chunks_per_sweep"] = sweeps > 0 ? double(chunks) / sweeps : 0;
    framesPerSweep[overlays ? 1 : 0] = sweeps > 0 ? double(frames.load()) / sweeps : 0;
    state.counters["frames_per_sweep"] = framesPerSweep[overlays ? 1 : 0];
    state.counters["gui_ms_per_sweep"] = perSweep * 1e3;
    state.counters["share_of_frame"] = perSweep / framePeriodSeconds;
    state.SetLabel(overlays ? "16 traces x 10,001 points, all overlays" : "16 traces x 10,001 points");

    // The same sweeps with the window hidden, after the timed loop: the window draws no frame,
    // while the traces, the overlays and their bindings stay as they are.
    program->window->hide();
    const GuiTime hidden = runSettledSweeps(measurement, program->window);
    hiddenSecondsPerSweep[overlays ? 1 : 0] = hidden.sweeps > 0 ? hidden.seconds / hidden.sweeps : 0;
    program->window->show();
    runSweeps(measurement, program->window, 1000);
}
BENCHMARK(DiagramUpdatePerSweep)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.1"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nThe GUI thread's time per sweep, as a share of a 33 ms frame:\n"
                "  traces alone   %.3f ms = %.3f\n  every overlay  %.3f ms = %.3f\n",
                secondsPerSweep[0] * 1e3, secondsPerSweep[0] / framePeriodSeconds, secondsPerSweep[1] * 1e3,
                secondsPerSweep[1] / framePeriodSeconds);
    std::printf("The same sweeps without the diagrams (the traces' pipelines alone):\n"
                "  traces alone   %.3f ms = %.3f\n  every overlay  %.3f ms = %.3f\n",
                withoutDiagramSecondsPerSweep[0] * 1e3, withoutDiagramSecondsPerSweep[0] / framePeriodSeconds,
                withoutDiagramSecondsPerSweep[1] * 1e3, withoutDiagramSecondsPerSweep[1] / framePeriodSeconds);
    // A change of the machine's load within a round falls on one half of its difference: the median
    // of the rounds is the figure, their range tells the noise.
    std::printf("The diagram's update (shown less without the diagrams, the median of the rounds and their\n"
                "range; goal with overlays: 0.1):\n");
    for (int overlays = 0; overlays < 2; ++overlays) {
        const std::vector<double>& rounds = roundUpdates[overlays];
        const double median = medianOf(rounds);
        const auto [lowest, highest] = rounds.empty() ? std::pair(0.0, 0.0)
                                                      : std::pair(*std::min_element(rounds.begin(), rounds.end()),
                                                                  *std::max_element(rounds.begin(), rounds.end()));
        std::printf("  %s  %.3f ms = %.3f (%zu rounds, %.3f to %.3f ms)\n",
                    overlays == 1 ? "every overlay" : "traces alone ", median * 1e3, median / framePeriodSeconds,
                    rounds.size(), lowest * 1e3, highest * 1e3);
    }
    // A sweep reaches the diagram in pieces, each drawn in a frame of its own: the update's share of
    // each frame it is drawn in.
    std::printf("The same per frame drawn (the median above spread over the frames of a sweep):\n");
    for (int overlays = 0; overlays < 2; ++overlays) {
        const double frames = framesPerSweep[overlays];
        const double perFrame = frames > 0 ? medianOf(roundUpdates[overlays]) / frames : 0;
        std::printf("  %s  %.3f ms = %.3f (%.1f frames a sweep)\n", overlays == 1 ? "every overlay" : "traces alone ",
                    perFrame * 1e3, perFrame / framePeriodSeconds, frames);
    }
    std::printf("The same sweeps with the window hidden (nothing drawn; the pipelines, the overlays and their\n"
                "bindings at work):\n"
                "  traces alone   %.3f ms = %.3f\n  every overlay  %.3f ms = %.3f\n",
                hiddenSecondsPerSweep[0] * 1e3, hiddenSecondsPerSweep[0] / framePeriodSeconds,
                hiddenSecondsPerSweep[1] * 1e3, hiddenSecondsPerSweep[1] / framePeriodSeconds);
    const double drawing[2] = {secondsPerSweep[0] - hiddenSecondsPerSweep[0],
                               secondsPerSweep[1] - hiddenSecondsPerSweep[1]};
    std::printf("The diagram's share, drawing it on the GUI thread (shown less hidden: frames, layout, hover):\n"
                "  traces alone   %.3f ms = %.3f\n  every overlay  %.3f ms = %.3f\n",
                drawing[0] * 1e3, drawing[0] / framePeriodSeconds, drawing[1] * 1e3,
                drawing[1] / framePeriodSeconds);
    std::printf("The overlays' share (every overlay less traces alone): shown %.3f ms, hidden %.3f ms\n",
                (secondsPerSweep[1] - secondsPerSweep[0]) * 1e3,
                (hiddenSecondsPerSweep[1] - hiddenSecondsPerSweep[0]) * 1e3);
    benchmark::Shutdown();
    program.reset();
    return 0;
}
