// The simulated calibration module: every operation through its wrapper, its memory and limits,
// and calibrations with its standards against the simulation's truth.
#include "accessory_fixture.h"

#include <dud/devices/sim/demoacmdevice.h>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/network/idataprovider.h>
#include <netcalc/network/ifrequencypoints.h>
#include <netcalc/standards/databased.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

using namespace dud::devices;
using namespace dud::devices::test;
using acm::PortState;
using Code = IAcmDevice::ErrorCode;
using Complex = std::complex<double>;

// Keeps what the watcher reports so that a test can compare it later. The callbacks run on the
// module's worker thread while the test thread reads, so both sides take the mutex around the
// public fields.
class ModuleObserver : public IAcmDevice::IWatcher::IObserver
{
public:
    void connectionStateChanged(IAcmDevice::ConnectionState state) override
    {
        const std::lock_guard lock(mutex);
        states.push_back(state);
        // Thread ids are gathered for connection changes alone, one per entry in states.
        threads.push_back(std::this_thread::get_id());
    }
    void writeProgress(const acm::WriteProgress& progress) override
    {
        const std::lock_guard lock(mutex);
        progressSteps.push_back(progress);
    }
    void characterizationChanged(std::uint32_t index, const acm::CharacterizationData&) override
    {
        const std::lock_guard lock(mutex);
        changed.push_back(index);
    }
    void deviceInfoChanged(std::string model, int serial, int, unsigned ports) override
    {
        const std::lock_guard lock(mutex);
        // The unnamed argument is left out; the text reads model/serial/ports, such as
        // "acm7362/1002/4".
        info = model + "/" + std::to_string(serial) + "/" + std::to_string(ports);
    }
    void temperatureChanged(double celsius) override
    {
        const std::lock_guard lock(mutex);
        temperatures.push_back(celsius);
    }
    void cablingChanged() override
    {
        const std::lock_guard lock(mutex);
        ++cablingChanges;
    }
    std::mutex mutex;
    std::vector<IAcmDevice::ConnectionState> states;
    std::vector<std::thread::id> threads;
    std::vector<acm::WriteProgress> progressSteps;
    std::vector<std::uint32_t> changed;
    std::vector<double> temperatures;
    int cablingChanges = 0;
    std::string info;
};

class ModuleTest : public AccessoryBench
{
protected:
    void connect(const QString& model)
    {
        bench().setSpeedFactor(0.0);
        module = makeModule(model);
        // The observer is registered before connecting, since the Connecting state would otherwise
        // be over before anybody listened.
        watcher = wait(module->createWatcher());
        watcher->addObserver(&observer);
        wait(module->connect());
        ASSERT_EQ(wait(module->connectionState()), IAcmDevice::ConnectionState::Connected);
    }
    // Gives direct access to the simulated device, past the wrapper and its queue, for switches
    // the IAcmDevice interface does not offer. The cast is unchecked and relies on the bench
    // having created a DemoAcmDevice.
    sim::DemoAcmDevice& demo() { return static_cast<sim::DemoAcmDevice&>(*module->device()); }

    // Builds a record for a two-port module with one short on port 0 and one thru between ports 0
    // and 1. Everything else is absent on purpose, so a test can also ask for a standard the
    // record lacks.
    acm::Characterization userRecord(std::uint32_t points, std::size_t segments = 1)
    {
        acm::Characterization c;
        c.header.time = 1234567;
        c.header.temperature = 23.5;
        c.header.analyzerName = "hb6382 00000001";
        c.header.locationName = "Bench 2";
        c.header.operatorName = "R. Ames";
        c.header.connectors[0] = {acm::Connector::Type::Mm292, acm::Connector::Gender::Male, "adapter A"};
        c.header.connectors[1] = {acm::Connector::Type::TypeN50, acm::Connector::Gender::Female, {}};
        // Segment s starts at s + 1 GHz and is 0.5 GHz wide, with an equal share of the points:
        // 300 points in 3 segments give 100 each at 1-1.5, 2-2.5 and 3-3.5 GHz.
        for (std::size_t s = 0; s < segments; ++s) {
            c.header.segments.push_back({1e9 * static_cast<double>(s + 1),
                                         1e9 * static_cast<double>(s + 1) + 5e8,
                                         points / static_cast<std::uint32_t>(segments)});
        }
        // The integer division above drops a remainder, so the data length is summed from the
        // segments instead of taken from points: 100 points in 3 segments would make 3 * 33 = 99
        // values.
        std::uint32_t total = 0;
        for (const auto& s : c.header.segments) {
            total += s.points;
        }
        c.reflections.push_back({0, PortState::Short, std::vector<Complex>(total, Complex(-1.0, 0.01))});
        c.thrus.push_back({0, 1, {}});
        for (const acm::PortDirection d : {acm::PortDirection{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            // The value depends on the receiving port alone, 0.2j for port 0 and 0.1 + 0.2j for
            // port 1, which is enough to notice when receivers are swapped on reading back.
            c.thrus.back().data[d] = std::vector<Complex>(total, Complex(0.1 * d.receivePort, 0.2));
        }
        return c;
    }

    std::unique_ptr<ModuleWrapper> module;
    std::unique_ptr<IAcmDevice::IWatcher> watcher;
    ModuleObserver observer;
};

TEST_F(ModuleTest, EveryOperationThroughTheWrapper)
{
    connect("acm7362");
    {
        // The lock lives in its own block. Held across a later wait(), it could block a callback
        // on the worker thread, and the awaited call behind that callback would never finish.
        const std::lock_guard lock(observer.mutex);
        EXPECT_EQ(observer.states,
                  std::vector<IAcmDevice::ConnectionState>(
                      {IAcmDevice::ConnectionState::Connecting, IAcmDevice::ConnectionState::Connected}));
        EXPECT_EQ(observer.info, "acm7362/1002/4");
    }
    EXPECT_EQ(wait(module->modelName()).value(), "acm7362");
    EXPECT_EQ(wait(module->serialNumber()).value(), 1002);
    EXPECT_EQ(wait(module->revision()).value(), 1);
    EXPECT_EQ(wait(module->portCount()).value(), 4u);
    EXPECT_EQ(wait(module->userCharacterizationCount()).value(), 3u);
    EXPECT_TRUE(wait(module->thermocompensationAvailable()).value());
    EXPECT_TRUE(wait(module->isCheckSupported()).value());
    const auto pairs = wait(module->checkReflectionPairs()).value();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], (acm::PortPair{2, 3}));
    const auto limits = wait(module->characterizationLimits()).value();
    EXPECT_EQ(limits.maxPoints, 1696u); // the model table's limit of "acm7362"
    EXPECT_EQ(limits.maxSegments, 5u);
    EXPECT_NEAR(wait(module->temperature()).value(), 25.0, 0.2);

