// The amplifier-unit device object end to end on the simulated bus: probing, connecting with the preset,
// gains, filters, external power and temperatures through the call queue, the settle wait after every
// switch, failures and disconnecting.
#include "accessory_fixture.h"

#include <sdk/accessorycreators.h>
#include <sdk/lnadevice.h>
#include <sdk/usbvendors.h>

#include "asio_worker.h"

#include <chrono>
#include <thread>

namespace sdk::testing {
namespace {

using LnaState = ILna::State;
using Clock = std::chrono::steady_clock;

// Lower bound on the time between a switch request reaching the unit and its answer or the next
// request. The tests compare with EXPECT_GE and set no upper bound, so a slow host does not fail
// them.
constexpr auto kSettle = std::chrono::milliseconds(20);

// Runs the creator's probe directly on the bus, without a device manager. The cases separate its
// two criteria: a wrong product number ends the probe before anything is sent, a wrong model id is
// found only after asking the unit.
TEST(LnaProbe, ModelProductsAndOtherDevices)
{
    struct Case
    {
        const char* label;
        std::uint16_t product;
        std::uint16_t modelId;
        bool recognised;
        // Whether the unit sees a control request during the probe.
        bool asked;
    };
    const std::vector<Case> cases{
        {"product 0x0054, model 18", 0x0054, 18, true, true},
        {"product 0x0069, model 18", 0x0069, 18, true, true},
        {"model id 20", 0x0054, 20, false, true},
        {"a module's product", 0x000C, 18, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh bus for each case, so devices.at(0) is this case's unit and its log holds no
        // requests of an earlier case.
        SimUsbBus bus;
        dud::test::Worker worker;
        SimLnaUnit::Config config = SimLnaUnit::defaultConfig();
        config.productId = c.product;
        config.modelId = c.modelId;
        auto unit = std::make_shared<SimLnaUnit>(config);
        bus.plug(unit);
        bus.sync();
        auto service = std::make_unique<SimUsbService>(worker.context, bus);
        auto devices = worker.call([&] { return service->getDevices(); });
        const auto device = worker.run(LnaDeviceCreator::instance().create(devices.at(0)));
        EXPECT_EQ(bool(device), c.recognised);
        if (device) {
            EXPECT_EQ(device->info()->kind, DeviceInfo::Lna);
            EXPECT_EQ(device->info()->version, 1);
            EXPECT_EQ(device->info()->model, Model("amp38pvh"));
            EXPECT_EQ(device->info()->serialNumber, 12345u);
            EXPECT_EQ(device->info()->hardwareRevision, 0);
        }
        // The unit with product 0x000C carries the accepted model id 18, so an empty log there
        // shows that the product number alone turned it away.
        EXPECT_EQ(!unit->log(SimUsbLogEntry::Kind::Control).empty(), c.asked);
        // Ends the service while the device objects declared after it still exist; plain scope
        // exit would destroy those first.
        service.reset();
    }
}

// Runs a manager for the whole test and offers helpers that build on each other: plugUnit makes
// the unit listed, open brings the amplifier object to Attached, openAndConnect to Connected. The
// unit has to be plugged before open, which waits for the attach.
class LnaRoad : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        manager = startManager();
    }
    void TearDown() override
    {
        // The amplifier object goes before the manager that created it, and both before the base
        // fixture is taken down.
        lna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }
    // The assertions in this and the other helpers leave just the helper on failure; the calling
    // test runs on, so look at the first failure reported.
    void plugUnit(SimLnaUnit::Config config = SimLnaUnit::defaultConfig())
    {
        unit = std::make_shared<SimLnaUnit>(config);
        bus.plug(unit);
        ASSERT_TRUE(listed(*manager, 1));
    }
    void open()
    {
        // Both numbers after the model are zero, and the unit with serial number 12345 still
        // attaches to this id.
        lna = manager->createLna({Model("amp38pvh"), 0, 0});
        ASSERT_TRUE(lna);
        ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
    }
    void openAndConnect()
    {
        open();
        ASSERT_EQ(completionOf([&](auto cb) { lna->connect(cb); }), std::error_code{});
        // Read without waiting: the state must already be Connected when the connect callback is
        // answered.
        ASSERT_EQ(lna->state(), LnaState::Connected);
    }
    // The requests of one code the unit received, with their times.
    std::vector<SimUsbLogEntry> requests(std::uint8_t request) const
    {
        // Returns copies of the log entries in log order, so tests can compare the times of
        // different requests.
        std::vector<SimUsbLogEntry> out;
        for (const auto& e : unit->log(SimUsbLogEntry::Kind::Control))
            if (e.request == request)
                out.push_back(e);
        return out;
    }
    std::error_code switchGain(int gain)
    {
        return completionOf([&](auto cb) { lna->switchGain(gain, cb); });
    }

