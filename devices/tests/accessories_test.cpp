// Simulated power sensors, the measure plan's power corrections, the wrappers' threading and the
// bench file's accessory keys.
#include "accessory_fixture.h"

#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/simusb/simpowersensor.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <eventually.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace dud::devices;
using namespace dud::devices::test;
using sim::SimAccessories;

// --- Found lists and creation ----------------------------------------------------------------

TEST_F(AccessoryBench, FoundListsOfferTheBenchSensorsAndModules)
{
    ASSERT_EQ(manager.foundPowerSensors()->size(), 2);
    EXPECT_EQ(manager.foundPowerSensors()->infoAt(0)->modelName(), "PS-SIM-1");
    EXPECT_EQ(manager.foundPowerSensors()->infoAt(0)->serialNumber(), "00000101");
    ASSERT_EQ(manager.foundAcmDevices()->size(), 2);
    const auto* small = findInfo(manager.foundAcmDevices(), "acm4815");
    const auto* large = findInfo(manager.foundAcmDevices(), "acm7362");
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->serialNumber(), "00001001");

    DemoInfoFindVisitor byModel("acm7362");
    large->accept(byModel);
    EXPECT_TRUE(byModel.found());
    DemoInfoFindVisitor anyAnalyzer;
    // The visitor made without a model does not match a module, although the module's information
    // is a demo one too.
    large->accept(anyAnalyzer);
    EXPECT_FALSE(anyAnalyzer.found());

    // Each creator makes objects of its kind only.
    EXPECT_NE(manager.createPowerSensor(*manager.foundPowerSensors()->infoAt(1)), nullptr);
    EXPECT_EQ(manager.createPowerSensor(*small), nullptr);
    EXPECT_EQ(manager.createAcm(*manager.foundPowerSensors()->infoAt(0)), nullptr);
    EXPECT_EQ(manager.createAcm(*manager.anyDemoInfo()), nullptr);
    EXPECT_EQ(manager.createVna(*small), nullptr);
    auto module = manager.createAcm(*large);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->portCount().value(), 4u);
}