    // Reflection states only are listed, on every port.
    const auto states = wait(module->supportedPortStates()).value();
    // Thru and Check are missing from these lists although the module accepts them further down
    // through setPortsState.
    ASSERT_EQ(states.size(), 4u);
    for (const auto& [port, list] : states) {
        EXPECT_EQ(list, std::vector<PortState>({PortState::Short, PortState::OpenFirst, PortState::OpenSecond,
                                                PortState::LoadFirst, PortState::LoadSecond}));
    }
    // A port that nobody has switched yet reports None.
    EXPECT_EQ(wait(module->portState(2)).value(), PortState::None);
    ASSERT_TRUE(wait(module->setPortState(PortState::OpenSecond, 2u)));
    EXPECT_EQ(wait(module->portState(2)).value(), PortState::OpenSecond);
    // The same setter also takes a list, putting every listed port into the state on its own; a
    // state that joins ports, such as Thru, goes through setPortsState with a pair.
    ASSERT_TRUE(wait(module->setPortState(PortState::LoadFirst, std::vector<unsigned>{0, 1})));
    EXPECT_EQ(wait(module->portState(1)).value(), PortState::LoadFirst);
    ASSERT_TRUE(wait(module->setPortsState(PortState::Thru, {1, 3})));
    EXPECT_EQ(wait(module->portState(3)).value(), PortState::Thru);
    // No port is named here, yet port 0 reports Check afterwards.
    ASSERT_TRUE(wait(module->setPortsState(PortState::Check, {})));
    EXPECT_EQ(wait(module->portState(0)).value(), PortState::Check);