    std::unique_ptr<DeviceManager> manager;
    std::shared_ptr<SimLnaUnit> unit;
    std::unique_ptr<ILna> lna;
};

// The amplifier object and its observer exist before the unit is plugged, so the recorder sees the
// attach as well as both steps of the connect.
TEST_F(LnaRoad, ConnectingAppliesThePresetAndWaitsBeforeTheCallback)
{
    EventLog log;
    LnaRecorder recorder(log);
    lna = manager->createLna({Model("amp38pvh"), 0, 0});
    ASSERT_TRUE(lna);
    lna->addObserver(&recorder);
    EXPECT_TRUE(log.events().empty()); // nothing is sent to a new observer
    EXPECT_FALSE(lna->properties());
    plugUnit();
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
    EXPECT_EQ(lna->deviceId().serialNumber, 12345u);

    Clock::time_point answered;
    EXPECT_EQ(completionOf([&](auto cb) {
                  lna->connect([cb, &answered](std::error_code e) {
                      // The time is taken inside the callback and before cb lets the waiting test
                      // go on. Taken after completionOf returned, it would include the wake-up of
                      // the test's thread and could hide a settle wait that is too short.
                      answered = Clock::now();
                      cb(e);
                  });
              }),
              std::error_code{});
    // State 1 comes from the plugging (Attached); states 2 and 3 come from the connect, which ends
    // in Connected.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"state 1", "state 2", "state 3"}));
    // External power off, then gain 0 (code 0x20) of the gains 10, 0, 20; the filter untouched.
    const auto power = unit->externalPower();
    // A reading pairs the last value set with the time it was set; the value is empty until the
    // unit has received such a setting, as for the filter here.
    const auto gain = unit->gainCode();
    ASSERT_TRUE(power.value && gain.value);
    EXPECT_FALSE(*power.value);
    EXPECT_EQ(*gain.value, 0x20);
    EXPECT_FALSE(unit->filterCode().value);
    EXPECT_LE(power.time, gain.time);
    EXPECT_GE(answered - gain.time, kSettle);
    const auto properties = lna->properties();
    ASSERT_TRUE(properties);
    // The gains keep the order of the unit's own table and are not sorted, so the preset's gain 0
    // is the second entry.
    EXPECT_EQ(properties->gains, (std::vector<int>{10, 0, 20}));
    EXPECT_EQ(properties->filterFrequencies, (std::vector<double>{1e9, 2e9, 4e9}));
    EXPECT_EQ(properties->minFrequency, 100e6);
    EXPECT_EQ(properties->maxFrequency, 9e9);
    lna->removeObserver(&recorder);
}

TEST_F(LnaRoad, AUnitWithABadDescriptionFallsBackAndAnswersTheConnect)
{
    plugUnit();
    open();
    // Set after the attach, so that the bad description meets the connect and not the probe.
    unit->setBlockVariant(SimLnaUnit::BlockVariant::FilterNameMissing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(completionOf([&](auto cb) { lna->connect(cb); }), makeGeneralErrorCode(2));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Eeeprom header error.\n"), std::string::npos);
    // The failed connect drops back to Attached instead of leaving the object between states. The
    // state may follow the callback, hence the wait.
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
}

// Contrasts two kinds of failure: a gain missing from the list is refused locally and keeps the
// connection, while a failed transfer costs it.
TEST_F(LnaRoad, GainsAndTheirFailures)
{
    plugUnit();
    openAndConnect();
    unit->clearLog();
    EXPECT_EQ(switchGain(20), std::error_code{});
    EXPECT_EQ(*unit->gainCode().value, 0x22);

    // A gain the unit does not list: nothing sent, still connected.
    unit->clearLog();
    ::testing::internal::CaptureStderr();
    const std::error_code error = switchGain(5);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, lnaCode(1));
    EXPECT_EQ(error.message(), "The amplifier gain is not exist.");
    EXPECT_NE(written.find("The amplifier gain is not exist.\n"), std::string::npos);
    EXPECT_TRUE(requests(0x05).empty());
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Connected; }));

    // A stalled switch: the device falls back to Attached.
    unit->stallRequest(0x05);
    ::testing::internal::CaptureStderr();
    // The stall reaches the caller as the transfer error itself, not as one of the amplifier's own
    // codes.
    EXPECT_EQ(switchGain(10), makeUsbErrorCode(1));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
    // Gain 10 is a listed gain, so this refusal comes from the state alone: switching needs a
    // connected unit.
    EXPECT_EQ(switchGain(10), lnaCode(3));
}

