// The user receiver correction on a four-port, 10,001-point sweep with a reference and a test
// corrector on every port: the stage's time per measured point (every receiver of every port pair
// of one sweep), and the cost of one adaptation of a 1,001-point table onto the sweep.
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stages/receiveraveragingstage.h>
#include <dud/core/stages/userreceivercorrectionstage.h>
#include <dud/pipe/pipeline.h>

#include <QCoreApplication>

#include <set>

#include <benchmark/benchmark.h>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;

constexpr int ports = 4;
constexpr int points = 10001;
constexpr int tablePoints = 1001;

QList<double> sweepAbscissa()
{
    const auto values = dud::test::linearPoints(points, 1e9, 6e9);
    return QList<double>(values.begin(), values.end());
}

ReceiverCorrectionTable table(double scale)
{
    ReceiverCorrectionTable t;
    for (int i = 0; i < tablePoints; ++i) {
        t.abscissa.append(0.9e9 + i * 5.2e9 / (tablePoints - 1));
        t.values.append(Complex(scale + 1e-4 * i, -1e-4 * i));
    }
    return t;
}

// Every port's R and T corrected by one enabled record, adapted to the sweep.
void fillManager(ReceiverCorrectionManager& manager)
{
    QMap<int, ReceiverCorrectionTable> r;
    QMap<int, ReceiverCorrectionTable> t;
    for (int port = 0; port < ports; ++port) {
        r.insert(port, table(1.0 + port));
        t.insert(port, table(2.0 + port));
    }
    const QUuid id = manager.appendReceiverCorrectorRecord(r, t, CorrectionAxisType::FrequencyAxis, "", "",
                                                           "bench", false);
    manager.setReceiverCorrectorEnabled(id, true);
}

void BM_UserReceiverCorrectionStage(benchmark::State& state)
{
    pipe::Pipeline pipeline;
    auto averaging = std::make_shared<ReceiverAveragingStage>();
    auto user = std::make_shared<UserReceiverCorrectionStage>(averaging.get());
    pipeline.add(averaging);
    pipeline.add(user);
    pipeline.requestSetState(pipe::State::Running);
    QSet<vna::ScanPorts> pairs;
    for (int receiver = 0; receiver < ports; ++receiver)
        for (int source = 0; source < ports; ++source)
            pairs.insert(vna::ScanPorts(receiver, source));
    const auto abscissa = sweepAbscissa();
    const auto shared =
        std::make_shared<ValueAbscissa>(std::vector<double>(abscissa.begin(), abscissa.end()));
    for (ChannelStage* stage : std::initializer_list<ChannelStage*>{averaging.get(), user.get()}) {
        stage->handleEvent(std::make_shared<AbscissaChangedEvent>(shared));
        stage->handleEvent(std::make_shared<MeasureConfigureEvent>(pairs));
    }
    ReceiverCorrectionManager manager(ports);
    fillManager(manager);
    manager.adapt(abscissa, CorrectionAxisType::FrequencyAxis);
    user->requestSetSnapshot(manager.makeSnapshot());
    // One sweep's raw receivers in the averaging stage.
    for (int source = 0; source < ports; ++source) {
        devices::DeviceResponse response;
        response.resetPortsCount(ports);
        response.resize(points);
        for (int p = 0; p < ports; ++p)
            for (int i = 0; i < points; ++i) {
                response.R(p)[i] = Complex(1.0 + i, 0.5);
                response.T(p)[i] = Complex(0.2 * (p + 1), 0.1 * i);
            }
        averaging->processChunk(source, 0, response);
    }
    QCoreApplication::processEvents();
    std::set<int> receivers;
    for (int port = 0; port < ports; ++port)
        receivers.insert(port);
    for (auto _ : state) {
        for (int source = 0; source < ports; ++source)
            user->chain(ChangeDescription{source, receivers, utils::Segment(0, points)});
    }
    // Per measured point of the sweep: every source's point with all its receivers.
    // Shown in seconds per point.
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * ports * points,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UserReceiverCorrectionStage)->Unit(benchmark::kMillisecond);

void BM_AdaptOneTable(benchmark::State& state)
{
    const auto abscissa = sweepAbscissa();
    const ReceiverCorrectionTable t = table(1.0);
    for (auto _ : state) {
        auto cache = ReceiverCorrectionManager::adaptTable(t, CorrectionAxisType::FrequencyAxis, abscissa,
                                                           CorrectionAxisType::FrequencyAxis, {});
        benchmark::DoNotOptimize(cache.values.data());
    }
}
BENCHMARK(BM_AdaptOneTable)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