    // Refusals.
    EXPECT_EQ(wait(module->portState(4)).error(), Code::InvalidPort);
    EXPECT_EQ(wait(module->setPortState(PortState::Short, 7u)).error(), Code::InvalidPort);
    EXPECT_EQ(wait(module->setPortsState(static_cast<PortState>(9), {0})).error(), Code::UnsupportedState);
    // Thru itself is known to the module; it is the single port that makes the request a wrong
    // combination, hence a different code from the line before.
    EXPECT_EQ(wait(module->setPortsState(PortState::Thru, {1})).error(), Code::UnsupportedCombination);
    EXPECT_EQ(wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {5}, 0)).error(),
              Code::InvalidPort);
    EXPECT_EQ(wait(module->characterizationData(0)).error(), Code::EmptySlot);
    EXPECT_EQ(wait(module->standard(1, PortState::Short, {0}, 0)).error(), Code::EmptySlot);

    // Factory characterization and its standards.
    const auto factory = wait(module->characterizationData(IAcmDevice::kFactoryCharacterization)).value();
    // The record has 1002 points: 801 belong to the 1-9 GHz segment checked below, which leaves
    // 201 for the segment before it.
    EXPECT_EQ(factory.points, 1002u);
    EXPECT_EQ(factory.minFrequency, 100e3);
    EXPECT_EQ(factory.maxFrequency, 9e9);
    EXPECT_EQ(factory.temperature, 25.0);
    EXPECT_EQ(factory.location, "Factory");
    ASSERT_EQ(factory.connectors.size(), 4u);
    EXPECT_EQ(factory.connectors[3].type, "3.5 mm");
    EXPECT_EQ(factory.connectors[3].gender, acm::Connector::Gender::Female);
    ASSERT_EQ(factory.segments.size(), 2u);
    EXPECT_EQ(factory.segments[1], (acm::Segment{1e9, 9e9, 801}));
    const auto openStandard =
        wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::OpenFirst, {3}, 0)).value();
    ASSERT_EQ(openStandard.data.size(), 1u);
    ASSERT_EQ(openStandard.data[0].size(), 1002u);
    // Index 500 lies in the second segment, 500 - 201 = 299 steps of 10 MHz above 1 GHz, so the
    // expected value is computed at 3.99 GHz.
    EXPECT_EQ(openStandard.data[0][500],
              sim::SimAcmModule::nominalReflection(3, PortState::OpenFirst, 1e9 + 8e9 * 299 / 800));
    const auto thru =
        wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Thru, {3, 1}, 0)).value();
    ASSERT_EQ(thru.data.size(), 4u);
    // The nominal line is described from the lower port to the higher, while the thru was asked
    // for as (3, 1). The last element belongs to the last frequency, 9 GHz.
    const auto line = sim::SimAcmModule::nominalThru(1, 3, 9e9);
    EXPECT_LT(std::abs(thru.data[1].back() - line[2]), 1e-12); // S21 of (3, 1) is S12 of the line from 1
    const auto check =
        wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Check, {2, 3}, 1)).value();
    EXPECT_EQ(check.data[0].front(), sim::SimAcmModule::nominalCheck(2, 3, 100e3)[0]);

    // Thermocompensation failure switch; injected failures.
    demo().module().setThermocompensationFailure(true);
    EXPECT_EQ(wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {0}, 1)).error(),
              Code::ThermocompensationUnavailable);
    EXPECT_TRUE(wait(module->standard(IAcmDevice::kFactoryCharacterization, PortState::Short, {0}, 0)));
    // The injected failure is used up by one call: the first reading fails and the next one
    // succeeds again.
    demo().failNext("temperature", Code::ReadFailed);
    EXPECT_EQ(wait(module->temperature()).error(), Code::ReadFailed);
    EXPECT_TRUE(wait(module->temperature()));

    // Erasing; disconnecting.
    EXPECT_EQ(wait(module->eraseCharacterization(IAcmDevice::kFactoryCharacterization)).error(),
              Code::UnsupportedCombination);
    // Slot 2 was never written in this test. Erasing it still succeeds and is still announced,
    // which the check of observer.changed at the end relies on.
    EXPECT_TRUE(wait(module->eraseCharacterization(2)));
    wait(module->disconnect());
    // After disconnecting, the module is Available and not gone. The port count can still be read,
    // while the data and the temperature need a connection.
    EXPECT_EQ(wait(module->connectionState()), IAcmDevice::ConnectionState::Available);
    EXPECT_EQ(wait(module->portCount()).value(), 4u);
    EXPECT_EQ(wait(module->characterizationData(IAcmDevice::kFactoryCharacterization)).error(),
              Code::NotConnected);
    const auto error = wait(module->temperature()).error();
    EXPECT_EQ(error.code.category().name(), std::string("acm device"));
    EXPECT_EQ(error.message(), "The module is not connected.");

    // Notifications arrive on the module's worker thread.
    const auto worker = wait(module->call([](IAcmDevice&) { return std::this_thread::get_id(); }));
    const std::lock_guard lock(observer.mutex);
    EXPECT_EQ(observer.threads, std::vector<std::thread::id>(observer.threads.size(), worker));
    EXPECT_EQ(observer.changed, std::vector<std::uint32_t>({2}));
}

TEST_F(ModuleTest, WrittenCharacterizationReadsBackFieldByField)
{
    connect("acm4815");
    // Set after connect(), which puts the factor back to zero. The write now takes some simulated
    // time instead of none.
    bench().setSpeedFactor(0.05);
    const acm::Characterization record = userRecord(300, 3);
    ASSERT_TRUE(wait(module->writeCharacterization(1, record)));
    {
        const std::lock_guard lock(observer.mutex);
        // A complete write reports 16 steps, and the last of them carries the full count and the
        // slot. The change of the characterization is announced once, not per step.
        ASSERT_EQ(observer.progressSteps.size(), 16u);
        EXPECT_EQ(observer.progressSteps.back().written, 16u);
        EXPECT_EQ(observer.progressSteps.back().slot, 1u);
        EXPECT_EQ(observer.changed, std::vector<std::uint32_t>({1}));
    }
    const auto data = wait(module->characterizationData(1)).value();
    EXPECT_EQ(data.dateTime, 1234567);
    EXPECT_EQ(data.temperature, 23.5);
    EXPECT_EQ(data.analyzer, "hb6382 00000001");
    EXPECT_EQ(data.location, "Bench 2");
    EXPECT_EQ(data.operatorName, "R. Ames");
    EXPECT_EQ(data.points, 300u);
    EXPECT_EQ(data.minFrequency, 1e9);
    // The upper end comes from the last segment: the third one starts at 3 GHz and is 0.5 GHz
    // wide.
    EXPECT_EQ(data.maxFrequency, 3.5e9);
    ASSERT_EQ(data.connectors.size(), 2u);
    EXPECT_EQ(data.connectors[0],
              (acm::ConnectorRecord{0, "2.92 mm", acm::Connector::Gender::Male, "adapter A"}));
    EXPECT_EQ(data.connectors[1].type, "Type-N 50 \u03a9");
    EXPECT_EQ(data.segments, record.header.segments);
    // The thru was stored for ports 0 and 1 and is asked for as (1, 0), so the parameters come
    // back with the ports exchanged: the first one is the stored {1, 1} entry and the second the
    // stored {0, 1} entry.
    const auto thru = wait(module->standard(1, PortState::Thru, {1, 0}, 0)).value();
    EXPECT_EQ(thru.data[0], record.thrus[0].data.at({1, 1}));
    EXPECT_EQ(thru.data[1], record.thrus[0].data.at({0, 1}));
    EXPECT_EQ(wait(module->standard(1, PortState::Short, {0}, 0)).value().data[0],
              record.reflections[0].data);
    // The slot is filled but holds no first open, so the answer is ReadFailed and not EmptySlot.
    EXPECT_EQ(wait(module->standard(1, PortState::OpenFirst, {0}, 0)).error(), Code::ReadFailed);

    // A record kept behind the module's checks reports the point count of its data blocks.
    acm::Characterization shortBlocks = record;
    // Only the reflection block is cut to 120 values. The thru blocks still have 300, and so do
    // the segments in the header, which are reported unchanged.
    shortBlocks.reflections[0].data.resize(120);
    demo().module().store(2, shortBlocks);
    const auto reported = wait(module->characterizationData(2)).value();
    EXPECT_EQ(reported.points, 120u);
    EXPECT_EQ(reported.segments, record.header.segments);
}

