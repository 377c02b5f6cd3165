// Processing time per point of a channel's measurement pipeline: a 4-port, 10,001-point sweep of
// the simulated analyzer through all ten stages (port extension, de-embedding, embedding and
// impedance conversion switched on, a user corrector on ports 1 and 2) with 16 subscribed
// traces. The simulation's chunks are recorded once and replayed, so its own generation time is
// reported separately. The budget is half the fastest real sweep's time per point (1 / widest
// IF bandwidth of the model).
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/ratiomeasurement.h>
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

#include <algorithm>
#include <cstdio>

namespace {

using namespace dud;
using namespace dud::core;

constexpr int points = 10001;
constexpr double startFrequency = 1e6;
constexpr double stopFrequency = 6e9;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A stand-in trace: takes the notification and nothing else.
class NullSubscriber : public IPostProcessing
{
public:
    QFuture<void> onBeginUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onEndUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onDataChanged(utils::Segment) override
    {
        ++changes;
        return utils::readyFuture();
    }
    QFuture<void> onDataConfigurationChanged() override { return utils::readyFuture(); }
    long changes = 0;
};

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
class TwoPortCorrector : public ICorrector
{
public:
    explicit TwoPortCorrector(int n) : m_terms(2, n)
    {
        const vna::ErrorTerms::TermList zeros(n), ones(n, std::complex<double>(1.0, 0.0));
        for (int p = 0; p < 2; ++p) {
            m_terms.setEdTerm(p, zeros);
            m_terms.setEsTerm(p, zeros);
            m_terms.setErTerm(p, ones);
        }
        m_terms.setEtTerm(1, 0, ones);
        m_terms.setEtTerm(0, 1, ones);
        m_terms.setElTerm(1, 0, zeros);
        m_terms.setElTerm(0, 1, zeros);
        m_correction.setTerms(&m_terms);
    }
    const vna::ErrorTerms& adaptedTerms() const override { return m_terms; }
    bool applyCorrection(Input input, const utils::Segment& segment, vna::IDataProvider* output) override
    {
        return m_correction.apply(0, 1, *input.sparameters, segment, output);
    }
    std::vector<vna::ScanPorts> correctedPorts() const override { return {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; }
    bool readyForCorrection(int activePort) const override { return activePort == 1; }

private:
    vna::ErrorTerms m_terms;
    vna::FullTwoPortCorrection m_correction;
};

NetworkData fixtureNetwork()
{
    NetworkData network(2);
    for (int i = 0; i <= 60; ++i) {
        const double f = startFrequency + (stopFrequency - startFrequency) * i / 60.0;
        const std::complex<double> thru = std::polar(0.95, -2.0 * M_PI * f * 1e-10);
        network.addLine(f, {std::complex<double>(0.05, 0.01), thru, thru, std::complex<double>(0.04, -0.02)});
    }
    return network;
}

struct Setup
{
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    std::vector<NullSubscriber> subscribers = std::vector<NullSubscriber>(16);
    std::vector<Chunk> chunks;
    double generationSeconds = 0;
    double widestIfbw = 0;
    bool ok = false;

    Setup()
    {
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        const devices::DemoVnaDeviceInfo* info = nullptr;
        for (const devices::IDeviceInfo* candidate : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(candidate);
            if (demo && demo->constraints().portsCount() == 4) {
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
        sdk::LinearStimulus::Params params;
        params.points = points;
        params.start = startFrequency;
        params.stop = stopFrequency;
        params.power = 0;
        params.ifbw = widestIfbw;
        dud::testing::RatioMeasurementTest::measurePlan(*measurement)
            ->setStimulus(std::make_unique<sdk::LinearStimulus>(params));
        std::vector<double> frequencies(points);
        for (int i = 0; i < points; ++i)
            frequencies[static_cast<std::size_t>(i)] =
                startFrequency + (stopFrequency - startFrequency) * i / (points - 1);
        auto update = measurement->requestUpdateAbscissa(std::make_shared<ValueAbscissa>(frequencies));
        if (!waitFor([&] { return update.isFinished(); }))
            return;

        for (int t = 0; t < 4; ++t) {
            for (int a = 0; a < 4; ++a)
                measurement->subscribe({constants::scattering(), {t, a}},
                                       &subscribers[static_cast<std::size_t>(t * 4 + a)]);
        }
        for (int p = 0; p < 4; ++p) {
            measurement->portExtensionStage()->requestSetDelay(p, 1e-10 * (p + 1));
            measurement->portExtensionStage()->requestSetLossCompensationMode(p, 1);
            measurement->portExtensionStage()->requestSetLoss1(p, 0.5);
            measurement->deembeddingStage()->requestSetPortData(p, "fixture", fixtureNetwork());
            measurement->deembeddingStage()->requestEnablePort(p, true);
            measurement->embeddingStage()->requestSetPortData(p, "fixture", fixtureNetwork());
            measurement->embeddingStage()->requestEnablePort(p, true);
        }
        ZConversionStage::Impedances impedances;
        for (int p = 0; p < 4; ++p)
            impedances[p] = {std::complex<double>(50, 0), std::complex<double>(75, 5)};
        measurement->zconversionStage()->requestSetImpedances(impedances);
        measurement->zconversionStage()->requestEnable(true);
        measurement->requestEnablePortExtension(true);
        measurement->requestEnableDeEmbedding(true);
        measurement->requestEnableEmbedding(true);
        measurement->setActiveUserCorrectors({std::make_shared<TwoPortCorrector>(points)});
        auto configured = measurement->requestWaitConfigured();
        if (!waitFor([&] { return configured.isFinished(); }))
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

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_PipelineSweep4Port10001(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the simulated 4-port analyzer could not be set up");
        return;
    }
    // Argument 1: the fixture and conversion stages work; 0: they pass the data on unchanged,
    // which leaves the pipeline's own cost and the correction and port extension arithmetic.
    const bool fixtures = state.range(0) != 0;
    s.measurement->deembeddingStage()->requestEnable(fixtures);
    s.measurement->embeddingStage()->requestEnable(fixtures);
    s.measurement->zconversionStage()->requestEnable(fixtures);
    s.measurement->postRequestChangePortTable();
    auto configured = s.measurement->requestWaitConfigured();
    waitFor([&] { return configured.isFinished(); });
    ReplayScanner replay(s.chunks);
    const long before = s.subscribers[5].changes;
    for (auto _ : state) {
        if (!s.runOnce([&] { s.measurement->start(dud::not_null<devices::IScanner*>(&replay)); })) {
            state.SkipWithError("sweep did not end");
            return;
        }
    }
    if (s.subscribers[5].changes == before)
        state.SkipWithError("no data reached the subscribers");
    // A 4-port sweep measures every frequency point once per source port.
    const double budget = 0.5 / s.widestIfbw;
    state.counters["proc_ns_per_measured_point"] =
        benchmark::Counter(static_cast<double>(points) * 4,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["proc_ns_per_point"] =
        benchmark::Counter(static_cast<double>(points),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["budget_ns_per_point"] = budget * 1e9;
    state.counters["sim_generation_ns_per_point"] = s.generationSeconds / points * 1e9;
}
BENCHMARK(BM_PipelineSweep4Port10001)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup& s = setup();
    if (s.ok)
        std::printf("Budget: half the fastest real sweep's time per measured point = 0.5 / %.0f Hz = %.1f ns "
                    "(a 4-port frequency point is measured 4 times: %.1f ns per frequency point)\n",
                    s.widestIfbw, 0.5 / s.widestIfbw * 1e9, 4 * 0.5 / s.widestIfbw * 1e9);
    return 0;
}