// The cases depend on their order, because a request goes out only when the chosen filter differs
// from the current one. After 2 GHz has selected code 3, 5 GHz selects it again and sends nothing;
// 0.5 GHz then moves to code 1, and 1 GHz less one hertz stays there.
TEST_F(LnaRoad, FilterForAFrequencyIsTheNearestAbove)
{
    plugUnit();
    openAndConnect();
    struct Case
    {
        double frequency;
        int code; // 1, 2, 3 for 1, 2, 4 GHz
        bool sent;
    };
    const std::vector<Case> cases{
        {1.5e9, 2, true}, {2e9, 3, true}, {5e9, 3, false}, {0.5e9, 1, true}, {1e9 - 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        // Clears the log but not the unit's settings: in the cases that send nothing, the filter
        // code read below is the one left by the case before.
        unit->clearLog();
        EXPECT_EQ(completionOf([&](auto cb) { lna->switchFilterForFrequency(c.frequency, cb); }),
                  std::error_code{});
        EXPECT_EQ(*unit->filterCode().value, c.code);
        EXPECT_EQ(requests(0x0C).size(), c.sent ? 1u : 0u);
    }
    // An exact filter frequency is needed for a direct switch.
    ::testing::internal::CaptureStderr();
    // 3 GHz lies between two filters. The direct switch refuses it, where switchFilterForFrequency
    // would take the 4 GHz filter.
    EXPECT_EQ(completionOf([&](auto cb) { lna->switchFilterFrequency(3e9, cb); }), lnaCode(5));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lnaCode(5).message(), "The filter is not exist.");
    EXPECT_EQ(completionOf([&](auto cb) { lna->switchFilterFrequency(4e9, cb); }), std::error_code{});
    EXPECT_EQ(*unit->filterCode().value, 3);
}

// Issues the second call without waiting for the first, so any gap between the two requests comes
// from the call queue and not from the test.
TEST_F(LnaRoad, TwoSwitchesReachTheUnitASettleTimeApart)
{
    plugUnit();
    openAndConnect();
    unit->clearLog();
    std::promise<void> first;
    std::promise<void> second;
    Clock::time_point firstAnswer;
    lna->switchGain(20, [&](std::error_code) {
        // Written before the promise is set, so the test reads it only after the wait on the
        // future. Both waits also keep these locals alive until the callbacks that refer to them
        // have run.
        firstAnswer = Clock::now();
        first.set_value();
    });
    lna->setExternalPower(true, [&](std::error_code) { second.set_value(); });
    first.get_future().wait();
    second.get_future().wait();
    const auto gain = requests(0x05);
    const auto power = requests(0x1B);
    ASSERT_EQ(gain.size(), 1u);
    ASSERT_EQ(power.size(), 1u);
    // The settle wait of the gain switch delays the next call in the queue as well as the callback
    // of the switch itself.
    EXPECT_GE(power[0].time - gain[0].time, kSettle);
    EXPECT_GE(firstAnswer - gain[0].time, kSettle);
    EXPECT_TRUE(*unit->externalPower().value);
}

