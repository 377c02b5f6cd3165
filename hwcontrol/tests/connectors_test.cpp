// Rear-panel connector sets and functions: one enabled function per connector, delays, the request
// records of the Ravuvi (S2, S4) and Pelvar sets, stopping the measurement on a change, and the external
// trigger control writing to the emulated instrument.
#include "connectorrecords.h"
#include "simanalyzer_fixture.h"

#include <sdk/connectorfunctions.h>
#include <sdk/externaltriggercontrol.h>
#include <sdk/ivna.h>
#include <sdk/ravuviconnectors.h>
#include <sdk/streamrequestbuilder.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

// Appends b after a without a separator. Requests are compared as one flat byte string, so the
// order of the two records is part of what a test expects.
std::vector<std::uint8_t> twoRecords(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    auto r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Connector sets and functions get the analyzer thread's executor, and the tests build and use
// them inside onDevice, so that work stays on one thread.
class ConnectorsTest : public SimAnalyzerTest
{
protected:
    // Hands back the callable's result, which lets a test build an object on the device thread and
    // keep it, as the unique_ptr in the trigger settings test shows.
    template <typename F> auto onDevice(F f) { return analyzerThread.call(std::move(f)); }
    asio::any_io_executor executor() { return analyzerThread.context.get_executor(); }
};

TEST_F(ConnectorsTest, PendingRequestsAfterMarkAllChangedThenNothing)
{
    struct Case
    {
        const char* name;
        // A factory instead of a finished set, because the set has to be created inside onDevice
        // with the device executor.
        std::function<std::unique_ptr<IConnectors>(asio::any_io_executor)> make;
        std::vector<std::uint8_t> expected;
    };
    // record() pads with zeros to 32 bytes, so each expected value is 64 bytes long and the zeros
    // written out in the heads change nothing.
    const std::vector<Case> cases = {
        {"Ravuvi S2", [](auto e) { return std::make_unique<RavuviConnectors<S2RavuviRequest>>(e, 0); },
         twoRecords(record({0xF7, 0xFF, 0, 0, 0}), record({0xF5, 0xFF, 0, 0}))},
        {"Ravuvi S4", [](auto e) { return std::make_unique<RavuviConnectors<S4RavuviRequest>>(e, 0); },
         twoRecords(record({0xF6, 0xFF, 0xFF, 0xFF, 0, 0, 0}), record({0xF5, 0xFF, 0xFF, 0xFF, 0, 0}))},
        {"Pelvar", [](auto e) { return std::make_unique<PelvarConnectors>(e); },
         twoRecords(record({0xF7, 0xFF, 0, 0, 0}), record({0xF5, 0xFF, 0}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onDevice([&] {
            auto set = c.make(executor());
            EXPECT_TRUE(set->pendingRequests().empty());
            set->markAllChanged();
            EXPECT_EQ(bytes(set->pendingRequests()), c.expected);
            // Reading the pending requests uses them up: a second read with no change in between
            // is empty.
            EXPECT_TRUE(set->pendingRequests().empty());
            // Marking everything changed gives no trigger request while the trigger input has not
            // been switched on.
            EXPECT_TRUE(set->triggerRequest().empty());
            return 0;
        });
    }
}

TEST_F(ConnectorsTest, OneEnabledFunctionPerConnectorAndOneStopPerChange)
{
    // Counter and handle are declared outside the lambda so that they outlive the set, which is
    // given only a pointer to the handle.
    StopCounter analyzerObject;
    StopMeasureHandle handle{&analyzerObject};
    onDevice([&] {
        PelvarConnectors set(executor());
        set.setStopMeasureHandle(&handle);
        EXPECT_TRUE(set.referenceOut().enabled());
        set.referenceIn().setEnabled(true);
        // Enabling one function switches off the other on the same connector. Two functions change
        // state, yet the measurement is stopped once.
        EXPECT_FALSE(set.referenceOut().enabled());
        EXPECT_EQ(analyzerObject.stops, 1); // the settings hook ran once
        // Just one 32-byte record is pending, for the connector that changed; markAllChanged
        // yields two for this set.
        EXPECT_EQ(bytes(set.pendingRequests()), record({0xF5, 0xFF, 1}));
        set.referenceOut().setEnabled(true);
        EXPECT_FALSE(set.referenceIn().enabled());
        // Setting a value equal to the current one reports nothing.
        const int stops = analyzerObject.stops;
        set.referenceOut().setEnabled(true);
        EXPECT_EQ(analyzerObject.stops, stops);
        // A null function resolves conflicts.
        set.functionChanged(nullptr);
        EXPECT_TRUE(set.referenceOut().enabled());
        return 0;
    });
}

// For the input, exactly 0 is kept as a value of its own, and anything else is clamped to
// 1e-7..100, so 1e-9 and -1 both become 1e-7. The output has no such zero: 0 is raised to 1e-7,
// which is also its initial delay.
TEST_F(ConnectorsTest, DelayClamps)
{
    onDevice([&] {
        TriggerInFunction in(executor());
        TriggerOutDelayedFunction out(executor());
        EXPECT_EQ(out.delay(), 1e-7);
        for (const auto& [given, kept] : std::vector<std::pair<double, double>>{
                 {0.0, 0.0}, {500.0, 100.0}, {1e-9, 1e-7}, {2.5, 2.5}, {-1.0, 1e-7}}) {
            in.setDelay(given);
            EXPECT_EQ(in.delay(), kept) << given;
        }
        for (const auto& [given, kept] :
             std::vector<std::pair<double, double>>{{0.0, 1e-7}, {500.0, 100.0}, {3.0, 3.0}}) {
            out.setDelay(given);
            EXPECT_EQ(out.delay(), kept) << given;
        }
        return 0;
    });
}

TEST_F(ConnectorsTest, TriggerInputOnStopsTheMeasurementAndGivesTheTriggerRequest)
{
    StopCounter analyzerObject;
    StopMeasureHandle handle{&analyzerObject};
    struct Case
    {
        double delay;
        std::uint8_t sent;
    };
    // The delay byte drops the fraction: 0.5 is sent as 0, and 2.7 as 2, where rounding would give
    // 3.
    for (const Case c : {Case{0.5, 0}, Case{2.7, 2}}) {
        onDevice([&] {
            RavuviConnectors<S2RavuviRequest> set(executor(), 0);
            set.setStopMeasureHandle(&handle);
            // The counter is shared by both passes, so stops are measured relative to its value at
            // the start of each.
            const int before = analyzerObject.stops;
            set.triggerIn().setEvent(
                ITriggerInFunction::Event::OnPoint); // off: two switched-off inputs are equal
            EXPECT_EQ(analyzerObject.stops, before);
            set.triggerIn().setDelay(c.delay);
            set.triggerIn().setEnabled(true);
            // One stop in total: setting the delay while the input was off added none, only
            // enabling did.
            EXPECT_EQ(analyzerObject.stops, before + 1);
            EXPECT_EQ(bytes(set.triggerRequest()), record({0xF3, 0xFF, 1, 0, 1, 0, c.sent, 0, 0, 0}));
            // A trigger input change is delivered through triggerRequest() alone and leaves the
            // pending requests empty.
            EXPECT_TRUE(set.pendingRequests().empty());
            // Rebuilt after a change.
            set.triggerIn().setPolarity(ITriggerInFunction::Polarity::PositiveEdge);
            // Byte 3 was 0 in the request above and follows the polarity.
            EXPECT_EQ(bytes(set.triggerRequest())[3], 1);
            return 0;
        });
    }
}

TEST_F(ConnectorsTest, ApplyTriggerSettingsReachesTheInstrumentAndAFailedWriteIsLogged)
{
    attach(SimAnalyzer::create("hb6382", 5));
    auto set = onDevice([&] {
        auto s = std::make_unique<RavuviConnectors<S2RavuviRequest>>(executor(), 0);
        s->triggerIn().setEnabled(true);
        return s;
    });
    ExternalTriggerControlImpl control(executor(), io.get(), set.get());
    control.applyTriggerSettings();
    settle();
    const auto records = analyzer->log(SimUsbLogEntry::Kind::Record);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, record({0xF3, 0xFF, 0, 0, 1}));

    // Added after the first write has been checked, so the stall hits only the second
    // applyTriggerSettings().
    analyzer->faults().add({.target = FaultRule::Target::BulkOut, .action = FaultRule::Action::Stall});
    ::testing::internal::CaptureStderr();
    control.applyTriggerSettings();
    // The write must have finished before the captured stderr is read, or the message could be
    // missed.
    settle();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to apply trigger settings: "), std::string::npos) << err;
    // The set is destroyed on the device thread, where it was created.
    onDevice([&] {
        set.reset();
        return 0;
    });
}

// Observers added or removed from another thread: the queued change holds the watcher, so the function
// and every outside owner may go before it runs.
TEST_F(ConnectorsTest, QueuedWatcherChangesKeepTheWatcherAlive)
{
    struct Observer : IConnectorFunction::IWatcher::IObserver
    {
        void functionChanged(IConnectorFunction*) override {}
    } observer;
    for (const bool adding : {true, false}) {
        SCOPED_TRACE(adding ? "add" : "remove");
        auto function = std::make_unique<ReferenceInFunction>(executor());
        std::shared_ptr<IConnectorFunction::IWatcher> watcher = function->watcher();
        // Shows whether the watcher is still alive without keeping it alive itself.
        const std::weak_ptr<IConnectorFunction::IWatcher> weak = watcher;
        // The device thread is busy while the change is queued.
        std::promise<void> release;
        std::promise<void> busy;
        // Blocks the device thread until release is set, so whatever is queued next has to wait
        // behind this task.
        asio::post(executor(), [&] {
            busy.set_value();
            release.get_future().wait();
        });
        // Makes sure the blocking task is already running before the change is queued.
        busy.get_future().wait();
        if (adding)
            watcher->addObserver(&observer);
        else
            watcher->removeObserver(&observer);
        watcher.reset();
        function.reset();
        // A non-fatal check, so that a failure still reaches release.set_value() and the device
        // thread is let go.
        EXPECT_FALSE(weak.expired()); // held by the queued change
        release.set_value();
        // An empty call queued behind the change: once it returns, the change has run and given up
        // its hold on the watcher.
        onDevice([] { return 0; });
        EXPECT_TRUE(weak.expired());
    }
}

} // namespace
