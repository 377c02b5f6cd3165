// Teardown of the program's device objects in any order while the trigger system sweeps the
// selected analyzer (the demo analyzer, or one on the simulated USB bus) continuously: no object
// reaches one that is gone.
#include <dud/core/calibration/systemimpedance.h>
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

#include <sdk/timescale.h>

#include <QPointer>

#include <ostream>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace core_devices_test {
namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFor;

// The objects that are destroyed, in the order of a case.
enum class Part
{
    Selector,
    Controller,
    Trigger
};

struct TeardownCase
{
    const char* name;
    std::vector<Part> order;
    bool usb = false; // the analyzer on the simulated USB bus, driven through the SDK
    friend void PrintTo(const TeardownCase& c, std::ostream* out) { *out << c.name; }
};

class Teardown : public ::testing::TestWithParam<TeardownCase>
{
protected:
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    Teardown()
    {
        // The SDK's fixed waits at a hundredth.
        sdk::setTimeScale(0.01);
        manager.simBench().setSpeedFactor(0.0);
        trigger = std::make_unique<TriggerControl>(&sources, &inputController, &outputController);
        sources.add(triggersource::Source::Internal);
        controller = std::make_unique<ChannelController>(trigger.get(), &collection, &impedance, &undo);
        controller->setPowerSensorsCollection(&sensors);
        selector = std::make_unique<DeviceSelector>(controller.get(), trigger.get(), &manager, &impedance);
    }

    ~Teardown() override
    {
        // Whatever a case left, in the program's order.
        if (trigger)
            test::waitFinished(trigger->deinitalize());
        selector.reset();
        controller.reset();
        trigger.reset();
        sdk::setTimeScale(1.0);
    }

    // Time itself under test: queued work of the objects still alive runs for a moment, and must
    // not reach a part already gone.
    static void settle()
    {
        waitFor([] { return false; }, 60);
    }

    void destroy(Part part)
    {
        switch (part) {
        case Part::Selector:
            selector.reset();
            break;
        case Part::Controller:
            controller.reset();
            break;
        case Part::Trigger:
            trigger.reset();
            break;
        }
    }

    devices::DeviceManager manager;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    PowerSensorsCollection sensors{nullptr};
    SystemImpedanceController impedance;
    ChannelCollection collection;
    std::unique_ptr<TriggerControl> trigger;
    std::unique_ptr<ChannelController> controller;
    std::unique_ptr<DeviceSelector> selector;
};

TEST_P(Teardown, InAnyOrderWhileTheTriggerSweeps)
{
    if (GetParam().usb) {
        ASSERT_TRUE(manager.plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 77));
        const devices::IDeviceInfo* usb = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
                    if (info->interfaceType() == devices::InterfaceType::Usb)
                        usb = info;
                }
                return usb != nullptr;
            },
            10000));
        selector->requestSelectVna(usb);
        ASSERT_TRUE(test::waitFinished(selector->selectionFuture(), 10000));
    } else {
        selector->initialize();
    }
    QPointer<devices::VnaBase> vna = selector->selectedVna();
    ASSERT_TRUE(vna);
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }, 5000));
    // The channel sweeps continuously through the selector's pool.
    ASSERT_TRUE(test::waitFinished(controller->applyTriggerModeToAllChannels(Triggerable::Mode::Continuous)));
    ASSERT_TRUE(waitFor([&] { return trigger->isRunning(); }, 5000));
    ASSERT_EQ(trigger->pool(), selector->devicePool());

    for (const Part part : GetParam().order) {
        const bool triggerAlive = trigger != nullptr;
        destroy(part);
        if (part == Part::Selector) {
            EXPECT_TRUE(vna.isNull());
            if (triggerAlive) {
                // The trigger system let the pool go with the selector and sweeps no more.
                EXPECT_EQ(trigger->pool(), nullptr);
                EXPECT_FALSE(trigger->isInitialized());
            }
        }
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Teardown,
    ::testing::Values(
        TeardownCase{"SelectorControllerTrigger", {Part::Selector, Part::Controller, Part::Trigger}},
        TeardownCase{"SelectorTriggerController", {Part::Selector, Part::Trigger, Part::Controller}},
        TeardownCase{"ControllerSelectorTrigger", {Part::Controller, Part::Selector, Part::Trigger}},
        TeardownCase{"ControllerTriggerSelector", {Part::Controller, Part::Trigger, Part::Selector}},
        TeardownCase{"UsbSelectorControllerTrigger", {Part::Selector, Part::Controller, Part::Trigger}, true},
        TeardownCase{
            "UsbControllerTriggerSelector", {Part::Controller, Part::Trigger, Part::Selector}, true}),
    [](const ::testing::TestParamInfo<TeardownCase>& info) { return std::string(info.param.name); });

// A pool that goes while the trigger system holds it (its owner did not release it) reads as
// none: the trigger system neither sweeps on it nor reaches it when it stops.
TEST(TriggerPool, APoolDestroyedUnderTheTriggerSystemReadsAsNone)
{
    TriggerSourceContainer sources;
    sources.add(triggersource::Source::Internal);
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    auto pool = std::make_unique<devices::DevicePool>();
    trigger.initialize(pool.get());
    EXPECT_EQ(trigger.pool(), pool.get());
    // Another pool's release does not touch it.
    devices::DevicePool other;
    trigger.releasePool(&other);
    EXPECT_EQ(trigger.pool(), pool.get());
    EXPECT_TRUE(trigger.isInitialized());

    pool.reset();
    EXPECT_EQ(trigger.pool(), nullptr);
    trigger.trigger(triggersource::Source::Internal);
    EXPECT_TRUE(test::waitFinished(trigger.deinitalize()));
}

} // namespace
} // namespace core_devices_test