// Each case breaks one rule, so the error code can be traced to it. A refused write must leave no
// data in slot 0, no change to the factory record and no progress steps.
TEST_F(ModuleTest, RefusedWritesStoreNothing)
{
    connect("acm4815");
    struct Case
    {
        const char* name;
        std::uint32_t slot;
        acm::Characterization record;
        Code code;
    };
    auto mismatched = userRecord(100);
    // One value is removed, so 99 values stand against the 100 points the segment promises.
    mismatched.reflections[0].data.pop_back();
    auto badPort = userRecord(100);
    // The module has ports 0 and 1, so 2 is the first one out of range.
    badPort.reflections[0].port = 2;
    // The records stay inside the limits they do not test: 600 points in 6 segments are well below
    // the point limit, so only the number of segments can cause that refusal.
    const std::vector<Case> cases = {
        {"one point more than the model holds", 0, userRecord(2076), Code::InvalidPointCount},
        {"too many segments", 0, userRecord(600, 6), Code::UnsupportedCombination},
        {"data not matching the segments", 0, mismatched, Code::InvalidPointCount},
        {"port the module lacks", 0, badPort, Code::InvalidPort},
        {"factory slot", IAcmDevice::kFactoryCharacterization, userRecord(100), Code::UnsupportedCombination},
        {"slot beyond the user slots", 3, userRecord(100), Code::UnsupportedCombination},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait(module->writeCharacterization(c.slot, c.record)).error(), c.code);
        // Slot 0 is the target of the first four cases; after the last two it shows that a refused
        // slot number did not land there either.
        EXPECT_EQ(wait(module->characterizationData(0)).error(), Code::EmptySlot);
    }
    EXPECT_EQ(wait(module->characterizationData(IAcmDevice::kFactoryCharacterization)).value().points, 1002u);
    // "acm4815" holds 2075 points in up to five segments, as its model table entry says.
    EXPECT_EQ(wait(module->characterizationLimits()).value().maxPoints, 2075u);
    // The largest accepted record has 2075 points in 5 segments, 415 in each without a remainder,
    // so both limits are reached at once.
    EXPECT_TRUE(wait(module->writeCharacterization(0, userRecord(2075, 5))));
    const std::lock_guard lock(observer.mutex);
    // One complete write gives 16 steps. The same total after six refusals and one success means
    // the refused writes reported no progress.
    EXPECT_EQ(observer.progressSteps.size(), 16u);
}

TEST_F(ModuleTest, UnplugDuringAWriteKeepsTheSlot)
{
    connect("acm4815");
    // This first record of 50 points is written with no delay. It is what the slot must still hold
    // at the end, and its size tells it apart from the 80 points of the interrupted one.
    ASSERT_TRUE(wait(module->writeCharacterization(0, userRecord(50))));
    bench().setSpeedFactor(1.0);
    auto writing = module->writeCharacterization(0, userRecord(80));
    // The temperature request waits behind the running write on the same worker, so it shows what
    // the unplug does to queued work.
    auto queued = module->temperature();
    ASSERT_TRUE(waitFor([&] {
        const std::lock_guard lock(observer.mutex);
        // The first write left 16 steps, so more than 18 means that at least three steps of the
        // second one are through and the unplug hits it midway.
        return observer.progressSteps.size() > 18;
    }));
    demo().simulateUnplug();
    EXPECT_EQ(wait(writing).error(), Code::NotConnected);
    EXPECT_EQ(wait(queued).error(), Code::NotConnected);
    // An unplugged module is Unavailable, unlike one that was disconnected and stays Available.
    EXPECT_EQ(wait(module->connectionState()), IAcmDevice::ConnectionState::Unavailable);
    // Plugging in does not connect by itself here; the test connects again before it reads the
    // slot.
    demo().simulatePlug();
    bench().setSpeedFactor(0.0);
    wait(module->connect());
    // The old 50 points are still there, so a write replaces the slot only when it runs to its
    // end.
    EXPECT_EQ(wait(module->characterizationData(0)).value().points, 50u);
}

TEST_F(ModuleTest, TemperatureIsReportedEverySecond)
{
    connect("acm4815");
    // The test never asks for a temperature, so a recorded value can only come from the watcher.
    // The limit of 3000 ms leaves room for more than one period.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::lock_guard lock(observer.mutex);
            return observer.temperatures.size() >= 1;
        },
        3000));
    const std::lock_guard lock(observer.mutex);
    EXPECT_NEAR(observer.temperatures.front(), 25.0, 0.2);
}

