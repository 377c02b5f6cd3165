// The family connector sets of the reflectometers, ZE3146 and Vi4817: their request records byte for byte,
// the reflectometer's delay steps and shared trigger-output record, the Vi4817 trigger request.
#include "asio_worker.h"
#include "connectorrecords.h"

#include <sdk/reflectconnectors.h>
#include <sdk/vi4817connectors.h>
#include <sdk/ze3146connectors.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Concatenates the records in the order given, so that a whole pendingRequests() result compares
// as one byte string. The comparison therefore also fails when the right records come in the wrong
// order.
std::vector<std::uint8_t> joinedRecords(std::initializer_list<std::vector<std::uint8_t>> records)
{
    std::vector<std::uint8_t> r;
    for (const auto& one : records)
        r.insert(r.end(), one.begin(), one.end());
    return r;
}

class ConnectorSets : public ::testing::Test
{
protected:
    // The tests build, change and read their connector sets inside f, which device.call runs. The
    // sets take the executor of the same worker's context.
    template <typename F> auto onDevice(F f) { return device.call(std::move(f)); }
    asio::any_io_executor executor() { return device.context.get_executor(); }
    dud::test::Worker device;
};

TEST_F(ConnectorSets, AllRecordsAfterMarkAllChanged)
{
    using TO = ITriggerOutFunction;
    onDevice([&] {
        ReflectConnectors reflect(executor());
        // A newly built set counts its defaults as already sent: nothing is due until a setting
        // changes or markAllChanged() is called.
        EXPECT_TRUE(reflect.pendingRequests().empty());
        reflect.markAllChanged();
        // Two trigger-output records and the reference record (the reference output is on).
        EXPECT_EQ(
            bytes(reflect.pendingRequests()),
            joinedRecords({record({0xF7, 0xFF, 0, 0, 0}), record({0xF7, 0xFF, 0, 0, 0}), record({0xF5, 0xFF, 0, 1})}));
        // Reading the requests uses them up, so the second call right after the first finds
        // nothing due.
        EXPECT_TRUE(reflect.pendingRequests().empty());

        ZE3146Connectors ze(executor());
        ze.triggerOut().setEnabled(true);
        ze.triggerOut().setPolarity(TO::Polarity::PositiveEdge);
        ze.triggerOut().setPosition(TO::Position::EndOfScan);
        // Only the trigger output was changed above. The F5 record of the untouched reference
        // output is expected as well, because marking all makes it due.
        ze.markAllChanged();
        // The ZE3146 record carries the polarity before the position, the reverse of the Vi4817
        // record further down.
        EXPECT_EQ(bytes(ze.pendingRequests()),
                  joinedRecords({record({0xF6, 0xFF, 0xFF, 0xFF, 1, std::uint8_t(TO::Polarity::PositiveEdge),
                                std::uint8_t(TO::Position::EndOfScan)}),
                        record({0xF5, 0xFF, 0xFF, 0xFF, 0})}));

        Vi4817Connectors vi(executor());
        // Only output 1 is changed, so the two F7 records must differ: byte 2 is the output's
        // index and byte 3 its enabled flag. Output 0 goes out as 0, 0 with the default position
        // and edge, output 1 as 1, 1 with the positive edge.
        vi.triggerOut(1).setEnabled(true);
        vi.triggerOut(1).setPolarity(TO::Polarity::PositiveEdge);
        vi.markAllChanged();
        // Byte 4 the position, byte 5 the polarity.
        EXPECT_EQ(bytes(vi.pendingRequests()),
                  joinedRecords({record({0xF7, 0xFF, 0, 0, std::uint8_t(TO::Position::BeforeSetup),
                                std::uint8_t(TO::Polarity::NegativeEdge)}),
                        record({0xF7, 0xFF, 1, 1, std::uint8_t(TO::Position::BeforeSetup),
                                std::uint8_t(TO::Polarity::PositiveEdge)}),
                        record({0xF5, 0xFF, 0})}));
        return 0;
    });
}

TEST_F(ConnectorSets, ReflectometerChangesAndTheSharedTriggerOutputRecord)
{
    using TO = ITriggerOutFunction;
    // The counter and the handle that points to it are declared outside the lambda. The set lives
    // inside it, so it is destroyed before the handle it was given.
    StopCounter analyzerObject;
    StopMeasureHandle handle{&analyzerObject};
    onDevice([&] {
        ReflectConnectors set(executor());
        set.setStopMeasureHandle(&handle);
        // Only the reference output changes: one reference record with both current flags.
        set.referenceOut().setEnabled(false);
        // The handle was installed before the change, so this single setting change must reach the
        // analyzer object as exactly one stop.
        EXPECT_EQ(analyzerObject.stops, 1);
        EXPECT_EQ(bytes(set.pendingRequests()), record({0xF5, 0xFF, 0, 0}));
        // Both outputs due: the one record carries the second output's settings twice.
        set.firstTriggerOut().setEnabled(true);
        // The first output's polarity is never set in this test. A positive edge in both records
        // can only come from the second output.
        set.secondTriggerOut().setEnabled(true);
        set.secondTriggerOut().setPolarity(TO::Polarity::PositiveEdge);
        const auto second = record({0xF7, 0xFF, 1, std::uint8_t(TO::Polarity::PositiveEdge), 0});
        EXPECT_EQ(bytes(set.pendingRequests()), joinedRecords({second, second}));
        // A trigger-input change alone writes nothing (the first output shares its connector: off first).
        set.firstTriggerOut().setEnabled(false);
        // With only the first output due, the record holds that output's own settings: it reads
        // off, although the second output is still on with its positive edge.
        EXPECT_EQ(bytes(set.pendingRequests()), record({0xF7, 0xFF, 0, 0, 0}));
        set.triggerIn().setEnabled(true);
        EXPECT_TRUE(set.pendingRequests().empty());
        return 0;
    });
}

