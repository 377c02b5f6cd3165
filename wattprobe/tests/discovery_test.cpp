// Re-scan triggers, the discovery list and the instrument source on the simulated bus.
#include <sdk/powersensors/discovery.h>
#include <sdk/powersensors/triggers.h>
#include <sdk/powersensors/visapowersensorsource.h>

#include <asio/post.hpp>

#include <functional>
#include <thread>

#include "sensorbench.h"

using namespace sdk::powersensors;
using namespace wattprobe_test;
using namespace std::chrono_literals;

namespace {

// Keeps the time of each firing, so a test can check the spacing as well as the number.
struct Counter : ITrigger::IWatcher::IObserver
{
    std::vector<std::chrono::steady_clock::time_point> times;
    void onTriggered() override { times.push_back(std::chrono::steady_clock::now()); }
};

// Owns its watcher, since watcher() hands out only a weak pointer; a test fires it directly
// through w.
struct FiredByHand : ITrigger
{
    std::shared_ptr<WatcherImpl> w = std::make_shared<WatcherImpl>();
    std::weak_ptr<IWatcher> watcher() override { return w; }
};

TEST(EchoTrigger, RepeatsEachFiringAndRestartsOnTheNext)
{
    asio::io_context context;
    FiredByHand source;
    auto echo = std::make_shared<EchoTrigger>(context, source, 40ms, 2);
    Counter echoes;
    echo->watcher().lock()->addObserver(&echoes);

    source.w->fire();
    // poll() runs only what is ready and does not wait for the 40 ms timer, so the second firing
    // meets a pending wait.
    context.poll();
    // Taken before the firing, so the delay measured from it cannot come out shorter than the real
    // one.
    const auto second = std::chrono::steady_clock::now();
    source.w->fire(); // before the first echo: the sequence starts over
    // Counts echoes and not handlers run: the cancelled wait also completes, with
    // operation_aborted, and takes up one run_one_for() without an echo.
    while (echoes.times.size() < 2 && context.run_one_for(5s) > 0) {
    }
    context.run_for(150ms); // room for an echo too many
    ASSERT_EQ(echoes.times.size(), 2u) << "two echoes, not four";
    // Only lower bounds are checked, because a timer may expire late on a busy machine but not
    // early.
    EXPECT_GE(echoes.times[0] - second, 40ms);
    EXPECT_GE(echoes.times[1] - echoes.times[0], 40ms);

    echo->watcher().lock()->removeObserver(&echoes);
    // No wait is pending after the last echo, so this is the last reference and the destructor
    // runs here.
    echo.reset();
    source.w->fire(); // the echo is gone and unsubscribed
    context.run_for(60ms);
}

// Echoes are attached to the arrival trigger alone, so plugging gives one arrival and two echoes,
// while unplugging must leave the echo count at two.
TEST_F(SensorBench, TheHubFiresOnArrivalAndRemovalOnly)
{
    asio::io_context context;
    auto service = std::make_unique<SimUsbService>(context, bus);
    UsbHotPlugTriggerHub hub(service.get());
    auto echo = std::make_shared<EchoTrigger>(context, hub.arrivalTrigger(), 30ms, 2);
    Counter arrivals, removals, echoes;
    hub.arrivalTrigger().watcher().lock()->addObserver(&arrivals);
    hub.removalTrigger().watcher().lock()->addObserver(&removals);
    echo->watcher().lock()->addObserver(&echoes);

    // Runs the context until the condition holds (at most 10 s), then 100 ms more: room for a firing
    // too many.
    const auto runUntil = [&context](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < end) {
            // A context that has run out of work is stopped, and run_one_for() then returns at
            // once until restart() is called.
            if (context.stopped()) {
                context.restart();
                std::this_thread::sleep_for(1ms); // nothing to run yet: the bus thread posts the event
            }
            context.run_one_for(10ms);
        }
        // Without this the extra 100 ms could end immediately on a stopped context and miss a
        // firing too many.
        context.restart();
        context.run_for(100ms);
    };
    plug(sensor);
    runUntil([&] { return !arrivals.times.empty() && echoes.times.size() >= 2; });
    EXPECT_EQ(arrivals.times.size(), 1u);
    EXPECT_EQ(echoes.times.size(), 2u);
    unplug(sensor);
    runUntil([&] { return !removals.times.empty(); });
    EXPECT_EQ(removals.times.size(), 1u);
    EXPECT_EQ(echoes.times.size(), 2u) << "a removal starts no echoes";

