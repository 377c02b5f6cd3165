// The manager end to end on the simulated bus: found sensors, observers, sensor requests and handles.
#include <sdk/powersensors/powersensormanager.h>

#include "../src/powersensormanagerprivate.h"
#include "sensorbench.h"

#include <atomic>
#include <mutex>

using namespace sdk::powersensors;
using namespace wattprobe_test;
using namespace std::chrono_literals;

namespace {

// Collects the manager's events as text. The lock is needed because events can arrive on the
// manager's I/O thread while the test thread reads, and events() returns a copy for the same
// reason.
struct Events : PowerSensorManager::IObserver
{
    std::mutex mutex;
    std::vector<std::string> list;
    void push(std::string e)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(e));
    }
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex);
        return list;
    }
    void onSensorAdded(std::shared_ptr<const DeviceInfo> info) override
    {
        // The flag is turned into text at once, because a DeviceInfo is live and its inUse can
        // change after the call.
        push("added " + info->serialNumber + (info->inUse ? " in use" : " free"));
    }
    void onSensorRemoved(std::shared_ptr<const DeviceInfo> info) override { push("removed " + info->serialNumber); }
    void onSensorChanged(std::shared_ptr<const DeviceInfo> previous, std::shared_ptr<const DeviceInfo> current) override
    {
        push(std::string("changed ") + (previous->inUse ? "in use" : "free") + " to " +
             (current->inUse ? "in use" : "free"));
    }
};

// Gives the manager short times, so that plugging and refusals are settled within a fraction of a
// second: echoes after 20 and 40 ms, identity tries every 10 ms for at most 100 ms.
struct ManagerBench : SensorBench
{
    PowerSensorManagerOptions options()
    {
        PowerSensorManagerOptions o;
        o.usbService = usbFactory();
        o.echoPeriod = 20ms;
        o.echoCount = 2;
        o.identityStep = 10ms;
        o.identityLimit = 100ms;
        return o;
    }
};

// Follows one handle through its whole life: waiting without a sensor, given one, opened,
// measured, zeroed, and left without one again. While it has no sensor, calls on it fail with
// NotConnected and its description is empty.
TEST_F(ManagerBench, ARequestWaitsForASensorAndGetsItWhenPlugged)
{
    PowerSensorManager manager(options());
    Events events;
    manager.addObserver(&events);
    auto handle = manager.createSensor(AnySensor{});
    EXPECT_EQ(handle->state(), IPowerSensor::State::NotAvailable);
    EXPECT_EQ(handle->measure(1e9).error(), IPowerSensor::ErrorCode::NotConnected);
    EXPECT_EQ(handle->info().serialNumber, "");

    plug(sensor);
    ASSERT_TRUE(eventually([&] { return handle->state() == IPowerSensor::State::ReadyForConnect; }));
    // The waiting request gets the sensor before the sensor is announced, so the change comes
    // first and the added event already says in use.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"changed free to in use", "added 100001 in use"}));
    EXPECT_EQ(handle->info().model, "NRP-SIM Power Sensor");

    ASSERT_TRUE(handle->open());
    EXPECT_EQ(handle->state(), IPowerSensor::State::Connected);
    const auto watts = handle->measure(1e9);
    ASSERT_TRUE(watts);
    // The simulated sensor starts with an offset of 1e-9 W on a level of 1e-3 W; zeroing removes
    // it, so the second reading is exactly 1e-3.
    EXPECT_DOUBLE_EQ(*watts, 1e-3 + 1e-9);
    ASSERT_TRUE(handle->zero());
    EXPECT_EQ(handle->measure(1e9).value(), 1e-3);

    // Unplugged while held: freed, then removed; the handle has no sensor any more.
    unplug(sensor);
    // Two events came with plugging and two more are due, the release and the removal.
    ASSERT_TRUE(eventually([&] { return events.events().size() == 4; }));
    EXPECT_EQ(events.events()[2], "changed in use to free");
    EXPECT_EQ(events.events()[3], "removed 100001");
    EXPECT_EQ(handle->state(), IPowerSensor::State::NotAvailable);
    EXPECT_EQ(handle->measure(1e9).error(), IPowerSensor::ErrorCode::NotConnected);
    EXPECT_TRUE(manager.devices().empty());
    manager.removeObserver(&events);
}

