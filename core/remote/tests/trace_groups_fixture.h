// The trace command groups on the simulated analyzer: a connected two-port analyzer, the channel
// set with its first channel and trace, the command registry with every trace group and a
// client without socket that runs command lines through it.
#pragma once

#include "fake_client.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/power/powercalibration.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/remote/trace_lookups.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <dud/runners/multitask.h>

#include <QByteArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <pipeline_support.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace trace_groups_test {

using namespace dud;
using namespace dud::core;

// The numbers of a ","-separated reply; empty fields are skipped.
inline std::vector<double> numbers(const std::string& text)
{
    std::vector<double> values;
    for (const QByteArray& part : QByteArray::fromStdString(text).split(','))
        if (!part.isEmpty())
            values.push_back(part.toDouble());
    return values;
}

// Answers the command groups from plain public members, so a test can change what the host reports
// between two command lines.
class Host : public TraceCommandsHost
{
public:
    ChannelController* channelController() const override { return controller; }
    std::optional<int> selectedAnalyzerPortCount() const override { return ports; }
    std::optional<bool> selectedAnalyzerHasTimeDomain() const override { return timeDomain; }
    void setDistanceUnit(units::UnitType unit) override { distanceUnit = unit; }

    ChannelController* controller = nullptr;
    // Empty until the fixture's constructor fills it in from the analyzer's constraints.
    std::optional<int> ports;
    std::optional<bool> timeDomain = true;
    // Keeps the last unit passed to setDistanceUnit, where a test can read it back.
    units::UnitType distanceUnit = units::UnitType::Meter;
};

// One command line, what it must answer (nullptr: no reply) and the errors it must leave.
struct Case
{
    const char* line;
    const char* reply;
    // Compared as a whole list, so order and count matter. A case written with only a line and a
    // reply leaves this empty and therefore expects no errors.
    std::vector<int> errors;
};

class TraceGroupsTest : public ::testing::Test
{
protected:
    // Runs once per test suite, before its first fixture is constructed, so the formats and trace
    // creators are registered before any channel or trace exists.
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    TraceGroupsTest()
    {
        manager.simBench().setSpeedFactor(0.0);
        // Replies are compared as exact text, which noise would change from sweep to sweep.
        manager.simBench().setNoiseEnabled(false);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == "hb6382") {
                // The cast is unchecked: it relies on the model name to pick an entry that really
                // is a DemoVnaDeviceInfo.
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        vna->connectDevice();
        // The constraints and the port count are read from the analyzer further down, so the
        // connection is awaited first.
        dud::test::waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; });
        pool.setVna(vna.get());
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        host.controller = &controller;
        host.ports = vna->constraints().portsCount();
        registerTraceCommandGroups(&host, commands);
    }

    Channel* channel() const { return collection[0]; }
    TraceView* trace(int index = 0) const { return (*channel()->traces())[index]; }
    int traceCount() const { return channel()->traces()->size(); }

    // Sets a linear sweep on the first channel and runs it once.
    bool sweep(int points = 11, double start = 100e6, double stop = 1e9)
    {
        // The defaults give 11 points from 100 MHz to 1 GHz, 90 MHz apart.
        if (!dud::test::setLinearSweep(*channel()->ratioMeasurement(), points, start, stop)) {
            ADD_FAILURE() << "the sweep was not set";
            return false;
        }
        return sweepOnce();
    }
    bool sweepOnce()
    {
        // The spy must be connected before the task runs, or an early finished signal would go
        // uncounted.
        QSignalSpy finished(channel(), &Triggerable::finished);
        auto task = channel()->makeTriggerTask(&pool);
        if (!task) {
            ADD_FAILURE() << "no trigger task";
            return false;
        }
        task->run();
        // The signal is counted only once the task has finished. A timeout here returns false
        // without recording a failure, so the caller has to check the result.
        const bool done =
            dud::test::waitFor([&] { return task->isFinished(); }, 20000) && finished.count() >= 1;
        // The traces show what was set and swept.
        return done && dud::test::waitFinished(channel()->requestSettled(), 20000);
    }

    std::string ask(const std::string& line)
    {
        // Clearing first keeps an earlier command's reply from being taken for this one's.
        client.replies.clear();
        client.send(line);
        return client.lastReply();
    }

    // Runs the cases in order: each answers as given (or not at all) and leaves its errors.
    void run(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            // Names the command line in each failure message. The checks do not stop the loop, so
            // later cases still run, on whatever state the earlier ones left.
            SCOPED_TRACE(c.line);
            client.replies.clear();
            client.send(c.line);
            if (c.reply)
                EXPECT_EQ(client.lastReply(), c.reply);
            else
                EXPECT_TRUE(client.replies.empty()) << client.lastReply();
            EXPECT_EQ(client.errors(), c.errors);
        }
    }

    // Declaration order matters from here on: members are destroyed in reverse, so the pool goes
    // before the analyzer it points to, the controller before the trigger, collection and undo
    // manager it was given, and the client before the commands.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    devices::DevicePool pool;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    Host host;
    automation::ScpiCommands commands;
    dud::test::FakeClient client{commands};
};

} // namespace trace_groups_test
