// Per-port power and slope commands whose channel goes while their setting waits in the
// channel's configuration queue: the command ends with an error, never as done.
#include "plugin_fixture.h"

#include <dud/core/ratio/ratiomeasurement.h>

#include <QPromise>

namespace {

using Fixture = dud::test::PluginFixture;
using dud::testing::RatioMeasurementTest;

// A hold on a channel's configuration queue, released when it goes.
struct Gate
{
    Gate() { promise.start(); }
    ~Gate() { release(); }
    void release()
    {
        if (!promise.future().isFinished())
            promise.finish();
    }
    QPromise<void> promise;
};

struct Case
{
    const char* name;
    const char* command;
    // The ports are uncoupled before: the setting is queued at once, without uncoupling first.
    bool uncoupledBefore;
    // The uncoupling runs and the setting then waits behind a second hold (the setting itself is
    // dropped, not the uncoupling before it).
    bool settingWaits;
};

constexpr Case cases[] = {
    {"power, uncoupled", "SOUR2:POW:PORT2 -5", true, false},
    {"power, uncoupling waits", "SOUR2:POW:PORT2 -5", false, false},
    {"power, setting waits after uncoupling", "SOUR2:POW:PORT2 -5", false, true},
    {"slope, uncoupled", "SOUR2:POW:SLOP:PORT2 0.5", true, false},
    {"slope, uncoupling waits", "SOUR2:POW:SLOP:PORT2 0.5", false, false},
    {"slope, setting waits after uncoupling", "SOUR2:POW:SLOP:PORT2 0.5", false, true},
};

TEST_F(Fixture, PortPowerCommandsWhoseChannelGoesMeanwhileEndWithAnError)
{
    auto* controller = plugin->channelController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFuture<void> added = controller->requestSetChannelsCount(2);
        ASSERT_TRUE(dud::test::waitUntil([&] { return added.isFinished(); }));
        ASSERT_EQ(controller->channels()->size(), 2);
        dud::core::RatioMeasurement* measurement = channel(1)->ratioMeasurement();
        client->errors();
        if (c.uncoupledBefore) {
            EXPECT_EQ(ask("SOUR2:POW:PORT:COUP OFF;COUP?"), "0");
            EXPECT_EQ(client->errors(), std::vector<int>{});
        } else {
            EXPECT_EQ(ask("SOUR2:POW:PORT:COUP?"), "1");
        }

        Gate first;
        Gate second;
        QFuture<void> held = RatioMeasurementTest::holdConfiguration(*measurement, first.promise.future());
        ASSERT_TRUE(dud::test::waitUntil([&] { return held.isFinished(); }));
        QFuture<void> command = start(c.command);
        if (c.settingWaits) {
            // Queued behind the uncoupling: once this hold runs, the uncoupling is done and its
            // continuation queues the setting behind the hold.
            QFuture<void> heldAgain =
                RatioMeasurementTest::holdConfiguration(*measurement, second.promise.future());
            first.release();
            ASSERT_TRUE(dud::test::waitUntil([&] { return heldAgain.isFinished(); }));
        }
        EXPECT_FALSE(command.isFinished());

        // The channel goes while the setting waits: its power selector and its queue go with it.
        QFuture<void> removed = controller->requestSetChannelsCount(1);
        ASSERT_TRUE(dud::test::waitUntil([&] { return command.isFinished(); }));
        EXPECT_EQ(errorOf(command), -200);
        first.release();
        second.release();
        ASSERT_TRUE(dud::test::waitUntil([&] { return removed.isFinished(); }));
        ASSERT_EQ(controller->channels()->size(), 1);
    }
}

} // namespace
