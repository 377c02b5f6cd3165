// The SCPI power sensor against the simulated USB sensor: what it sends, in which order, and how each
// failure of the instrument or its replies comes back.
#include <sdk/powersensors/visapowersensor.h>

#include "sensorbench.h"

#include <clocale>

using namespace sdk::powersensors;
using namespace wattprobe_test;

namespace {

// Keeps every reported state in order, duplicates included, so a test can check both the sequence
// and the number of notifications.
struct StateLog : IPowerSensor::IObserver
{
    std::vector<IPowerSensor::State> states;
    void onStateChanged(IPowerSensor::State s) override { states.push_back(s); }
};

// The base constructor installs the simulated USB factory before powerSensor is built, and
// powerSensor is destroyed before the base destructor resets it. The sensor is already plugged in
// when a test body starts.
struct VisaSensor : SensorBench
{
    PowerSensorInfo info{SensorKind::RS_NRPxx, "NRP-SIM Power Sensor", "100001", "SimBench"};
    VisaPowerSensor powerSensor{info, "USB0::0x1234::0x0001::100001::INSTR"};
    VisaSensor() { plug(sensor); }
    std::vector<std::string> log() { return sensor->engine().commandLog(); }
};

TEST_F(VisaSensor, OpenPreparesTheSensorAndReportsTheState)
{
    StateLog observer;
    powerSensor.addObserver(&observer);
    // Registering twice is deliberate: each change is then reported twice, so one open and one
    // close give 2 x 2 = 4 entries.
    powerSensor.addObserver(&observer);
    EXPECT_EQ(powerSensor.state(), IPowerSensor::State::ReadyForConnect);
    ASSERT_TRUE(powerSensor.open());
    EXPECT_EQ(log(), (std::vector<std::string>{"*CLS", "UNIT:POWer W"}));
    EXPECT_EQ(powerSensor.state(), IPowerSensor::State::Connected);
    EXPECT_TRUE(powerSensor.isOpen().value());
    ASSERT_TRUE(powerSensor.close());
    EXPECT_EQ(observer.states, (std::vector<IPowerSensor::State>{IPowerSensor::State::Connected,
                                                                 IPowerSensor::State::Connected,
                                                                 IPowerSensor::State::ReadyForConnect,
                                                                 IPowerSensor::State::ReadyForConnect}));
    // powerSensor is a fixture member and outlives this local observer, so the observer has to be
    // removed before the test ends. The open that follows must leave the count at 4.
    powerSensor.removeObserver(&observer); // both entries
    ASSERT_TRUE(powerSensor.open());
    EXPECT_EQ(observer.states.size(), 4u);
}

TEST_F(VisaSensor, AReadingFollowsTheCommandSequenceInEveryLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because later setlocale calls may overwrite the string behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    // German writes a decimal comma, which would break both the FREQ command and the parsing of
    // replies if either followed the C locale.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        if (!std::setlocale(LC_NUMERIC, locale)) {
            ADD_FAILURE() << "locale missing: " << locale;
            continue;
        }
        // A fresh instrument each time, not zeroed yet.
        unplug(sensor);
        // The old sensor is unplugged first, since unplug() needs the pointer that was plugged. A
        // new one brings back the offset that zero() removed in the previous pass.
        sensor = std::make_shared<SimPowerSensor>();
        sensor->engine().setNoise(false);
        plug(sensor);
        // Power is delivered at exactly 1e9 Hz only, so a garbled frequency would leave just the
        // 1e-9 offset in the reading.
        sensor->engine().setPowerSource([](double hz) { return hz == 1e9 ? 2.5e-4 : 0.0; });
        ASSERT_TRUE(powerSensor.open());
        // Errors queued before the reading do not fail it: the queue is drained first.
        sensor->engine().queueError(-113, "Undefined header");
        // Drops the commands sent by open(), so the log compared below holds the reading alone.
        sensor->engine().clearCommandLog();
        const auto watts = powerSensor.measure(1e9);
        ASSERT_TRUE(watts);
        EXPECT_DOUBLE_EQ(*watts, 2.5e-4 + 1e-9); // the delivered power plus the offset of a sensor not zeroed
        EXPECT_EQ(log(), (std::vector<std::string>{"SYSTem:SERRor:LIST:ALL?", "*CLS", "FREQ 1000000000.000000",
                                                   "INIT", "*OPC?", "FETC?", "SYSTem:SERRor?", "*ESR?"}));
        ASSERT_TRUE(powerSensor.zero());
        EXPECT_EQ(powerSensor.measure(1e9).value(), 2.5e-4) << "zeroing removes the offset";
        EXPECT_EQ(frequencyCommand(12.5), "FREQ 12.500000");
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(VisaSensor, FailuresOfTheInstrumentAndItsRepliesAreResultsNotExceptions)
{
    ASSERT_TRUE(powerSensor.open());
    auto& engine = sensor->engine();
    // Each case arranges one fault just before the call. The error in the first case is queued
    // after the reading because an earlier one would be drained at the start of measure(). "0 No
    // error" must fail despite its zero code, and 1e999 exceeds the range of a double, about
    // 1.8e308.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"an error after the reading", [&] { engine.queueErrorAfterNextReading(-230, "Data corrupt or stale"); }},
        {"an error reply without a comma", [&] { engine.replaceReplyTo("SYSTem:SERRor?", "0 No error"); }},
        {"an error reply that is no number", [&] { engine.replaceReplyTo("SYSTem:SERRor?", "none,\"x\""); }},
        {"a reading that is no number", [&] { engine.replaceReplyTo("FETC?", "overload"); }},
        {"a reading out of range", [&] { engine.replaceReplyTo("FETC?", "1e999"); }},
        {"a zeroing that fails", [&] { engine.failNextZero(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The branch is chosen by the text of the name, so a case that should call zero() must
        // have "zeroing" in its name, and no other case may.
        const bool zeroing = std::string(c.name).find("zeroing") != std::string::npos;
        if (zeroing) {
            const auto zeroed = powerSensor.zero();
            ASSERT_FALSE(zeroed);
            EXPECT_EQ(zeroed.error(), IPowerSensor::ErrorCode::Failed);
        } else {
            const auto reading = powerSensor.measure(1e9);
            ASSERT_FALSE(reading);
            EXPECT_EQ(reading.error(), IPowerSensor::ErrorCode::Failed);
        }
        // A fault must affect one operation only: neither a leftover error nor a replaced reply
        // may spoil the next reading.
        EXPECT_TRUE(powerSensor.measure(1e9)) << "the next reading works";
    }
}

TEST_F(VisaSensor, OpenFailuresMapToTheSensorsErrors)
{
    sensor->setRefuseClaim(true);
    EXPECT_EQ(powerSensor.open().error(), IPowerSensor::ErrorCode::Locked);
    // Lifted before the next check, so that the malformed address is the only reason left for
    // open() to fail.
    sensor->setRefuseClaim(false);
    VisaPowerSensor malformed(info, "USB0::0x1234::");
    EXPECT_EQ(malformed.open().error(), IPowerSensor::ErrorCode::Failed);
    unplug(sensor);
    EXPECT_EQ(powerSensor.open().error(), IPowerSensor::ErrorCode::NotConnected);
    // After both failed opens the state is still ReadyForConnect.
    EXPECT_EQ(powerSensor.state(), IPowerSensor::State::ReadyForConnect);
}

} // namespace
