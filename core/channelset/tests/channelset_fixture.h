// The channel set on the simulated analyzer: a channel controller with its collection, trigger
// control and power sensors, set up with one channel.
#pragma once

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace channelset_test {

using namespace dud;
using namespace dud::core;

// Builds the objects that the channel controller needs as plain members and hands them to each
// other by address, so a test starts with a working controller on a simulated device. The
// constructor picks the device and passes its plan factory and constraints to the controller.
// Tests then read the channels back through the small accessors. Member order matters: members are
// constructed from top to bottom and destroyed in reverse, so what is pointed at outlives its
// user.
class ChannelSetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest runs this once, before the first fixture of the suite is constructed, so both
        // registrations are in place when the constructor sets up the controller.
        registerMeasurementFormats();
        registerTraceCreators();
    }

    ChannelSetTest()
    {
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            // The downcast below relies on this model name belonging to a demo device, and vna is
            // dereferenced right after the loop, so the name must be among the found devices.
            if (info->modelName() == "hb6382") {
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
    }

    int count() const { return collection.size(); }
    Channel* at(int row) const { return collection[row]; }
    // A copy of the pointers, so a loop over it is not disturbed when rows of the collection
    // change.
    std::vector<Channel*> all() const { return {collection.begin(), collection.end()}; }
    // Every channel swept continuously on the internal trigger, by the analyzer of the pool (which
    // must outlive the sweeps).
    void sweepContinuously(devices::DevicePool& pool)
    {
        pool.setVna(vna.get());
        sources.add(triggersource::Source::Internal);
        trigger.initialize(&pool);
        // A failed assertion leaves only this function; the calling test goes on.
        ASSERT_TRUE(test::waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Continuous)));
    }
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    ChannelCollection collection;
    // Checks the model's signals and indexes during every test; in Fatal mode an inconsistency
    // aborts the run.
    QAbstractItemModelTester tester{&collection, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ChannelController controller{&trigger, &collection, nullptr, &undo};
};

} // namespace channelset_test
