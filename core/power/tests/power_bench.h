// A channel on the simulated analyzer "hb6382" with its trigger system, and the bench's power
// sensors as the program sees them: the external devices controller, the sensor collection the
// channel's measurement selects from, the first sensor connected and attached at port 1.
#pragma once

#include <dud/core/channelset/channel.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <pipeline_support.h>

namespace power_test {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;

// Base fixture whose set-up is split in two. The constructor builds the chain from the device
// manager through the connected analyzer and trigger system to a channel with a linear sweep;
// SetUp() then attaches and connects the sensor, where a failed ASSERT can stop the test.
// GoogleTest creates a new object for each test, so no channel or sensor state carries over.
class PowerBench : public ::testing::Test
{
protected:
    // Runs once per suite before its first fixture object is constructed, so the formats and trace
    // creators are already registered when the constructor creates a channel.
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // When no "hb6382" is found the constructor returns early and leaves channel null. SetUp()
    // then fails on its check of vna, so the test body does not run.
    PowerBench()
    {
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == "hb6382") {
                // The cast is unchecked and relies on the entry with this model name being a
                // DemoVnaDeviceInfo.
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        if (!vna)
            return;
        vna->connectDevice();
        EXPECT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        pool.setVna(vna.get());
        trigger.initialize(&pool);
        // Switched off before initialize(), which leaves connecting to SetUp(): it connects only
        // the first sensor, explicitly.
        externals.setConnectDevicesOnAdded(false);
        externals.initialize();
        channel = std::make_unique<Channel>(vna->measurePlanFactory(), vna->constraints(), nullptr, &sensors,
                                            &undo);
        // 11 points from 100e6 to 6e9 lie 590e6 apart.
        EXPECT_TRUE(test::setLinearSweep(*channel->ratioMeasurement(), points, start, stop));
    }

    // The sensors reach the collection through queued calls: on a loaded machine they may come
    // after the constructor, so they are waited for before a test reads them.
    void SetUp() override
    {
        ASSERT_TRUE(vna);
        bench().accessories().attachSensor(devices::sim::SimAccessories::sensorSerial(0), 0);
        ASSERT_TRUE(waitFor([&] { return sensors.size() == 2; })) << sensors.size();
        sensor()->connectToDevice();
        ASSERT_TRUE(waitFor([&] {
            return sensor()->connectionState() == PowerSensorDeviceView::ConnectionState::Connected;
        }));
    }

    // The channel goes first, while the analyzer, sensor collection and undo manager it was given
    // still exist. The trigger's shutdown is asynchronous, so it is waited for before the members
    // are destroyed.
    ~PowerBench() override
    {
        channel.reset();
        waitFinished(trigger.deinitalize());
    }

    devices::sim::SimBench& bench() { return manager.simBench(); }
    PowerSensorDeviceView* sensor() const { return sensors[0]; }
    devices::sim::DemoPowerSensor* device() const
    {
        return dynamic_cast<devices::sim::DemoPowerSensor*>(sensor()->sensor()->device());
    }

    static constexpr int points = 11;
    static constexpr double start = 100e6;
    static constexpr double stop = 6e9;

    // Declaration order matters: members are destroyed in reverse, so the manager outlives the
    // analyzer created from it, and the collection goes before the controller it points to.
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
    ExternalDevicesController externals{&manager};
    PowerSensorsCollection sensors{&externals};
    std::unique_ptr<Channel> channel;
};

} // namespace power_test