// The module's watchers are told, through the wrapper, of every change of its cables on the bench
// (attached, cabled to other ports, taken off), each with the ports it tells then; not of a change of
// another module's cables, nor of taking off a module that is on no port.
TEST_F(ModuleTest, CablingChangesAreTold)
{
    connect("acm4815");
    // The lock is taken for each single reading, so the worker can deliver a notification between
    // two polls.
    const auto changes = [&] {
        const std::lock_guard lock(observer.mutex);
        return observer.cablingChanges;
    };
    struct Case
    {
        const char* name;
        std::string model;
        int serial;
        std::vector<int> mapping; // empty: taken off
        int told;                 // changes told to the first module's watcher so far
        std::vector<int> ports;   // what the first module tells then
    };
    // The rows build on each other and told is a running total, so they must keep their order. In
    // a mapping the index is the module's port and the value the analyzer's port, with -1 for a
    // port that is not cabled.
    const Case cases[] = {
        {"attached", "acm4815", 1001, {0, 1}, 1, {0, 1}},
        {"cabled to other ports", "acm4815", 1001, {1, -1}, 2, {1, -1}},
        {"another module attached", "acm7362", 1002, {0, 1, -1, -1}, 2, {1, -1}},
        {"another module taken off", "acm7362", 1002, {}, 2, {1, -1}},
        {"taken off", "acm4815", 1001, {}, 3, {-1, -1}},
        {"taken off when on no port", "acm4815", 1001, {}, 3, {-1, -1}},
        {"attached again", "acm4815", 1001, {0, 1}, 4, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mapping.empty())
            accessories().detachModule(c.model, c.serial);
        else
            ASSERT_TRUE(accessories().attachModule(c.model, c.serial, c.mapping));
        // A row that expects no notification passes at once, as the total is already reached. A
        // stray one that came later would make the total of a following row too high.
        EXPECT_TRUE(waitFor([&] { return changes() == c.told; }, 3000)) << changes();
        // Read straight from the device, so the ports are known without a further queued call.
        EXPECT_EQ(demo().terminatedPorts(), c.ports);
    }
    accessories().detachModule("acm4815", 1001);
    // One more counted change closes the sequence: a notification too many from an earlier row
    // would take the total past 5.
    EXPECT_TRUE(waitFor([&] { return changes() == 5; }, 3000)) << changes();
}

// --- Calibrations with the module's standards -----------------------------------------------

class Points : public dud::vna::IFrequencyPoints
{
public:
    explicit Points(std::vector<double> f) : m_f(std::move(f)) {}
    int size() const override { return static_cast<int>(m_f.size()); }
    double at(int i) const override { return m_f[static_cast<std::size_t>(i)]; }

private:
    std::vector<double> m_f;
};

// Gives 50 ohms for whatever index is asked, so the calibration works with one real reference
// impedance throughout.
class Impedance : public dud::calibration::IImpedanceProvider
{
public:
    double impedance(int) const override { return 50.0; }
};

// Holds the four S-parameters of a two-port by receiver and source port. The spans point into this
// object's own vectors, so they are valid only while it lives.
class Lists : public dud::vna::IDataProvider
{
public:
    explicit Lists(int points) : m_lists(4, std::vector<Complex>(static_cast<std::size_t>(points))) {}
    int portsCount() const override { return 2; }
    std::span<Complex> operator()(int r, int c) override
    {
        // Rows follow each other: receiver 1 with source 0 is list 1 * 2 + 0 = 2.
        return m_lists[static_cast<std::size_t>(r * 2 + c)];
    }
    std::span<const Complex> operator()(int r, int c) const override
    {
        return m_lists[static_cast<std::size_t>(r * 2 + c)];
    }

private:
    std::vector<std::vector<Complex>> m_lists;
};

// Calibrates the analyzer once with the module and once, if wanted, with ideal standards, and
// measures a device under test with the result. The frequencies are points of the factory record,
// so no result hangs on interpolation between them.
class ModuleCalibration : public ModuleTest
{
protected:
    // Every step-th point of the factory record's 1-9 GHz segment.
    void prepare(int step)
    {
        open();
        connect("acm4815");
        // The 1-9 GHz segment begins at index 201 of the record. With a step of 40 the indices are
        // 201, 241 and so on to 1001, 21 points, and index 241 stands for 1.4 GHz. Both lists grow
        // in parallel, so a test calls this once.
        for (std::size_t i = 201; i < 1002; i += static_cast<std::size_t>(step)) {
            frequencies.push_back(1e9 + 8e9 * static_cast<double>(i - 201) / 800.0);
            indices.push_back(i);
        }
        setFrequencies(frequencies);
    }

    std::vector<Complex> factory(PortState state, std::vector<std::uint32_t> ports, int parameter = 0)
    {
        const auto s =
            wait(module->standard(IAcmDevice::kFactoryCharacterization, state, std::move(ports), 0));
        EXPECT_TRUE(s.has_value());
        // For a thru, parameter picks S11, S21, S12 or S22 in the order 0 to 3; a reflection has
        // index 0 alone. If the request failed, value() throws after the failed expectation.
        return s.value().data[static_cast<std::size_t>(parameter)];
    }