TEST_F(ManagerBench, RequestsAreServedInOrderAndMatchedExactly)
{
    plug(sensor);
    PowerSensorManager manager(options());
    ASSERT_TRUE(eventually([&] { return manager.devices().size() == 1; }));
    const auto info = manager.devices().front();
    EXPECT_FALSE(info->inUse);

    // The trailing blank is deliberate: "100001 " must not match the serial number "100001".
    SpecificSensor otherCase{SensorKind::RS_NRPxx, std::nullopt, std::string("100001 ")};
    auto wrongSerial = manager.createSensor(otherCase);
    EXPECT_EQ(wrongSerial->state(), IPowerSensor::State::NotAvailable);
    auto wrongKind = manager.createSensor(SpecificSensor{SensorKind::Keysight_U20xx, {}, {}});
    EXPECT_EQ(wrongKind->state(), IPowerSensor::State::NotAvailable);

    auto first = manager.createSensor(SpecificSensor{SensorKind::RS_NRPxx, "NRP-SIM Power Sensor", "100001"});
    EXPECT_EQ(first->state(), IPowerSensor::State::ReadyForConnect);
    EXPECT_TRUE(info->inUse) << "the description handed out earlier shows the change";
    // The only sensor is taken by now, so even a request for any sensor has to wait.
    auto second = manager.createSensor(AnySensor{});
    EXPECT_EQ(second->state(), IPowerSensor::State::NotAvailable);

    // A sensor freed by destroying its handle stays free, though a request waits.
    first.reset();
    EXPECT_FALSE(info->inUse);
    EXPECT_EQ(second->state(), IPowerSensor::State::NotAvailable);

    // Two requests waiting when a sensor is newly found: the older one gets it.
    unplug(sensor);
    ASSERT_TRUE(eventually([&] { return manager.devices().empty(); }));
    auto third = manager.createSensor(AnySensor{});
    plug(sensor);
    // The requests for the wrong serial number and the wrong kind are older still, but they do not
    // match and so do not hold up the queue.
    ASSERT_TRUE(eventually([&] { return second->state() == IPowerSensor::State::ReadyForConnect; }));
    EXPECT_EQ(third->state(), IPowerSensor::State::NotAvailable);
}

// Observers are added through one copy of the manager and the sensor is requested through the
// other. One change reaches the observer twice because it was added twice, and after a single
// removal it is expected to hear nothing more.
TEST_F(ManagerBench, CopiesShareOneCoreAndObserversCountTwice)
{
    plug(sensor);
    PowerSensorManager manager(options());
    PowerSensorManager copy = manager;
    Events events;
    copy.addObserver(&events);
    copy.addObserver(&events);
    ASSERT_TRUE(eventually([&] { return manager.devices().size() == 1; }));
    auto handle = manager.createSensor(AnySensor{});
    ASSERT_TRUE(eventually([&] { return events.events().size() == 2; }));
    EXPECT_EQ(events.events(), (std::vector<std::string>{"changed free to in use", "changed free to in use"}));
    copy.removeObserver(&events);
    handle.reset();
    EXPECT_EQ(events.events().size(), 2u);
}

// The exception is thrown on the I/O thread and must be caught in the calling thread with its text
// kept. The second call shows that the thread outlived it and still returns results.
TEST_F(ManagerBench, AnExceptionOnTheIoThreadReachesTheCallerWithItsText)
{
    auto core = PowerSensorManagerPrivate::create(options());
    try {
        core->runOnIoThread([]() -> int { throw std::out_of_range("no such sensor"); });
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "no such sensor");
    }
    EXPECT_EQ(core->runOnIoThread([] { return 7; }), 7) << "the thread still works";
}

