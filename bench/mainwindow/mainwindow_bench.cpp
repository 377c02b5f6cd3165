// The main window of the program on the simulated analyzer with 4 channels of 4 traces at 10,001
// points each, sweeping continuously: the frames per second the window keeps, and the share of
// the GUI thread's time it is busy (the scene graph renders on its own thread, so this is the
// GUI thread's time outside rendering: data, bindings, polish and events). Needs a display with
// OpenGL (bench/run.sh starts a virtual one when there is none).
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

#include "../support/programwindow.h"

namespace {

constexpr int channelCount = 4;
constexpr int tracesPerChannel = 4;
constexpr int pointCount = 10'001;

struct Program : ProgramWindow
{
    Program()
    {
        if (window == nullptr)
            return;
        window->show();
        dud::core::ChannelController* channels = plugin->channelController();
        channels->resizeChannels(channelCount);
        runEventsUntil([&] { return channels->channels()->size() == channelCount; }, 30000);
        for (dud::core::Channel* channel : *channels->channels()) {
            dud::core::TraceController* traces = channel->traceController();
            while (traces->traces()->size() < tracesPerChannel)
                traces->addTrace();
            if (QObject* stimulus = channel->stimulusKeeper()->currentStimulus())
                stimulus->setProperty("pointCount", pointCount);
        }
        // Let the new sweeps settle.
        QElapsedTimer settle;
        settle.start();
        runEventsUntil([&] { return settle.elapsed() > 3000; }, 4000);
        for (dud::core::Channel* channel : *channels->channels()) {
            QObject* stimulus = channel->stimulusKeeper()->currentStimulus();
            if (channel->traceController()->traces()->size() != tracesPerChannel || !stimulus ||
                stimulus->property("pointCount").toInt() != pointCount)
                error = QStringLiteral("the channels did not take 4 traces of 10,001 points");
        }
        if (!error.isEmpty())
            window = nullptr;
    }
};

// Made in the first run, gone before the application object.
std::unique_ptr<Program> program;

void MainWindowWhileSweeping(benchmark::State& state)
{
    if (!program)
        program = std::make_unique<Program>();
    if (program->window == nullptr) {
        state.SkipWithError(qPrintable(program->error));
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        state.SkipWithError("needs a display with OpenGL");
        return;
    }
    int frames = 0;
    const QMetaObject::Connection counting = QObject::connect(
        program->window, &QQuickWindow::frameSwapped, program->window, [&frames] { ++frames; },
        Qt::DirectConnection);
    double wallSeconds = 0;
    double guiSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        const double cpuBefore = threadCpuSeconds();
        wall.start();
        runEventsUntil([&] { return wall.elapsed() >= 2000; }, 3000);
        guiSeconds += threadCpuSeconds() - cpuBefore;
        wallSeconds += double(wall.nsecsElapsed()) * 1e-9;
    }
    QObject::disconnect(counting);
    state.counters["fps"] = wallSeconds > 0 ? frames / wallSeconds : 0;
    state.counters["gui_busy_share"] = wallSeconds > 0 ? guiSeconds / wallSeconds : 0;
    state.counters["points_per_channel"] = pointCount;
    state.SetLabel("4 channels x 4 traces x 10,001 points");
}
BENCHMARK(MainWindowWhileSweeping)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QSG_RHI_BACKEND", "opengl");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.1"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program.reset();
    return 0;
}