    service.reset(); // the hub hears of it and leaves the service alone afterwards
}

// Records the source's reports as text in the order they come. The hook runs after the event is
// stored, so a hook that throws still leaves the event in the list.
struct Journal : PowerSensorSource::IWatcher::IObserver
{
    std::vector<std::string> events;
    std::function<void()> onDetected;
    void onDeviceLost(std::string id) override { events.push_back("lost " + id); }
    void onDeviceDetected(PowerSensorSource::DiscoveredDevice device) override
    {
        events.push_back("detected " + device.id);
        if (onDetected)
            onDetected();
    }
};

// A source with a retry step of 20 ms and a limit of 200 ms, driven by hand without a USB service:
// the tests call onTriggered() and run the context themselves.
struct SourceBench : SensorBench
{
    asio::io_context context;
    std::shared_ptr<VisaPowerSensorSource> source = std::make_shared<VisaPowerSensorSource>(context, 20ms, 200ms);
    Journal journal;
    SourceBench() { source->watcher().lock()->addObserver(&journal); }
    void scanAndWait()
    {
        // onTriggered() sets the scanning flag before it returns, so the loop below cannot end
        // before the scan has begun. The restart is needed because the previous scan left the
        // context without work. A second with nothing to run ends the wait.
        source->onTriggered();
        context.restart();
        while (source->scanning() && context.run_one_for(1s) > 0) {
        }
    }
};

// The plain instrument is plugged in along with the sensor but matches no family. It never enters
// the known set, which is why two scans ask it twice, while the sensor is reported by the first
// scan only. Plugged in again after a loss, the sensor counts as new.
TEST_F(SourceBench, SensorsAreReportedOnceAndLostWhenGone)
{
    plug(meter);
    plug(sensor);
    scanAndWait();
    EXPECT_EQ(journal.events, std::vector<std::string>{"detected USB0::0x1234::0x0001::100001::INSTR"});
    scanAndWait();
    EXPECT_EQ(journal.events.size(), 1u) << "a known sensor is not reported again";
    EXPECT_EQ(count(meter->engine().commandLog(), "*IDN?"), 2) << "the plain instrument is asked at every scan";

    unplug(sensor);
    scanAndWait();
    EXPECT_EQ(journal.events.back(), "lost USB0::0x1234::0x0001::100001::INSTR");
    plug(sensor);
    scanAndWait();
    EXPECT_EQ(journal.events.back(), "detected USB0::0x1234::0x0001::100001::INSTR");
}

TEST_F(SourceBench, TriggersDuringAScanMakeOneMoreScan)
{
    plug(meter);
    // The plain instrument is not ready at first: the scan pauses 20 ms before asking again, and the
    // three triggers arrive meanwhile.
    meter->haltAtNextIdentities(1);
    source->onTriggered();
    // Posted rather than called, so the triggers run on the context after the scan has been
    // started.
    asio::post(context, [&] {
        source->onTriggered();
        source->onTriggered();
        source->onTriggered();
    });
    context.run_for(500ms);
    EXPECT_FALSE(source->scanning());
    // First scan: the halted identity and its retry; one more scan: one identity.
    EXPECT_EQ(count(meter->engine().commandLog(), "*IDN?"), 3);
}

