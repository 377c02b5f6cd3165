// Processing time per measured point of a channel's measurement pipeline: a 10,001-point sweep of
// a simulated 2-, 4- and 16-port analyzer through all ten stages (a user corrector on ports 1 and
// 2) with 16 subscribed traces, in five configurations of the fixture and conversion stages:
// pass-through, port extension, de-embedding and embedding fixtures, impedance conversion, and all
// of them together, each on every port. The simulation's chunks are recorded once and replayed, so
// its own generation time is reported separately. The budget is half the fastest real sweep's
// time per measured point (1 / widest IF bandwidth of the model).
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <sdk/stimulus.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <channel_support.h>
#include <pipeline_support.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

using namespace dud;
using namespace dud::core;

constexpr int points = 10001;
constexpr double startFrequency = 1e6;
constexpr double stopFrequency = 6e9;

// A sweep of the simulated 16-port analyzer takes seconds: waits allow a minute.
constexpr int waitMs = 60000;

bool waitFor(const std::function<bool()>& condition)
{
    return dud::test::waitFor(condition, waitMs);
}

struct Chunk
{
    int activePort;
    int begin;
    devices::DeviceResponse response;
};

// Replays recorded chunks on the calling thread when started.
class ReplayScanner : public devices::IScanner
{
public:
    explicit ReplayScanner(const std::vector<Chunk>& chunks) : m_chunks(chunks) {}
    bool isScanning() const override { return false; }
    void setMeasurePlan(devices::IMeasurePlan*) override {}
    // Like a real scanner, the data comes after start() has returned.
    void start() override
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (const auto& chunk : m_chunks)
                    emit dataReady(chunk.activePort, chunk.begin, chunk.response);
                emit finished();
            },
            Qt::QueuedConnection);
    }
    QFuture<void> cancel() override { return utils::readyFuture(); }
    void proceedToNextPoint() override {}

private:
    const std::vector<Chunk>& m_chunks;
};

// A user corrector of ports 0 and 1 (identity-like terms; the arithmetic is what is timed).
std::shared_ptr<core::ICorrector> twoPortCorrector(int n)
{
    vna::ErrorTerms terms(2, n);
    const vna::ErrorTerms::TermList zeros(n), ones(n, std::complex<double>(1.0, 0.0));
    for (int p = 0; p < 2; ++p) {
        terms.setEdTerm(p, zeros);
        terms.setEsTerm(p, zeros);
        terms.setErTerm(p, ones);
    }
    terms.setEtTerm(1, 0, ones);
    terms.setEtTerm(0, 1, ones);
    terms.setElTerm(1, 0, zeros);
    terms.setElTerm(0, 1, zeros);
    return test::twoPortCorrector(std::move(terms));
}

NetworkData fixtureNetwork(double delay)
{
    NetworkData network(2);
    for (int i = 0; i <= 60; ++i) {
        const double f = startFrequency + (stopFrequency - startFrequency) * i / 60.0;
        const std::complex<double> thru = std::polar(0.95, -2.0 * M_PI * f * delay);
        network.addLine(f, {std::complex<double>(0.05, 0.01), thru, thru, std::complex<double>(0.04, -0.02)});
    }
    return network;
}

// The configurations of the fixture and conversion stages that the benchmark times.
enum Configuration : int
{
    PassThrough,
    PortExtension,
    Fixtures, // de-embedding and embedding fixtures on every port
    ZConversion,
    All,
    ConfigurationCount
};

const char* configurationName(int configuration)
{
    static const char* const names[] = {"pass-through", "port extension", "de-embedding + embedding",
                                        "impedance conversion", "all together"};
    return names[configuration];
}

struct Setup
{
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    // Stand-ins for 16 traces: each takes the notification and nothing else.
    std::vector<dud::test::Recorder> subscribers = std::vector<dud::test::Recorder>(16, {"", nullptr});
    std::vector<Chunk> chunks;
    int ports = 0;
    double generationSeconds = 0;
    double widestIfbw = 0;
    bool ok = false;
    int current = -1;
    // Per configuration: the processing time per measured point once timed, else negative.
    double figures[ConfigurationCount] = {-1, -1, -1, -1, -1};