TEST_F(LnaRoad, Temperatures)
{
    plugUnit();
    openAndConnect();
    unit->setTemperature(-0.5);
    const auto inner = answerOf<double>([&](auto cb) { lna->internalTemperature(cb); });
    EXPECT_EQ(inner.error, std::error_code{});
    EXPECT_EQ(inner.value, -0.5);
    const auto outer = answerOf<double>([&](auto cb) { lna->externalTemperature(cb); });
    EXPECT_EQ(outer.error, std::error_code{});
    // The external reading is independent of setTemperature, which changed the internal one.
    EXPECT_EQ(outer.value, 23.5);

    unit->setExternalSensor(false);
    const auto missing = answerOf<double>([&](auto cb) { lna->externalTemperature(cb); });
    // A missing sensor is an answer and not a lost unit: the call fails with value 0.0 and the
    // state stays Connected.
    EXPECT_EQ(missing.error, lnaCode(2));
    EXPECT_EQ(missing.value, 0.0);
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Connected; }));

    unit->setExternalSensor(true);
    // Unlike the missing sensor, a time-out counts as a transfer failure and takes the device back
    // to Attached, where the next reading is refused.
    unit->timeOutRequest(0x01);
    ::testing::internal::CaptureStderr();
    const auto late = answerOf<double>([&](auto cb) { lna->internalTemperature(cb); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(late.error, makeIoErrorCode(2));
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
    const auto refused = answerOf<double>([&](auto cb) { lna->internalTemperature(cb); });
    EXPECT_EQ(refused.error, lnaCode(3));
    EXPECT_EQ(refused.value, 0.0);
}

TEST_F(LnaRoad, DisconnectAppliesThePresetAsAQueuedCall)
{
    plugUnit();
    openAndConnect();
    // Gain and external power are moved away from the preset first; otherwise the values checked
    // after the disconnect could be left over from the connect.
    ASSERT_EQ(switchGain(20), std::error_code{});
    ASSERT_EQ(completionOf([&](auto cb) { lna->setExternalPower(true, cb); }), std::error_code{});
    EventLog log;
    LnaRecorder recorder(log);
    lna->addObserver(&recorder);
    lna->disconnect();
    ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Attached; }));
    // State 4 lasts while the preset is applied, and Attached follows.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"state 4", "state 1"}));
    EXPECT_FALSE(*unit->externalPower().value);
    EXPECT_EQ(*unit->gainCode().value, 0x20);
    EXPECT_FALSE(lna->properties());
    lna->removeObserver(&recorder);

    ::testing::internal::CaptureStderr();
    // Called while merely Attached, so there is nothing to disconnect. The message has to be
    // written before the call returns, since the capture ends right after it.
    lna->disconnect();
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Unknown error.\n");
}

TEST_F(LnaRoad, UnplugAnswersQueuedCallsAsCancelled)
{
    // The host may tell of the removal at once or only well after the running call's transfer failed.
    for (const SimUsbBus::UnplugOrder order :
         {SimUsbBus::UnplugOrder::TransfersFirst, SimUsbBus::UnplugOrder::ServicesLate}) {
        SCOPED_TRACE(static_cast<int>(order));
        // Both rounds share the manager from SetUp; each plugs a new unit and opens a new
        // amplifier object.
        plugUnit();
        openAndConnect();
        std::mutex mutex;
        std::vector<std::error_code> answers;
        std::atomic<int> count{0};
        for (const int gain : {20, 10, 0, 20}) {
            lna->switchGain(gain, [&](std::error_code e) {
                std::lock_guard lock(mutex);
                answers.push_back(e);
                // Raised after the answer is stored, so a count of 4 means that the vector is
                // complete.
                ++count;
            });
        }
        bus.unplug(unit, order);
        ASSERT_TRUE(eventually([&] { return count.load() == 4; }));
        ASSERT_TRUE(eventually([&] { return lna->state() == LnaState::Detached; }));
        // Whatever had reached the unit, the calls behind it were cancelled.
        std::lock_guard lock(mutex);
        // The earlier answers depend on how far the queue had come when the unit went, so only the
        // last one is compared.
        EXPECT_EQ(answers.back(), lnaCode(4));
        lna.reset();
    }
}

TEST_F(LnaRoad, DestructionAnswersQueuedCalls)
{
    plugUnit();
    openAndConnect();
    std::atomic<int> count{0};
    for (const int gain : {20, 10, 0})
        lna->switchGain(gain, [&](std::error_code) { ++count; });
    lna.reset();
    // Read without waiting: the destructor must have answered the queued calls before it returns.
    // The callbacks refer to this local counter, so a later answer would find it gone.
    EXPECT_EQ(count.load(), 3);
}

// The choice by itself, without a unit. The comparison is strict, so 2 GHz gives the 4 GHz filter;
// above the last filter the highest is used, and an empty list gives no filter.
TEST(LnaFilterChoice, NearestAboveOrTheHighest)
{
    const std::vector<double> filters{1e9, 2e9, 4e9};
    EXPECT_EQ(LnaDevice::filterForFrequency(filters, 1.5e9), 2e9);
    EXPECT_EQ(LnaDevice::filterForFrequency(filters, 2e9), 4e9);
    EXPECT_EQ(LnaDevice::filterForFrequency(filters, 5e9), 4e9);
    EXPECT_EQ(LnaDevice::filterForFrequency(filters, 0.0), 1e9);
    EXPECT_EQ(LnaDevice::filterForFrequency({}, 1e9), std::nullopt);
}

} // namespace
} // namespace sdk::testing
