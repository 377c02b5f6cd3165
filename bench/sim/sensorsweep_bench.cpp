// Time per point of a step-by-step power sweep read through the power-sensor wrapper, as every
// power and receiver calibration pays it: the simulated analyzer holds each point, the sensor
// reads it on its own thread, the next point is requested. Speed factor 0 (no simulated waits).
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/powersensorwrapper.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/objkit/qtpromisepolicy.h>
#include <dud/utils/activities.h>

#include <sdk/stimulus.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

namespace {

using namespace dud::devices;
using SensorWrapper = PowerSensorWrapper<dud::utils::StdThreadActivity<dud::objkit::QtPromisePolicy>>;

// Each point is a handshake: wait for the scanner's data, read the sensor while the point is held,
// then release the next point. Connecting and zeroing happen once, before the timed loop.
void BM_StepByStepPowerSweepThroughTheSensor(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    DeviceManager manager;
    manager.simBench().setSpeedFactor(0.0);
    auto vna = manager.createVna(*manager.anyDemoInfo());
    QEventLoop loop;
    QObject::connect(vna.get(), &VnaBase::connectionStateChanged, &loop, [&] {
        if (vna->connectionState() == VnaBase::Connected) {
            loop.quit();
        }
    });
    vna->connectDevice();
    // If the connection was already made inside connectDevice, the quit has been and gone, and
    // exec would wait for a signal that does not come again.
    if (vna->connectionState() != VnaBase::Connected) {
        loop.exec();
    }
    auto plan = vna->measurePlanFactory()->create();
    plan->setStimulus(std::make_unique<sdk::PowerStimulus>(
        sdk::PowerStimulus::Initializer{1e9, -30.0, 0.0, points, 10000.0, {}}));
    plan->setSourcePorts({0});
    plan->setStepByStepPorts({0});
    // The scanner receives a raw pointer; this function keeps the plan alive through all the
    // sweeps.
    vna->scanner()->setMeasurePlan(plan.get());

    const QString serial = sim::SimAccessories::sensorSerial(0);
    // The simulated sensor is attached before the lookup below, which takes the first entry of the
    // found sensors.
    manager.simBench().accessories().attachSensor(serial, 0);
    SensorWrapper sensor(manager.createPowerSensor(*manager.foundPowerSensors()->infoAt(0)));
    sensor.connect().waitForFinished();
    sensor.zero().waitForFinished();

    int received = 0;
    bool finished = false;
    // The loop is the context object, so the handlers run on its thread and the counters they
    // share with the code below need no lock.
    QObject::connect(vna->scanner(), &IScanner::dataReady, &loop, [&] {
        ++received;
        loop.quit();
    });
    QObject::connect(vna->scanner(), &IScanner::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    double watts = 0.0;
    for (auto _ : state) {
        // Both are reset before the start, so a signal delivered early in the new sweep is not
        // wiped out.
        received = 0;
        finished = false;
        vna->scanner()->start();
        for (int k = 0; k < points; ++k) {
            // Point k needs k + 1 signals, so the first one waits until the count is 1. The
            // condition is checked again after each exec, and data that has already arrived skips
            // the wait.
            while (received <= k) {
                loop.exec();
            }
            auto reading = sensor.measure(1e9);
            reading.waitForFinished();
            // A reading without a value adds 0 and the sweep goes on, so an iteration still covers
            // all its points.
            watts += reading.result().value_or(0.0);
            vna->scanner()->proceedToNextPoint();
        }
        while (!finished) {
            loop.exec();
        }
    }
    benchmark::DoNotOptimize(watts);
    // The inverted rate is seconds per point: one sweep of 201 points in 0.402 s gives 0.002 s.
    state.counters["time/point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * points,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepByStepPowerSweepThroughTheSensor)->Arg(201)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out instead of using the library's main macro because the event loops and queued signals
// need an application object that outlives all benchmark runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