    explicit Setup(int portCount) : ports(portCount)
    {
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const devices::DemoVnaDeviceInfo* info = nullptr;
        for (const devices::IDeviceInfo* candidate : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(candidate);
            if (demo && demo->constraints().portsCount() == ports) {
                info = demo;
                break;
            }
        }
        if (!info)
            return;
        vna = manager.createVna(*info);
        vna->connectDevice();
        if (!waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }))
            return;
        const auto ifbws = vna->constraints().ifbwValues();
        widestIfbw = ifbws.isEmpty() ? vna->constraints().defaultIfbw()
                                     : *std::max_element(ifbws.begin(), ifbws.end());
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
        if (!dud::test::setLinearSweep(*measurement, points, startFrequency, stopFrequency, widestIfbw))
            return;

        // 16 subscribed traces over distinct parameters where the port count allows: all pairs of
        // a 4-port, the four pairs of a 2-port four times, the 16 reflections of a 16-port.
        for (int k = 0; k < 16; ++k) {
            const int active = k % ports;
            const int test = (k / ports + k) % ports;
            measurement->subscribe({constants::scattering(), {test, active}},
                                   &subscribers[static_cast<std::size_t>(k)]);
        }
        ZConversionStage::Impedances impedances;
        for (int p = 0; p < ports; ++p) {
            measurement->portExtensionStage()->requestSetDelay(p, 1e-10 * (p + 1));
            measurement->portExtensionStage()->requestSetLossCompensationMode(p, 1);
            measurement->portExtensionStage()->requestSetLoss1(p, 0.5);
            measurement->deembeddingStage()->requestSetPortData(p, "fixture", fixtureNetwork(1e-10));
            measurement->deembeddingStage()->requestEnablePort(p, true);
            // Another fixture than the one removed, so that the two do not cancel.
            measurement->embeddingStage()->requestSetPortData(p, "fixture", fixtureNetwork(2.5e-10));
            measurement->embeddingStage()->requestEnablePort(p, true);
            impedances[p] = {std::complex<double>(50, 0), std::complex<double>(75, 5)};
        }
        measurement->zconversionStage()->requestSetImpedances(impedances);
        measurement->setActiveUserCorrectors({twoPortCorrector(points)});
        // The simulation is recorded with every stage on, so that every port is measured.
        if (!configure(All))
            return;

        // One sweep of the simulation itself, recording its chunks.
        QObject::connect(vna->scanner(), &devices::IScanner::dataReady, measurement.get(),
                         [this](int activePort, int begin, const devices::DeviceResponse& response) {
                             chunks.push_back({activePort, begin, response});
                         });
        QElapsedTimer timer;
        timer.start();
        if (!runOnce([&] { measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr); }))
            return;
        generationSeconds = timer.nsecsElapsed() * 1e-9;
        QObject::disconnect(vna->scanner(), nullptr, measurement.get(), nullptr);
        ok = !chunks.empty();
    }

    bool configure(int configuration)
    {
        // A new configuration changes the ports table once; repeated runs of one configuration
        // time the sweeps alone.
        if (configuration == current)
            return true;
        current = configuration;
        const bool fixtures = configuration == Fixtures || configuration == All;
        const bool conversion = configuration == ZConversion || configuration == All;
        const bool extension = configuration == PortExtension || configuration == All;
        measurement->portExtensionManager()->requestSetEnabled(extension);
        measurement->deembeddingManager()->requestEnable(fixtures);
        measurement->embeddingManager()->requestEnable(fixtures);
        measurement->zconversionStage()->requestEnable(conversion);
        measurement->postRequestChangePortTable();
        auto configured = measurement->requestWaitConfigured();
        return waitFor([&] { return configured.isFinished(); });
    }

    bool runOnce(const std::function<void()>& start)
    {
        bool done = false;
        const auto a = QObject::connect(measurement.get(), &Measurement::finished, [&] { done = true; });
        const auto b = QObject::connect(measurement.get(), &Measurement::interrupted, [&] { done = true; });
        start();
        const bool ended = waitFor([&] { return done; });
        QObject::disconnect(a);
        QObject::disconnect(b);
        return ended;
    }
};