TEST_F(ConnectorSets, ReflectometerTriggerRequestInDelaySteps)
{
    using TI = ITriggerInFunction;
    // One step is 0.1 µs, so 1 ms makes 10000 steps. 0.25 µs and 0.15 µs are nominally 2.5 and 1.5
    // steps, yet one goes up to 3 and the other down to 1. A change to the scaling or the rounding
    // can flip either of them.
    EXPECT_EQ(ReflectConnectors::delayTicks(1e-3), 10000);
    EXPECT_EQ(ReflectConnectors::delayTicks(0.25e-6), 3);
    EXPECT_EQ(ReflectConnectors::delayTicks(0.15e-6), 1);
    // 100 s gives 1e9 steps, which still fits a signed 32-bit integer (at most 2147483647).
    EXPECT_EQ(ReflectConnectors::delayTicks(100.0), 1000000000);
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the cast;
    // it counts as no delay.
    EXPECT_EQ(ReflectConnectors::delayTicks(std::numeric_limits<double>::quiet_NaN()), 0);
    onDevice([&] {
        ReflectConnectors set(executor());
        EXPECT_TRUE(set.triggerRequest().empty());
        set.triggerIn().setEnabled(true);
        set.triggerIn().setEvent(TI::Event::OnPoint);
        set.triggerIn().setDelay(1e-3);
        // The delay starts at byte 6, lowest byte first: 10000 is 0x2710 and travels as 10 27 00
        // 00.
        EXPECT_EQ(
            bytes(set.triggerRequest()),
            record({0xF3, 0xFF, std::uint8_t(TI::Event::OnPoint), std::uint8_t(TI::Polarity::NegativeEdge),
                    std::uint8_t(TI::Position::BeforeSetup), 0, 0x10, 0x27, 0, 0}));
        set.triggerIn().setDelay(0.25e-6);
        EXPECT_EQ(bytes(set.triggerRequest())[6], 3);
        // Turning the input off is enough to empty the request; the event and delay set before do
        // not keep it alive.
        set.triggerIn().setEnabled(false);
        EXPECT_TRUE(set.triggerRequest().empty());
        return 0;
    });
}

TEST_F(ConnectorSets, Ze3146TriggerDelayInWholeSeconds)
{
    onDevice([&] {
        ZE3146Connectors set(executor());
        set.triggerIn().setEnabled(true);
        // The fraction is dropped, not rounded: 2.7 s is sent as 2, where rounding would give 3.
        for (const auto& [delay, sent] : std::vector<std::pair<double, std::uint8_t>>{{0.5, 0}, {2.7, 2}}) {
            set.triggerIn().setDelay(delay);
            const auto r = bytes(set.triggerRequest());
            EXPECT_EQ(r.size(), 32u);
            // An ASSERT macro returns without a value and cannot be used in this lambda, which
            // returns int. The case is skipped by hand so that bytes 0, 3 and 8 are not read from
            // a shorter record.
            if (r.size() != 32)
                continue;
            EXPECT_EQ(r[0], 0xF3);
            EXPECT_EQ(r[3], 0xFF);
            EXPECT_EQ(r[8], sent) << delay;
        }
        return 0;
    });
}

TEST_F(ConnectorSets, Vi4817TriggerRequestOfTheFirstEnabledInput)
{
    using TI = ITriggerInFunction;
    onDevice([&] {
        Vi4817Connectors set(executor());
        EXPECT_TRUE(set.triggerRequest().empty());
        set.triggerIn(1).setEnabled(true);
        EXPECT_EQ(bytes(set.triggerRequest()), record({0xF3, 0xFF, 1, 1, std::uint8_t(TI::Event::OnSweep),
                                                       std::uint8_t(TI::Polarity::NegativeEdge),
                                                       std::uint8_t(TI::Position::BeforeSetup)}));
        // Both inputs are enabled from here on and the lower index wins. Input 0 gets a different
        // event from input 1, so the record shows whose settings were taken.
        set.triggerIn(0).setEnabled(true);
        set.triggerIn(0).setEvent(TI::Event::OnPoint);
        EXPECT_EQ(bytes(set.triggerRequest()), record({0xF3, 0xFF, 0, 1, std::uint8_t(TI::Event::OnPoint),
                                                       std::uint8_t(TI::Polarity::NegativeEdge),
                                                       std::uint8_t(TI::Position::BeforeSetup)}));
        // The trigger inputs travel only in the trigger request.
        EXPECT_TRUE(set.pendingRequests().empty());
        // The reference input and output exclude each other on their connector.
        set.referenceIn().setEnabled(true);
        EXPECT_FALSE(set.referenceOut().enabled());
        // The Vi4817 reference record has one flag, 1 with the reference input on and 0 in the
        // untouched set above. The reflectometer's record has two.
        EXPECT_EQ(bytes(set.pendingRequests()), record({0xF5, 0xFF, 1}));
        return 0;
    });
}

} // namespace
