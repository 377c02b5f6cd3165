// Per-port power and slope commands whose channel goes while their setting waits in the
// channel's configuration queue: the command ends with an error, never as done.
#include "plugin_fixture.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/trigger/triggerable.h>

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
};

constexpr Case cases[] = {
    {"power, uncoupled", "SOUR2:POW:PORT2 -5", true},
    {"power, uncoupling waits", "SOUR2:POW:PORT2 -5", false},
    {"slope, uncoupled", "SOUR2:POW:SLOP:PORT2 0.5", true},
    {"slope, uncoupling waits", "SOUR2:POW:SLOP:PORT2 0.5", false},
};

TEST_F(Fixture, PortPowerCommandsWhoseChannelGoesMeanwhileEndWithAnError)
{
    auto* controller = plugin->channelController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFuture<void> added = controller->requestSetChannelsCount(2);
        ASSERT_TRUE(dud::test::waitForFinished(added));
        ASSERT_EQ(controller->channels()->size(), 2);
        // No sweep runs: a channel goes once the sweep running then has ended, and a sweep would wait
        // for the held configuration below.
        for (int i = 0; i < 2; ++i)
            channel(i)->setMode(dud::core::Triggerable::Mode::Hold);
        ASSERT_TRUE(dud::test::waitUntil([&] {
            return channel(0)->mode() == dud::core::Triggerable::Mode::Hold &&
                   channel(1)->mode() == dud::core::Triggerable::Mode::Hold && !channel(0)->isOnTrigger() &&
                   !channel(1)->isOnTrigger();
        }));
        dud::core::RatioMeasurement* measurement = channel(1)->ratioMeasurement();
        client->errors();
        if (c.uncoupledBefore) {
            EXPECT_EQ(ask("SOUR2:POW:PORT:COUP OFF;COUP?"), "0");
            EXPECT_EQ(client->errors(), std::vector<int>{});
        } else {
            EXPECT_EQ(ask("SOUR2:POW:PORT:COUP?"), "1");
        }

        Gate gate;
        QFuture<void> held = RatioMeasurementTest::holdConfiguration(*measurement, gate.promise.future());
        ASSERT_TRUE(dud::test::waitForFinished(held));
        QFuture<void> command = start(c.command);
        EXPECT_FALSE(command.isFinished());

        // The channel goes while the setting waits: its power selector and its queue go with it.
        QFuture<void> removed = controller->requestSetChannelsCount(1);
        ASSERT_TRUE(dud::test::waitForFinished(command));
        EXPECT_EQ(errorOf(command), -200);
        gate.release();
        ASSERT_TRUE(dud::test::waitForFinished(removed));
        ASSERT_EQ(controller->channels()->size(), 1);
    }
}

} // namespace
