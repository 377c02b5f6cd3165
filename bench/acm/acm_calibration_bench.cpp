// A full two-port calibration with the simulated two-port module on the selected hb6382 at 1,001
// points, the simulation at speed factor 0 (its sweeps take next to no time): the wall time of a
// whole run (module calls, kit assembly, the sweeps' computation, solving and applying) is an upper
// bound of the time spent outside the sweeps. It is printed beside the time the run's sweeps take
// on the instrument at 10 kHz IF bandwidth; the module must never make a calibration slower than
// its sweeps, so the ratio stays below 1.
#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <acm_fixture.h>
#include <calibration_fixture.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

using namespace dud;
using namespace dud::core;
using State = AcmCalibrationProcess::State;

class Rig : public calibration_test::SelectedAnalyzerBench
{
public:
    static constexpr int points = 1001;
    static constexpr double ifbw = 10e3;

    Rig() : process(&trigger, &controller, &connectors, &impedance)
    {
        SetUpTestSuite();
        bench().setSpeedFactor(0.0);
        test::setLinearSweep(*checkedChannel->ratioMeasurement(), points, 100e3, 1e9);
        if (auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(
                checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus()))
            test::waitFinished(stimulus->requestSetIfbw(ifbw));
        module = std::make_unique<acm_test::ModuleHolder>(manager, "acm4815");
        module->attach(manager, {0, 1});
        config.acmDevice = module->association();
        config.vnaDevice = utils::Association<const devices::VnaBase>(selector.selectedVna());
        config.channel = checkedChannel;
        config.portRelations = {{0, 0}, {1, 1}};
        QObject::connect(checkedChannel, &Triggerable::finished, [this] { ++sweeps; });
    }
    ~Rig() override { module->attach(manager, {}); }
    void TestBody() override {}

    // One whole calibration: the kits are read again every time.
    bool calibrate()
    {
        process.setup(config);
        process.measure();
        if (!test::waitFor(
                [&] {
                    return process.state() == State::ReadyToApply || process.state() == State::ReadyToMeasure;
                },
                120000) ||
            process.state() != State::ReadyToApply)
            return false;
        QObject::connect(&process, &AcmCalibrationProcess::errorOccurred,
                         [](const auto& error) { qWarning("%s", error.message().c_str()); });
        process.applyCorrection();
        checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
        return process.state() == State::Completed;
    }

    double pointSeconds() const
    {
        const auto* stimulus = dynamic_cast<const BaseFrequencyStimulus*>(
            checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
        const double bandwidth = stimulus && stimulus->ifbw() > 0 ? stimulus->ifbw() : ifbw;
        return 1.0 / bandwidth + 10e-6; // the simulation's time per point
    }

    AcmCalibrationProcess process;
    AcmCalibrationProcess::Config config;
    std::unique_ptr<acm_test::ModuleHolder> module;
    int sweeps = 0;
};

void BM_AcmTwoPortCalibration(benchmark::State& state)
{
    Rig rig;
    double wall = 0.0;
    int runs = 0;
    for (auto _ : state) {
        rig.sweeps = 0;
        QElapsedTimer timer;
        timer.start();
        if (!rig.calibrate()) {
            state.SkipWithError("the calibration did not complete");
            return;
        }
        wall += timer.nsecsElapsed() * 1e-9;
        ++runs;
    }
    const double sweepSeconds = rig.sweeps * Rig::points * rig.pointSeconds();
    const double overhead = wall / std::max(runs, 1);
    state.counters["sweeps"] = rig.sweeps;
    state.counters["outside_sweeps_s"] = overhead;
    state.counters["sweep_time_s"] = sweepSeconds;
    state.counters["ratio"] = sweepSeconds > 0 ? overhead / sweepSeconds : 0.0;
}
BENCHMARK(BM_AcmTwoPortCalibration)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
