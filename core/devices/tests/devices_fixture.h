// The objects the device selector hands the analyzer to, as the core plug-in builds them: trigger
// control with its ports, channel controller with its collection, system impedance, and the device
// manager with the simulated analyzers.
#pragma once

#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/objkit/undomanager.h>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace devices_test {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;

class DevicesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    DevicesTest()
    {
        manager.simBench().setSpeedFactor(0.0);
        sources.add(triggersource::Source::Internal);
        sources.add(triggersource::Source::Manual);
        controller.setPowerSensorsCollection(&sensors);
    }

    ~DevicesTest() override
    {
        // The trigger system lets the channels and the analyzer go before they are destroyed.
        waitFinished(trigger.deinitalize());
        waitFinished(controller.requestClear());
    }

    // A listed analyzer of the model, or null.
    const devices::IDeviceInfo* infoOf(const QString& model) const
    {
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == model)
                return info;
        }
        return nullptr;
    }

    devices::VnaBase::ConnectionState state() const
    {
        return selector.selectedVna() ? selector.selectedVna()->connectionState()
                                      : devices::VnaBase::Unavailable;
    }
    bool waitForState(devices::VnaBase::ConnectionState wanted)
    {
        return waitFor([&] { return state() == wanted; }, 5000);
    }
    // Time itself under test: queued work runs for a moment, after which a test checks what must
    // not have happened meanwhile.
    static void settle()
    {
        waitFor([] { return false; }, 30);
    }

    devices::DeviceManager manager;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    SystemImpedanceController impedance;
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, &impedance, &undo};
    DeviceSelector selector{&controller, &trigger, &manager, &impedance};
};

} // namespace devices_test