    std::vector<double> segmentFrequencies() const
    {
        std::vector<double> f;
        for (int i = 0; i < 801; ++i) {
            f.push_back(1e9 + 8e9 * i / 800.0);
        }
        return f;
    }
    // Drops the first 201 of the 1002 factory values, so the remaining 801 line up with
    // segmentFrequencies().
    template <class V> V segment(const V& all) const { return V(all.begin() + 201, all.end()); }

    // SOLT with the module's factory data as data-based standards (or, mechanical, with the
    // bench's ideal standards); then the DUT corrected.
    Lists calibrateAndMeasureDut(bool mechanical = false)
    {
        using dud::calibration::ClassType;
        const int n = static_cast<int>(frequencies.size());
        dud::calibration::CalibrationDataPool pool;
        pool.setFrequencies(std::make_shared<Points>(frequencies));
        pool.setImpedanceProvider(std::make_unique<Impedance>());
        const std::vector<double> grid = segmentFrequencies();
        // Each pass puts the same kind of standard on both ports, sweeps from both sources once
        // and takes each port's own reflection from it.
        for (const auto& [state, type] :
             {std::pair{PortState::Short, ClassType::Short}, std::pair{PortState::OpenFirst, ClassType::Open},
              std::pair{PortState::LoadFirst, ClassType::Load}}) {
            if (mechanical) {
                for (int port = 0; port < 2; ++port) {
                    if (type == ClassType::Short) {
                        bench().connectShort(port);
                    } else if (type == ClassType::Open) {
                        bench().connectOpen(port);
                    } else {
                        bench().connectLoad(port);
                    }
                }
            } else {
                EXPECT_TRUE(wait(module->setPortsState(state, {0, 1})));
            }
            const auto sweeps = sweep({0, 1});
            // The ideal reflection is -1 for the short, 1 for the open and 0 for the load, at
            // every frequency of the grid.
            const Complex ideal = type == ClassType::Short ? -1.0 : type == ClassType::Open ? 1.0 : 0.0;
            for (int port = 0; port < 2; ++port) {
                // The pool is given plain pointers, so the definitions are kept in a member of the
                // fixture and outlive it. Growing the vector moves the owners, not the standards
                // they point to.
                definitions.push_back(std::make_unique<dud::vna::cstd::OnePortDatabased>(
                    grid, mechanical ? std::vector<Complex>(grid.size(), ideal)
                                     : segment(factory(state, {static_cast<std::uint32_t>(port)}))));
                QList<Complex> values;
                for (int i = 0; i < n; ++i) {
                    values.push_back(raw(sweeps, port, port, i, frequencies[static_cast<std::size_t>(i)]));
                }
                pool.setOnePortStandard(
                    port, type, static_cast<dud::vna::cstd::OnePortDatabased*>(definitions.back().get()),
                    dud::utils::Segment(0, n), std::move(values));
            }
        }
        if (mechanical) {
            bench().connectThru(0, 1);
        } else {
            EXPECT_TRUE(wait(module->setPortsState(PortState::Thru, {0, 1})));
        }
        const auto sweeps = sweep({0, 1});
        std::vector<std::vector<Complex>> thruData;
        for (int k = 0; k < 4; ++k) {
            // An ideal thru passes everything and reflects nothing: S21 and S12, at positions 1
            // and 2, are 1 while S11 and S22 are 0.
            thruData.push_back(mechanical ? std::vector<Complex>(grid.size(), k == 1 || k == 2 ? 1.0 : 0.0)
                                          : segment(factory(PortState::Thru, {0, 1}, k)));
        }
        thru = std::make_unique<dud::vna::cstd::TwoPortDatabased>(grid, thruData);
        // The thru is read in all four combinations, with r as the receiver and c as the source,
        // because the full two-port solution needs both directions.
        dud::calibration::ReadingGrid s{2, 2};
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < n; ++i) {
                    s(r, c).push_back(raw(sweeps, r, c, i, frequencies[static_cast<std::size_t>(i)]));
                }
            }
        }
        pool.setTwoPortStandard(0, 1, thru.get(), dud::utils::Segment(0, n), std::move(s));
        auto terms = dud::calibration::calculateFullTwoPort(0, 1, pool);
        EXPECT_TRUE(terms.has_value());

        // The module (or the last standard) leaves; the DUT is measured and corrected.
        accessories().detachModule("acm4815", 1001);
        bench().connectDutEverywhere();
        const auto dut = sweep({0, 1});
        Lists measured(n), corrected(n);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < n; ++i) {
                    measured(r, c)[static_cast<std::size_t>(i)] =
                        raw(dut, r, c, i, frequencies[static_cast<std::size_t>(i)]);
                }
            }
        }
        dud::vna::FullTwoPortCorrection correction;
        // The correction gets a pointer to the terms in this function, which stay in place until
        // it has been applied.
        correction.setTerms(&*terms);
        EXPECT_TRUE(correction.apply(0, 1, measured, &corrected));
        return corrected;
    }

    std::vector<double> frequencies;
    std::vector<std::size_t> indices;
    std::vector<std::unique_ptr<dud::vna::cstd::IOnePortDefinition>> definitions;
    std::unique_ptr<dud::vna::cstd::TwoPortDatabased> thru;
};