Setup& setup(int ports)
{
    static std::map<int, std::unique_ptr<Setup>> instances;
    auto& instance = instances[ports];
    if (!instance)
        instance = std::make_unique<Setup>(ports);
    return *instance;
}

const int portCounts[] = {2, 4, 16};

// Arguments: the analyzer's port count and the configuration of the fixture and conversion
// stages. The chunks of the recorded sweep are replayed, so a sweep measures every frequency
// point once per recorded source port whatever the configuration.
void BM_PipelineSweep10001(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    const int configuration = static_cast<int>(state.range(1));
    state.SetLabel(configurationName(configuration));
    Setup& s = setup(ports);
    if (!s.ok) {
        state.SkipWithError("the simulated analyzer could not be set up");
        return;
    }
    if (!s.configure(configuration)) {
        state.SkipWithError("the configuration was not taken");
        return;
    }
    std::set<int> sources;
    for (const Chunk& chunk : s.chunks)
        sources.insert(chunk.activePort);
    ReplayScanner replay(s.chunks);
    long before = 0;
    for (const auto& subscriber : s.subscribers)
        before += subscriber.dataChanges;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    for (auto _ : state) {
        timer.start();
        if (!s.runOnce([&] { s.measurement->start(dud::not_null<devices::IScanner*>(&replay)); })) {
            state.SkipWithError("sweep did not end");
            return;
        }
        elapsed += timer.nsecsElapsed();
    }
    long after = 0;
    for (const auto& subscriber : s.subscribers)
        after += subscriber.dataChanges;
    if (after == before)
        state.SkipWithError("no data reached the subscribers");
    const double measuredPoints = static_cast<double>(points) * static_cast<double>(sources.size());
    const double perMeasuredPoint =
        static_cast<double>(elapsed) / static_cast<double>(state.iterations()) / measuredPoints;
    s.figures[configuration] = perMeasuredPoint;
    state.counters["proc_ns_per_measured_point"] = perMeasuredPoint;
    // What the configuration's stages add to the pass-through pipeline.
    if (configuration != PassThrough && s.figures[PassThrough] >= 0)
        state.counters["stages_ns_per_measured_point"] = perMeasuredPoint - s.figures[PassThrough];
    state.counters["budget_ns_per_measured_point"] = 0.5 / s.widestIfbw * 1e9;
    state.counters["sim_generation_ns_per_point"] = s.generationSeconds / points * 1e9;
}
BENCHMARK(BM_PipelineSweep10001)
    ->ArgsProduct({{2, 4, 16}, {PassThrough, PortExtension, Fixtures, ZConversion, All}})
    ->ArgNames({"ports", "config"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary: per port count, each configuration's time per measured point and what its
    // stages add to the pass-through pipeline, against the budget.
    for (const int ports : portCounts) {
        Setup& s = setup(ports);
        if (!s.ok || s.figures[PassThrough] < 0)
            continue;
        const double budget = 0.5 / s.widestIfbw * 1e9;
        std::printf(
            "\n%d-port, %d points, 16 subscribers; budget: half the fastest sweep's time per measured "
            "point = 0.5 / %.0f Hz = %.1f ns\n",
            ports, points, s.widestIfbw, budget);
        for (int c = 0; c < ConfigurationCount; ++c) {
            if (s.figures[c] < 0)
                continue;
            std::printf("  %-26s %7.1f ns per measured point", configurationName(c), s.figures[c]);
            if (c != PassThrough)
                std::printf(" (stages %+7.1f ns)", s.figures[c] - s.figures[PassThrough]);
            std::printf("  %s\n", s.figures[c] <= budget ? "within budget" : "OVER BUDGET");
        }
    }
    return 0;
}