TEST_F(AccessoryBench, HotPlugReportsEachIdentifierOnce)
{
    QSignalSpy added(&manager, &DeviceManager::deviceInfoAdded);
    QSignalSpy removed(&manager, &DeviceManager::deviceInfoAboutToBeRemoved);
    auto info = std::make_unique<DemoPowerSensorInfo>("PS-SIM-1", SimAccessories::sensorSerial(2));
    // Copied before the original is moved into the manager, so that the second add offers the same
    // identifier through a different object.
    auto copy = info->clone();
    const IDeviceInfo* listed = manager.addDemoInfo(std::move(info));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(manager.addDemoInfo(std::move(copy)), nullptr); // same identifier: not again
    EXPECT_EQ(manager.foundPowerSensors()->size(), 3);
    const IDeviceInfo* module =
        manager.addDemoInfo(std::make_unique<DemoAcmDeviceInfo>("acm4815", "00001009"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(manager.foundAcmDevices()->size(), 3);
    // Three adds were tried, but the refused copy sends no signal.
    EXPECT_EQ(added.count(), 2);
    EXPECT_TRUE(manager.removeDemoInfo(listed));
    EXPECT_TRUE(manager.removeDemoInfo(module));
    EXPECT_FALSE(manager.removeDemoInfo(module));
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(manager.foundPowerSensors()->size(), 2);
}

// --- Power corrections of the measure plan ---------------------------------------------------

sdk::PowerCorrectionForPort table(std::vector<sdk::PowerCorrectionPoint> points, int axis = 0)
{
    // Axis 0 places the points over frequency in Hz, axis 1 over the port's power in dBm. The
    // second number of a point is the correction in dB.
    sdk::PowerCorrectionForPort correction;
    correction.axis = axis;
    correction.points = std::move(points);
    return correction;
}

TEST_F(AccessoryBench, PowerCorrectionStatusPerPort)
{
    open();
    setFrequencies({1e9, 2e9, 3e9});
    struct Case
    {
        const char* name;
        std::vector<sdk::PowerCorrectionPoint> points;
        std::uint16_t status;
    };
    // The status combines bits: 1 for no data, 2 for interpolated, 4 for below the first point, 8
    // for above the last. The sweep is at 1, 2 and 3 GHz, so a table from 1.5 to 2.5 GHz has 1 GHz
    // below it, 3 GHz above it and 2 GHz between its points, which gives 2 | 4 | 8 = 14.
    const std::vector<Case> cases = {
        {"exact", {{1e9, 1}, {2e9, 2}, {3e9, 3}}, 0},
        {"interpolated", {{1e9, 1}, {3e9, 3}}, 2},
        {"below the first point", {{2e9, 1}, {3e9, 3}}, 4},
        {"above the last point", {{1e9, 1}, {2e9, 3}}, 8},
        {"both ends outside", {{1.5e9, 1}, {2.5e9, 3}}, 2 | 4 | 8},
        {"no data", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan->setPowerCorrections({{0, table(c.points)}, {5, table(c.points)}});
        const auto status = plan->powerCorrectionStatus();
        ASSERT_EQ(status.size(), 1u); // a port the analyzer does not have has no status
        EXPECT_EQ(status.at(0), c.status);
    }
    // A table that does not ascend is kept out: its port has no data.
    plan->setPowerCorrections({{1, table({{2e9, 1}, {1e9, 2}})}});
    EXPECT_EQ(plan->powerCorrectionStatus().at(1), 1);
    plan->clearPowerCorrections();
    // Clearing differs from giving a port an empty table: the port then has no entry at all, where
    // the empty table gave status 1.
    EXPECT_TRUE(plan->powerCorrectionStatus().empty());
}

TEST_F(AccessoryBench, GeneratorAddsAnEnabledPortsCorrection)
{
    open();
    const std::vector<double> f = {1e9, 1.5e9, 2e9, 3e9, 4e9};
    setFrequencies(f, -10.0);
    // Sweeps with one source port and returns the real part of P at that same port for each
    // frequency. Dividing by a sweep taken without correction leaves only what the correction
    // added.
    const auto power = [&](int source) {
        const auto s = sweep({source});
        std::vector<double> p;
        for (qsizetype i = 0; i < s.at(source).P(source).size(); ++i) {
            p.push_back(s.at(source).P(source)[i].real());
        }
        return p;
    };
    const auto base0 = power(0);
    const auto base1 = power(1);
    // Frequency axis on port 0: interpolated inside, held at the ends.
    plan->setPowerCorrections(
        {{0, table({{1.2e9, 1.0}, {2e9, 3.0}, {3e9, -2.0}})}, {1, table({{-20.0, 0.5}, {0.0, 2.5}}, 1)}});
    // A table acts only while its port is switched on, as the switch-off at the end of the test
    // shows.
    plan->setPortPowerCorrection(0, true);
    plan->setPortPowerCorrection(1, true);
    EXPECT_TRUE(plan->portPowerCorrection(0));
    // 1 GHz lies before the first point and is held at 1.0. 1.5 GHz is 0.3 / 0.8 = 0.375 of the
    // way from 1.2 to 2 GHz, so 1.0 + 0.375 * 2.0 = 1.75. 2 and 3 GHz are points of the table, and
    // 4 GHz is held at the last value, -2.0.
    const std::vector<double> expected0 = {1.0, 1.75, 3.0, -2.0, -2.0};
    const auto corrected0 = power(0);
    // Port 1's table runs over power, so its correction is the same at each frequency: at -10 dBm,
    // 0.5 + (2.5 - 0.5) / 2 = 1.5 dB.
    const auto corrected1 = power(1);
    for (std::size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(i);
        // P is proportional to power, so ten times the logarithm of the ratio is the correction in
        // dB.
        EXPECT_NEAR(10.0 * std::log10(corrected0[i] / base0[i]), expected0[i], 1e-9);
        // Power axis: the port's -10 dBm lies half way between the two points.
        EXPECT_NEAR(10.0 * std::log10(corrected1[i] / base1[i]), 1.5, 1e-9);
    }
    // A switched-off port and a cleared table leave the source as it was.
    plan->setPortPowerCorrection(0, false);
    EXPECT_FALSE(plan->portPowerCorrection(0));
    // Compared for exact equality, which relies on repeated sweeps giving identical numbers as
    // long as the noise is off.
    EXPECT_EQ(power(0), base0);
    // Port 1 has not been switched off, so the return to its base values comes from clearing the
    // tables alone.
    plan->clearPowerCorrections();
    EXPECT_EQ(power(1), base1);
}

// --- The simulated power sensor ----------------------------------------------------------------

TEST_F(AccessoryBench, SensorStatesZeroingAndNoPower)
{
    open();
    auto sensor = makeSensor();
    EXPECT_EQ(wait(sensor->state()), IPowerSensor::State::ReadyForConnect);
    EXPECT_EQ(wait(sensor->measure(1e9)).error(), IPowerSensor::ErrorCode::NotConnected);
    EXPECT_EQ(wait(sensor->zero()).error(), IPowerSensor::ErrorCode::NotConnected);
    ASSERT_TRUE(wait(sensor->connect()));
    EXPECT_EQ(wait(sensor->info()).modelName, "PS-SIM-1");

    // Not attached, or attached with the source idle: nothing to read.
    EXPECT_EQ(wait(sensor->measure(1e9)).value(), SimAccessories::kNoPowerWatts);
    const QString serial = SimAccessories::sensorSerial(0);
    ASSERT_TRUE(accessories().attachSensor(serial, 1));
    EXPECT_EQ(wait(sensor->measure(1e9)).value(), SimAccessories::kNoPowerWatts);

    // At a held point: the absorbed power times the sensor's own error, plus 1 nW until zeroed.
    setFrequencies({2e9, 2e9}, -20.0); // an analyzer sweeps two points at least
    // Reaches past the wrapper to the simulated device, for its zeroed flag and the injected
    // failures that the IPowerSensor calls do not offer.
    auto* device = static_cast<sim::DemoPowerSensor*>(sensor->device());
    // The readings have to be taken inside this function, while the sweep is held at a point with
    // port 1 as its source. Once stepSweep has returned the source is idle and a reading finds no
    // power.
    stepSweep(1, [&](int point) {
        if (point > 0) {
            return; // zeroed at the first point already
        }
        const double truth = accessories().sensorAbsorbedPower(serial);
        // A failed ASSERT in a lambda leaves only the lambda; the rest of the test still runs.
        ASSERT_GT(truth, 0.0);
        // Turns the sensor's error from dB into a factor on power: an error of 0.1 dB, for
        // example, would give 10^0.01, about 1.023.
        const double error = std::pow(10.0, SimAccessories::sensorErrorDb(serial, 2e9) / 10.0);
        // The tolerance of 1e-15 W is a millionth of the 1 nW offset, so a missing offset would be
        // noticed.
        EXPECT_NEAR(wait(sensor->measure(2e9)).value(), truth * error + 1e-9, 1e-15);
        ASSERT_TRUE(wait(sensor->zero()));
        EXPECT_TRUE(device->zeroed());
        // Zeroing takes away the constant offset only; the proportional error of the sensor stays
        // in the reading.
        EXPECT_NEAR(wait(sensor->measure(2e9)).value(), truth * error, 1e-15);
    });
    // The source stopped: nothing delivered.
    EXPECT_EQ(wait(sensor->measure(2e9)).value(), SimAccessories::kNoPowerWatts);

    // RF off: nothing delivered either.
    vna->requestSetRfOut(false).waitForFinished();
    stepSweep(1, [&](int) { EXPECT_EQ(wait(sensor->measure(2e9)).value(), SimAccessories::kNoPowerWatts); });

    // Injected zeroing failures; zeroing takes 0.5 s times the speed factor.
    device->setZeroFailure(sim::DemoPowerSensor::ZeroFailure::Fails);
    EXPECT_EQ(wait(sensor->zero()).error(), IPowerSensor::ErrorCode::Failed);
    device->setZeroFailure(sim::DemoPowerSensor::ZeroFailure::TimesOut);
    // The caller sees a zeroing that timed out as Failed, just like one that failed outright.
    EXPECT_EQ(wait(sensor->zero()).error(), IPowerSensor::ErrorCode::Failed);
    device->setZeroFailure(sim::DemoPowerSensor::ZeroFailure::None);
    bench().setSpeedFactor(0.2);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(wait(sensor->zero()));
    // 0.5 s times 0.2 is 100 ms; the bound of 90 ms leaves some room for the timers' resolution.
    EXPECT_GE(timer.elapsed(), 90);
}

TEST_F(AccessoryBench, MatchedPortsGiveExactPowers)
{
    bench().setMatchedPorts(true);
    open();
    const QString serial = SimAccessories::sensorSerial(0);
    ASSERT_TRUE(accessories().attachSensor(serial, 0));
    setFrequencies({1e9, 5e9}, -5.0);
    const sim::SignalModel model = bench().signalModel(ports());
    stepSweep(0, [&](int point) {
        const double f = point == 0 ? 1e9 : 5e9;
        // Without mismatch the port receives the source power through its tracking exactly.
        const double source = -5.0 + model.sourcePowerError(0, f);
        // Subtracting 30 turns dBm into dB relative to 1 W, so the result is in watts: -5 dBm is
        // 10^-3.5 W, about 0.316 mW. e10 is a ratio of wave amplitudes, and std::norm gives its
        // squared magnitude, which is the ratio of powers.
        const double expected = std::pow(10.0, (source - 30.0) / 10.0) * std::norm(model.errorBox(0, f).e10);
        EXPECT_NEAR(accessories().incidentPower(0) / expected, 1.0, 1e-12);
        EXPECT_NEAR(accessories().deliveredPower(0) / expected, 1.0, 1e-12);
        // With matched ports and no pad, the sensor absorbs all that arrives. This is the true
        // power, without the sensor's own reading error.
        EXPECT_NEAR(accessories().sensorAbsorbedPower(serial) / expected, 1.0, 1e-12);
    });
}

// One pass of "set power minus reading" as a correction brings the truth to the set power.
class PowerCorrectionLoop : public AccessoryBench, public ::testing::WithParamInterface<double>
{
};

TEST_P(PowerCorrectionLoop, OnePassReachesTheSetPowerWithinTheSensorsAccuracy)
{
    // The loss in dB of the pad between the port and the sensor; 0 stands for a sensor directly on
    // the port.
    const double padDb = GetParam();
    open();
    bench().setNoiseEnabled(true);
    const QString serial = SimAccessories::sensorSerial(1);
    ASSERT_TRUE(accessories().attachSensor(serial, 1, padDb));
    auto sensor = makeSensor(1);
    ASSERT_TRUE(wait(sensor->connect()));
    // Takes the constant offset out of the readings, which would otherwise end up in the
    // correction.
    ASSERT_TRUE(wait(sensor->zero()));
    constexpr double setPower = -10.0;
    const std::vector<double> f = linear(100e6, 8e9, 41);
    setFrequencies(f, setPower);

    sdk::PowerCorrectionForPort correction;
    // The first sweep runs without a correction, so the readings show what the source delivers by
    // itself. Points are added in the order of the sweep, which keeps the table ascending as
    // setPowerCorrections() requires.
    stepSweep(1, [&](int point) {
        const double reading = dbm(wait(sensor->measure(f[static_cast<std::size_t>(point)])).value()) + padDb;
        // With the 6 dB pad, a sensor that reads -16.3 dBm gives a reading of -10.3 dBm at the
        // port, and -10 - (-10.3) = 0.3 dB is to be added there.
        correction.points.push_back({f[static_cast<std::size_t>(point)], setPower - reading});
    });
    plan->setPowerCorrections({{1, correction}});
    plan->setPortPowerCorrection(1, true);
    // Status 0 means that each swept frequency is itself a point of the table, so nothing is
    // interpolated or held.
    EXPECT_EQ(plan->powerCorrectionStatus().at(1), 0);

    double worst = 0.0;
    stepSweep(1, [&](int) {
        // Without a pad: the power the sensor absorbs; with one: the power delivered at the port.
        const double truth =
            padDb == 0.0 ? accessories().sensorAbsorbedPower(serial) : accessories().deliveredPower(1);
        // Keeps the largest deviation in either direction, in dB, over the second sweep, which
        // runs with the correction on.
        worst = std::max(worst, std::abs(dbm(truth) - setPower));
    });
    EXPECT_LT(worst, SimAccessories::kSensorAccuracyDb);
    // The correction was made from an imperfect sensor, so some deviation has to remain. Exactly 0
    // would mean that the sensor's error had no part in the readings.
    EXPECT_GT(worst, 0.0);
}

// A 6 dB pad passes 10^-0.6, about a quarter, of the power. If its loss were not added back to the
// reading, the corrected power would come out 6 dB too high.
INSTANTIATE_TEST_SUITE_P(Pads, PowerCorrectionLoop, ::testing::Values(0.0, 6.0));

// --- Wrapper threading ---------------------------------------------------------------------------

class SensorCountingObserver : public IPowerSensor::IWatcher::IObserver
{
public:
    void stateChanged(IPowerSensor::State state) override
    {
        // Runs on the wrapper's thread and takes no lock. The test reads the vectors only after a
        // later call on that thread has ended, which puts the accesses in order.
        states.push_back(state);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<IPowerSensor::State> states;
    std::vector<std::thread::id> threads;
};

TEST_F(AccessoryBench, SensorWrapperRunsCallsInOrderOnItsThreadAndNotifiesThere)
{
    auto sensor = makeSensor();
    auto watcher = wait(sensor->createWatcher());
    ASSERT_NE(watcher, nullptr);
    SensorCountingObserver observer;
    watcher->addObserver(&observer);

    // Calls run on one thread in call order.
    std::vector<int> order;
    std::vector<QFuture<std::thread::id>> futures;
    for (int k = 0; k < 20; ++k) {
        // `k` is captured by value because the loop has moved on by the time the call runs;
        // `order` is written by the wrapper's thread alone and read after all the futures have
        // ended.
        futures.push_back(sensor->call([&order, k](IPowerSensor&) {
            order.push_back(k);
            return std::this_thread::get_id();
        }));
    }
    const std::thread::id worker = wait(futures.back());
    EXPECT_NE(worker, std::this_thread::get_id());
    for (auto& f : futures) {
        EXPECT_EQ(wait(f), worker);
    }
    EXPECT_EQ(order,
              std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

    // Notifications reach the observer on the worker thread, also for a change made elsewhere.
    ASSERT_TRUE(wait(sensor->connect()));
    static_cast<sim::DemoPowerSensor*>(sensor->device())->simulateUnplug();
    wait(sensor->state()); // the relayed notification is queued before this call
    ASSERT_EQ(observer.states, std::vector<IPowerSensor::State>(
                                   {IPowerSensor::State::Connected, IPowerSensor::State::NotAvailable}));
    EXPECT_EQ(observer.threads, std::vector<std::thread::id>(2, worker));
    // While unplugged, even connect() answers NotConnected; the sensor has to be plugged in again
    // first.
    EXPECT_EQ(wait(sensor->connect()).error(), IPowerSensor::ErrorCode::NotConnected);
    watcher.reset();
    static_cast<sim::DemoPowerSensor*>(sensor->device())->simulatePlug();
    // Once this call has ended, a notification of the plugging would have been delivered too, so
    // an unchanged count is proof that none was sent.
    wait(sensor->state());
    EXPECT_EQ(observer.states.size(), 2u); // a destroyed watcher reports nothing
}

TEST_F(AccessoryBench, CanceledCallsAndDestructionEndEveryFutureOnce)
{
    auto sensor = makeSensor();
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    auto blocking = sensor->call([&](IPowerSensor&) {
        // Holds the wrapper's thread here, so that the calls made after it stay waiting. The wait
        // returns only once it sees a value other than false, so opening the gate takes both the
        // store and the notification.
        release.wait(false);
        ++ran;
        return 1;
    });
    auto queued = sensor->call([&](IPowerSensor&) {
        ++ran;
        return 2;
    });
    auto last = sensor->call([&](IPowerSensor&) {
        ++ran;
        return 3;
    });
    // The first call must already be running before it is cancelled. Cancelled while waiting, it
    // would be removed like the second one, and `ran` would end at 1 instead of 2.
    ASSERT_TRUE(waitFor([&] { return blocking.isStarted(); }));
    queued.cancel();   // waiting: removed, never runs
    blocking.cancel(); // running: its result is dropped
    release.store(true);
    release.notify_all();
    EXPECT_EQ(wait(last), 3);
    // The cancelled running call and the last call have counted; the one cancelled while waiting
    // never started.
    EXPECT_EQ(ran.load(), 2);
    blocking.waitForFinished();
    EXPECT_TRUE(blocking.isCanceled());
    // The function did return 1, but a cancelled future takes no more results.
    EXPECT_EQ(blocking.resultCount(), 0);
    EXPECT_TRUE(queued.isCanceled());

    // Destroying the wrapper cancels what waits and lets the running call finish.
    release.store(false);
    auto running = sensor->call([&](IPowerSensor& s) {
        release.wait(false);
        return s.info().modelName;
    });
    // Queued behind the held call, so it cannot start before the gate opens and is certain to be
    // still waiting when the wrapper is destroyed.
    auto waiting = sensor->measure(1e9);
    ASSERT_TRUE(waitFor([&] { return running.isStarted(); }));
    // Released once the destruction has cancelled what waits, and so waits for the running call.
    std::thread releaser([&] {
        EXPECT_TRUE(dud::test::eventually([&] { return waiting.isCanceled(); }));
        // Opened even if the expectation above has failed, as the destruction on the main thread
        // would otherwise wait forever.
        release.store(true);
        release.notify_all();
    });
    // Blocks until the running call has ended, which is why the gate is opened from another
    // thread: a release after this line would never be reached.
    sensor.reset();
    releaser.join();
    EXPECT_TRUE(running.isFinished());
    // The future keeps its result after the wrapper that produced it is gone.
    EXPECT_EQ(running.result(), "PS-SIM-1");
    EXPECT_TRUE(waiting.isFinished());
    EXPECT_TRUE(waiting.isCanceled());
}

// --- Bench file ---------------------------------------------------------------------------------

TEST_F(AccessoryBench, BenchFileSetsAccessories)
{
    open("hb3725");
    const QString error = bench().loadConfiguration(R"({"matched": true,
        "sensors": [{"port": 2, "pad_loss": 3.5}, {}],
        "modules": [{"model": "acm4815", "ports": [3, 1], "aged": true}, {"model": "acm7362"}]})");
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(bench().settings().matchedPorts);
    EXPECT_EQ(accessories().sensorPort(SimAccessories::sensorSerial(0)), 2);
    EXPECT_EQ(accessories().sensorPadLoss(SimAccessories::sensorSerial(0)), 3.5);
    // The second entry is an empty object: the sensor is on the bench but attached to no port,
    // which is told as -1.
    EXPECT_EQ(accessories().sensorPort(SimAccessories::sensorSerial(1)), -1);
    // The position in the list is the module's port and the value is the analyzer's port: module
    // port 0 is on analyzer port 3, module port 1 on port 1. Serial numbers count from 1001 in the
    // order of the file, so the second module is 1002.
    EXPECT_EQ(accessories().moduleMapping("acm4815", 1001), std::vector<int>({3, 1}));
    EXPECT_TRUE(accessories().module("acm4815", 1001)->aged());
    EXPECT_TRUE(accessories().moduleMapping("acm7362", 1002).empty());
    // Attached accessories also appear as terminations of their ports: the sensor on port 2 and
    // the first module's port 0 on port 3.
    EXPECT_EQ(bench().settings().terminations.count(2), 1u);
    EXPECT_EQ(bench().settings().terminations.count(3), 1u);
}

TEST(AccessoryStart, TheBenchFileNamedAtStartPutsAccessoriesInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("bench.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"sensors": [{}, {}, {"port": 1, "pad_loss": 10}], "modules": [{"model": "acm7362", "ports": [3]}]})");
    // Closed here so that the text is written out before the manager reads the file.
    file.close();
    // The file is read while the manager is constructed, so the variable is set just before and
    // removed right after, which keeps it from managers made by later tests in this process.
    qputenv("DUD_SIM_CONFIG", file.fileName().toUtf8());
    DeviceManager manager;
    qunsetenv("DUD_SIM_CONFIG");
    EXPECT_EQ(manager.foundPowerSensors()->size(), 3);
    ASSERT_EQ(manager.foundAcmDevices()->size(), 1);
    EXPECT_EQ(manager.foundAcmDevices()->infoAt(0)->modelName(), "acm7362");
    auto& accessories = manager.simBench().accessories();
    EXPECT_EQ(accessories.sensorPort(SimAccessories::sensorSerial(2)), 1);
    EXPECT_EQ(accessories.sensorPadLoss(SimAccessories::sensorSerial(2)), 10.0);
    // Only one of the module's four ports is named in the file; the others are filled with -1, not
    // connected.
    EXPECT_EQ(accessories.moduleMapping("acm7362", 1001), std::vector<int>({3, -1, -1, -1}));
}

TEST_F(AccessoryBench, BadBenchFilesChangeNoAccessory)
{
    // Among the faults are an unknown key, a port number too high, a negative loss, wrong types,
    // an analyzer port used twice and three ports for a module that has two. The last text has a
    // valid sensor entry before its faulty module, so it shows that nothing is applied until the
    // whole file has been accepted.
    const std::vector<const char*> bad = {
        R"({"sensors": [{"port": 0, "colour": "red"}]})",
        R"({"sensors": [{"port": 16}]})",
        R"({"sensors": [{"port": 1, "pad_loss": -3}]})",
        R"({"sensors": [{"port": "one"}]})",
        R"({"sensors": {"port": 1}})",
        R"({"modules": [{"model": "acm9999"}]})",
        R"({"modules": [{"model": "acm4815", "ports": [0, 0]}]})",
        R"({"modules": [{"model": "acm4815", "ports": [0, 1, 2]}]})",
        R"({"modules": [{"model": "acm4815", "ports": [0, 1.5]}]})",
        R"({"modules": [{"model": "acm4815", "aged": "yes"}]})",
        R"({"modules": [{"model": "acm4815", "wear": 1}]})",
        R"({"matched": 1})",
        R"({"sensors": [{"port": 1}], "modules": [{"model": "acm4815", "ports": [-2]}]})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        // Comparing the generation also covers changes of the bench that the two accessory checks
        // below do not look at.
        const auto before = bench().generation();
        EXPECT_FALSE(bench().loadConfiguration(json).isEmpty());
        EXPECT_EQ(bench().generation(), before);
        EXPECT_EQ(accessories().sensorPort(SimAccessories::sensorSerial(0)), -1);
        EXPECT_TRUE(accessories().moduleMapping("acm4815", 1001).empty());
    }
}

} // namespace

// --- A power sensor on the simulated USB bus, found by the power-sensor library ----------------------

class UsbPowerSensorBench : public AccessoryBench
{
protected:
    const IDeviceInfo* usbSensorInfo()
    {
        // Bench sensors and USB sensors share one list, so the type of the information tells them
        // apart. The pointer belongs to the manager's list and must not be used once the sensor is
        // unplugged; null means that none is found.
        for (const IDeviceInfo* info : *manager.foundPowerSensors())
            if (dynamic_cast<const UsbPowerSensorInfo*>(info))
                return info;
        return nullptr;
    }
};

TEST_F(UsbPowerSensorBench, AppearsBesideTheBenchSensorsAndReadsTheDeliveredPower)
{
    bench().setMatchedPorts(true);
    open();
    const int benchSensors = manager.foundPowerSensors()->size();
    auto usb = manager.plugSimulatedUsbPowerSensor(0);
    ASSERT_NE(usb, nullptr);
    // The sensor is listed some time after it is plugged in, so the test waits for it instead of
    // looking once.
    ASSERT_TRUE(waitFor([&] { return usbSensorInfo() != nullptr; }));
    EXPECT_EQ(manager.foundPowerSensors()->size(), benchSensors + 1);
    const auto* info = static_cast<const UsbPowerSensorInfo*>(usbSensorInfo());
    EXPECT_EQ(info->serialNumber(), "100001");
    EXPECT_EQ(info->interfaceType(), InterfaceType::Usb);

    SensorWrapper sensor(manager.createPowerSensor(*info));
    EXPECT_EQ(wait(sensor.state()), IPowerSensor::State::ReadyForConnect);
    ASSERT_TRUE(wait(sensor.connect()));
    EXPECT_EQ(wait(sensor.state()), IPowerSensor::State::Connected);
    EXPECT_EQ(wait(sensor.info()).serialNumber, "100001");

    setFrequencies({2e9, 2e9}, -20.0);
    stepSweep(0, [&](int point) {
        if (point > 0)
            return;
        // At -20 dBm, about 10 uW, the 1 nW offset is roughly a 1e-4 part of the power. That is
        // some hundred times the tolerance, so the first reading does show it.
        const double delivered = accessories().deliveredPower(0);
        ASSERT_GT(delivered, 0.0);
        // The instrument answers with seven significant digits.
        EXPECT_NEAR(wait(sensor.measure(2e9)).value(), delivered + 1e-9, 1e-6 * delivered);
        ASSERT_TRUE(wait(sensor.zero()));
        // No error factor is expected here, unlike with the bench's own sensor: after zeroing,
        // this one reads the delivered power itself.
        EXPECT_NEAR(wait(sensor.measure(2e9)).value(), delivered, 1e-6 * delivered);
    });

    manager.unplugSimulatedUsbPowerSensor(usb);
    ASSERT_TRUE(waitFor([&] { return usbSensorInfo() == nullptr; }));
    // The sensor object outlives the unplugging, and a reading then ends with an error instead of
    // a value.
    EXPECT_EQ(wait(sensor.measure(2e9)).error(), IPowerSensor::ErrorCode::NotConnected);
}

// The sensor of a bench entry: behind its pad; one answering garbage or nothing ends each reading with an
// error in bounded time.
TEST_F(UsbPowerSensorBench, BenchEntrySensorReadsBehindItsPadAndBadAnswersAreErrors)
{
    bench().setMatchedPorts(true);
    open();
    using Entry = sim::SimBench::UsbAccessoryEntry;
    Entry entry;
    entry.kind = Entry::Kind::PowerSensor;
    entry.model = "power_sensor";
    entry.serial = 100007;
    entry.ports = {0};
    entry.padLossDb = 6.0;
    auto usb = manager.plugSimulatedUsbPowerSensor(entry);
    ASSERT_NE(usb, nullptr);
    ASSERT_TRUE(waitFor([&] { return usbSensorInfo() != nullptr; }));
    EXPECT_EQ(usbSensorInfo()->serialNumber(), "100007");
    SensorWrapper sensor(manager.createPowerSensor(*usbSensorInfo()));
    ASSERT_TRUE(wait(sensor.connect()));
    // Zeroed before the sweep, so the expected values below carry no 1 nW term.
    ASSERT_TRUE(wait(sensor.zero()));

    setFrequencies({2e9, 2e9}, -20.0);
    stepSweep(0, [&](int point) {
        if (point > 0)
            return;
        const double delivered = accessories().deliveredPower(0);
        ASSERT_GT(delivered, 0.0);
        // The 6 dB of the pad leave 10^(-6 / 10), about 0.251, of the delivered power. The sensor
        // reports what reaches it and does not add the loss back.
        const double behindPad = delivered * std::pow(10.0, -0.6);
        EXPECT_NEAR(wait(sensor.measure(2e9)).value(), behindPad, 1e-6 * behindPad);
        for (const auto fault : {simusb::SensorScpiEngine::ReadingFault::Garbage,
                                 simusb::SensorScpiEngine::ReadingFault::Silent}) {
            SCOPED_TRACE(int(fault));
            usb->engine().setReadingFault(fault);
            EXPECT_FALSE(wait(sensor.measure(2e9)).has_value());
        }
        // Cleared while the sweep is still held at the same point, so the expected power is
        // unchanged and the reading shows that nothing of the bad answers is left over.
        usb->engine().setReadingFault(simusb::SensorScpiEngine::ReadingFault::None);
        EXPECT_NEAR(wait(sensor.measure(2e9)).value(), behindPad, 1e-6 * behindPad) << "it recovers";
    });
}