// Checks the simulation itself before the calibrations build on it: what the receivers read must
// be the factory data seen through the error terms.
TEST_F(ModuleCalibration, RawDataAreTheErrorBoxesAppliedToTheFactoryData)
{
    prepare(40);
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {0, 1}));
    const sim::SignalModel model = bench().signalModel(2);
    for (const PortState state : {PortState::Short, PortState::OpenFirst, PortState::OpenSecond,
                                  PortState::LoadFirst, PortState::LoadSecond}) {
        SCOPED_TRACE(static_cast<int>(state));
        ASSERT_TRUE(wait(module->setPortsState(state, {0, 1})));
        const auto sweeps = sweep({0, 1});
        for (std::uint32_t port = 0; port < 2; ++port) {
            const auto data = factory(state, {port});
            for (std::size_t i = 0; i < frequencies.size(); ++i) {
                const double f = frequencies[i];
                const auto t = model.twelveTerms(static_cast<int>(port), static_cast<int>(port), f);
                const Complex gamma = data[indices[i]];
                // The one-port error model. With directivity 0.1, tracking 0.9, source match 0.2
                // and a short of -1, the reading is 0.1 - 0.9 / 1.2 = -0.65.
                const Complex expected =
                    t.directivity + t.reflectionTracking * gamma / (1.0 - t.sourceMatch * gamma);
                EXPECT_LT(std::abs(raw(sweeps, static_cast<int>(port), static_cast<int>(port),
                                       static_cast<int>(i), f) -
                                   expected),
                          1e-9);
            }
        }
    }
    // The thru: the twelve-term model of a two-port.
    ASSERT_TRUE(wait(module->setPortsState(PortState::Thru, {0, 1})));
    // Only the forward direction is compared, so a sweep from port 0 is enough; receiver 1 then
    // gives the transmission.
    const auto sweeps = sweep({0});
    const auto s21 = factory(PortState::Thru, {0, 1}, 1);
    const auto s11 = factory(PortState::Thru, {0, 1}, 0);
    const auto s12 = factory(PortState::Thru, {0, 1}, 2);
    const auto s22 = factory(PortState::Thru, {0, 1}, 3);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const double f = frequencies[i];
        const auto t = model.twelveTerms(1, 0, f);
        const std::size_t k = indices[i];
        // The determinant brings in the path between both mismatches. For a matched, lossless thru
        // it is -1, and with source match 0.2 and load match 0.1 the denominator becomes 1 - 0.02
        // = 0.98.
        const Complex det = s11[k] * s22[k] - s21[k] * s12[k];
        const Complex expected =
            t.transmissionTracking * s21[k] /
            (1.0 - t.sourceMatch * s11[k] - t.loadMatch * s22[k] + t.sourceMatch * t.loadMatch * det);
        EXPECT_LT(std::abs(raw(sweeps, 1, 0, static_cast<int>(i), f) - expected), 1e-9);
    }
}

// Returns the largest distance between corrected and true S-parameters over all frequencies and
// all four parameters, as a linear magnitude and not in decibels.
double worstError(const Lists& corrected, const sim::SignalModel& model, const std::vector<double>& f)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const sim::SMatrix dut = model.deviceUnderTest(f[i]);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                worst = std::max(worst, std::abs(corrected(r, c)[i] - dut(r, c)));
            }
        }
    }
    return worst;
}

// With the noise off and standards that behave exactly as their factory data say, the corrected
// device must match the simulation's truth down to rounding.
TEST_F(ModuleCalibration, SoltFromTheFactoryDataGivesTheDut)
{
    prepare(20);
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {0, 1}));
    const Lists corrected = calibrateAndMeasureDut();
    EXPECT_LT(worstError(corrected, bench().signalModel(2), frequencies), 1e-9);
}

TEST_F(ModuleCalibration, SoltFromTheModuleEqualsOneWithIdealMechanicalStandards)
{
    prepare(40);
    // The mechanical run comes first, while the module is not yet on the ports, so its standards
    // are the only thing the analyzer sees.
    const Lists mechanical = calibrateAndMeasureDut(true);
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {0, 1}));
    const Lists automatic = calibrateAndMeasureDut();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < frequencies.size(); ++i) {
                // The two results are compared with each other and not with the truth: the
                // module's standards are far from ideal, but their data account for it.
                EXPECT_LT(std::abs(automatic(r, c)[i] - mechanical(r, c)[i]), 1e-9);
            }
        }
    }
}

TEST_F(ModuleCalibration, SoltWithNoiseStaysWithinTraceNoise)
{
    prepare(20);
    // Switched on after prepare(), because open() turns the noise off.
    bench().setNoiseEnabled(true);
    bench().setDut(sim::DutKind::Line);
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {0, 1}));
    const Lists corrected = calibrateAndMeasureDut();
    const sim::SignalModel model = bench().signalModel(2);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const sim::SMatrix dut = model.deviceUnderTest(frequencies[i]);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                if (std::abs(dut(r, c)) < 0.05) {
                    continue; // near a null of the line's reflection the ratio says nothing
                }
                const Complex ratio = corrected(r, c)[i] / dut(r, c);
                // The limits are 0.02 dB and 0.2 degrees. A ratio of 1.002 is about 0.017 dB and
                // passes, while 1.0024 is about 0.021 dB and fails.
                EXPECT_LT(std::abs(20.0 * std::log10(std::abs(ratio))), 0.02);
                EXPECT_LT(std::abs(std::arg(ratio)) * 180.0 / std::numbers::pi, 0.2);
            }
        }
    }
}