// One thread keeps opening and measuring through the handle while this one unplugs and plugs the
// sensor five times, so calls overlap with the replacement of the sensor object behind the handle.
TEST_F(ManagerBench, HandleCallsNeverUseAnInstanceBeingReplaced)
{
    plug(sensor);
    PowerSensorManager manager(options());
    auto handle = manager.createSensor(AnySensor{});
    ASSERT_TRUE(eventually([&] { return handle->state() == IPowerSensor::State::ReadyForConnect; }));
    std::atomic<bool> stop{false};
    std::atomic<int> readings{0};
    // Stops and joins the caller on each way out. A failed ASSERT returns early, and destroying a
    // std::thread that is still joinable would terminate the program. Declared after the handle
    // and the counters, it is also destroyed before them, so the thread never outlives what it
    // uses.
    struct Joiner
    {
        std::atomic<bool>& stop;
        std::thread thread;
        ~Joiner()
        {
            stop = true;
            // At a normal end the test has already joined the thread, and joining twice would
            // throw.
            if (thread.joinable())
                thread.join();
        }
    } caller{stop, std::thread([&] {
        while (!stop) {
            // Failures are expected while the sensor is unplugged, so results are ignored and only
            // successful readings are counted.
            if (handle->state() != IPowerSensor::State::Connected)
                (void)handle->open();
            if (handle->measure(1e9))
                ++readings;
            (void)handle->info();
        }
    })};
    for (int i = 0; i < 5; ++i) {
        unplug(sensor);
        ASSERT_TRUE(eventually([&] { return handle->state() == IPowerSensor::State::NotAvailable; }))
            << "round " << i << " state " << int(handle->state()) << " devices " << manager.devices().size();
        plug(sensor);
        // Not compared with ReadyForConnect, because the other thread may already have opened the
        // new sensor.
        ASSERT_TRUE(eventually([&] { return handle->state() != IPowerSensor::State::NotAvailable; }));
    }
    // The rounds may all pass before the caller got one reading (a slow build, a busy machine):
    // with the sensor plugged in for good it measures through the last instance.
    EXPECT_TRUE(eventually([&] { return readings.load() > 0; }));
    stop = true;
    caller.thread.join();
}

// Releases the manager from inside one of its own callbacks.
struct DropsTheLastReference : PowerSensorManager::IObserver
{
    std::unique_ptr<PowerSensorManager>* manager;
    std::atomic<bool> dropped{false};
    void onSensorAdded(std::shared_ptr<const DeviceInfo>) override
    {
        manager->reset(); // on the I/O thread: the core must not join its own thread
        // Set only after reset() has returned, so seeing it true proves that the release did not
        // block.
        dropped = true;
    }
    void onSensorRemoved(std::shared_ptr<const DeviceInfo>) override {}
    void onSensorChanged(std::shared_ptr<const DeviceInfo>, std::shared_ptr<const DeviceInfo>) override {}
};

TEST_F(ManagerBench, TheLastReferenceDroppedOnTheIoThreadEndsTheCoreElsewhere)
{
    // Held by a unique_ptr so that the observer can destroy it; the observer gets the pointer's
    // address before it is registered, since a callback may follow from then on.
    auto manager = std::make_unique<PowerSensorManager>(options());
    DropsTheLastReference observer;
    observer.manager = &manager;
    manager->addObserver(&observer);
    plug(sensor);
    EXPECT_TRUE(eventually([&] { return observer.dropped.load(); }));
    // Read only after dropped was seen true; the atomic flag orders this read after the reset on
    // the other thread.
    EXPECT_FALSE(manager);
    // The core ends on a detached thread of its own, which tells nobody when it is done: time
    // itself, the moment it needs before the bus goes.
    std::this_thread::sleep_for(50ms);
}

} // namespace