TEST_F(SourceBench, AnInstrumentNotReadyForTooLongIsNotReported)
{
    plug(sensor);
    // Far more refusals than the limit of 200 ms leaves room for at one try every 20 ms, so the
    // scan ends by its deadline and not by an answer.
    sensor->haltAtNextIdentities(1000);
    scanAndWait();
    EXPECT_TRUE(journal.events.empty());
    sensor->haltAtNextIdentities(0);
    scanAndWait();
    EXPECT_EQ(journal.events.size(), 1u) << "asked again by the next scan";
}

// The observer throws while the detection is being reported. The scan must still reset its flag,
// and the sensor must already be known, or its removal could not be reported as a loss afterwards.
TEST_F(SourceBench, AScanEndedByAnExceptionLeavesTheSourceScanning)
{
    plug(sensor);
    journal.onDetected = [] { throw std::runtime_error("out of memory"); };
    scanAndWait();
    EXPECT_FALSE(source->scanning());
    journal.onDetected = nullptr;
    unplug(sensor);
    scanAndWait();
    EXPECT_EQ(journal.events.back(), "lost USB0::0x1234::0x0001::100001::INSTR") << "later scans still run";
}

// "NRP U20 combo" contains two of the patterns and goes to the family listed first. "nrp-z21"
// matches none, since the search is case-sensitive.
TEST(VisaPowerSensorSource, FamiliesAreRecognisedInTableOrder)
{
    struct Case
    {
        const char* model;
        std::optional<SensorKind> kind;
    } cases[] = {
        {"NRP-Z21", SensorKind::RS_NRPxx},         {"U8481A", SensorKind::Keysight_U848x},
        {"U2002H", SensorKind::Keysight_U20xx},    {"NRP U20 combo", SensorKind::RS_NRPxx},
        {"Bench Multimeter", std::nullopt},        {"nrp-z21", std::nullopt}, // case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(VisaPowerSensorSource::sensorKindFromModel(c.model), c.kind);
    }
    const auto device = VisaPowerSensorSource::makeDiscoveredDevice(
        "USB0::1::2::3::INSTR", PowerSensorInfo{SensorKind::Keysight_U848x, "U8481A", "3", "K"});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->info.kind, SensorKind::Keysight_U848x);
    EXPECT_EQ(device->create(), nullptr) << "only the first family has a sensor object";
    EXPECT_FALSE(VisaPowerSensorSource::containsAny("abc", {""}));
    EXPECT_FALSE(VisaPowerSensorSource::containsAny("ab", {"abc"}));
}

// Writes each event as a sign, the id and the model, so "-id-aA" shows that a loss carries the
// whole record and not just the id.
struct Listener : DeviceDiscovery<PowerSensorDiscoveryInfo, IPowerSensor>::IObserver
{
    std::vector<std::string> events;
    void onDeviceDetected(PowerSensorSource::DiscoveredDevice d) override { events.push_back("+" + d.id + d.info.model); }
    void onDeviceLost(PowerSensorSource::DiscoveredDevice d) override { events.push_back("-" + d.id + d.info.model); }
};

// The listener is added twice and hears each event twice. The repeated detection and the loss of
// the unknown "id-b" add nothing, which leaves 2 × 2 = 4 entries. The context is never run, so the
// events must come from within the calls themselves.
TEST(DeviceDiscovery, MergesWithoutRepeatsAndReportsTheWholeRecordOnLoss)
{
    asio::io_context context;
    DeviceDiscovery<PowerSensorDiscoveryInfo, IPowerSensor> discovery(context);
    Listener listener;
    discovery.addObserver(&listener);
    discovery.addObserver(&listener);
    PowerSensorSource::DiscoveredDevice a{{"A", "1", "M", SensorKind::RS_NRPxx}, "id-a", {}};
    discovery.onDeviceDetected(a);
    discovery.onDeviceDetected(a);
    discovery.onDeviceLost("id-b");
    discovery.onDeviceLost("id-a");
    EXPECT_EQ(listener.events, (std::vector<std::string>{"+id-aA", "+id-aA", "-id-aA", "-id-aA"}));
    EXPECT_TRUE(discovery.devices().empty());
}

} // namespace