TEST_F(ModuleCalibration, AnAgedModuleMissesByAboutItsAgeing)
{
    prepare(20);
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {0, 1}));
    // The ageing changes how the standards behave while the calibration still uses the factory
    // data, so the mismatch ends up in the error terms and from there in the corrected result.
    accessories().module("acm4815", 1001)->setAged(true);
    const double worst = worstError(calibrateAndMeasureDut(), bench().signalModel(2), frequencies);
    // The lower bound shows that the ageing matters at all, far above the 1e-9 of an unaged
    // module; the upper one keeps it a small deviation.
    EXPECT_GT(worst, 1e-3);
    EXPECT_LT(worst, 0.1);
}

TEST_F(ModuleTest, ASwitchedStateActsFromTheNextPoint)
{
    open();
    connect("acm4815");
    // The cables are crossed, so analyzer port 0 sees module port 1. That is why port 1 is used
    // both for the expected reflection and for switching.
    ASSERT_TRUE(accessories().attachModule("acm4815", 1001, {1, 0}));
    // Three points at one frequency leave the switched state as the only thing that can change
    // between them.
    setFrequencies({2e9, 2e9, 2e9});
    const sim::SignalModel model = bench().signalModel(2);
    const auto t = model.twelveTerms(0, 0, 2e9);
    const auto expected = [&](PortState state) {
        const Complex gamma = sim::SimAcmModule::nominalReflection(1, state, 2e9);
        return t.directivity + t.reflectionTracking * gamma / (1.0 - t.sourceMatch * gamma);
    };
    std::vector<Complex> seen;
    plan->setSourcePorts({0});
    plan->setStepByStepPorts({0});
    ScanRecorder recorder(*vna->scanner());
    vna->scanner()->start();
    for (const PortState state : {PortState::Short, PortState::OpenFirst, PortState::LoadSecond}) {
        // One value is stored per chunk, so more chunks than values means that the next point has
        // been measured.
        ASSERT_TRUE(waitFor([&] { return recorder.chunks.size() > seen.size(); }));
        const auto& chunk = recorder.chunks.back();
        // The same ratio as raw(), taken from a single chunk because the sweep is not finished
        // yet.
        seen.push_back((chunk.response.T(0)[0] / model.errorBox(0, 2e9).testGain) /
                       (chunk.response.R(0)[0] / model.errorBox(0, 2e9).referenceGain));
        // Switched while the point is held: the next point sees it.
        ASSERT_TRUE(wait(module->setPortState(state, 1u)));
        vna->scanner()->proceedToNextPoint();
    }
    ASSERT_TRUE(waitFor([&] { return recorder.done(); }));
    // Each state is set after its pass has read the point, so the results trail the loop by one:
    // the first value is the idle load, then Short, then OpenFirst. LoadSecond is set after the
    // last reading and is never seen.
    EXPECT_LT(std::abs(seen[0] - expected(PortState::LoadFirst)), 1e-9); // idle: a load
    EXPECT_LT(std::abs(seen[1] - expected(PortState::Short)), 1e-9);
    EXPECT_LT(std::abs(seen[2] - expected(PortState::OpenFirst)), 1e-9);
}

TEST_F(ModuleTest, APermutedModulePortActsAtExactlyItsAnalyzerPort)
{
    open("hb3725");
    ASSERT_EQ(ports(), 4);
    // Noise is on so that the untouched ports show realistic small changes, and it has to follow
    // open(), which turns it off.
    bench().setNoiseEnabled(true);
    connect("acm7362");
    // Module port 0 goes to analyzer port 2, port 1 to 0, port 2 to 3 and port 3 to 1. No module
    // port meets the analyzer port of the same number, so a mix-up of the two numberings cannot
    // pass unnoticed.
    ASSERT_TRUE(accessories().attachModule("acm7362", 1002, {2, 0, 3, 1}));
    setFrequencies(linear(1e9, 6e9, 11));
    const auto reflections = [&] {
        const auto sweeps = sweep({0, 1, 2, 3});
        std::vector<std::vector<double>> m(4);
        for (int port = 0; port < 4; ++port) {
            for (int i = 0; i < 11; ++i) {
                // The frequency must repeat the grid set above: 1 GHz plus i steps of 0.5 GHz,
                // ending at 6 GHz for i = 10.
                m[static_cast<std::size_t>(port)].push_back(
                    std::abs(raw(sweeps, port, port, i, 1e9 + 5e8 * i)));
            }
        }
        return m;
    };
    // Only module port 0 is switched between the two measurements; the other three ports keep
    // their state, so they should differ by no more than noise.
    ASSERT_TRUE(wait(module->setPortState(PortState::Short, 0u)));
    const auto shorted = reflections();
    ASSERT_TRUE(wait(module->setPortState(PortState::LoadFirst, 0u)));
    const auto loaded = reflections();
    for (int port = 0; port < 4; ++port) {
        for (int i = 0; i < 11; ++i) {
            const double change =
                std::abs(shorted[static_cast<std::size_t>(port)][static_cast<std::size_t>(i)] -
                         loaded[static_cast<std::size_t>(port)][static_cast<std::size_t>(i)]);
            // Analyzer port 2 carries module port 0, so only there must the magnitude move between
            // short and load, by more than 0.01. The other ports have to stay within 0.001.
            if (port == 2) {
                EXPECT_GT(change, 0.01);
            } else {
                EXPECT_LT(change, 1e-3);
            }
        }
    }
}

} // namespace
