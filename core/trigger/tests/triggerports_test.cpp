/*
 * Checks the trigger ports from the device functions up to the rebuild that creates them. A port
 * wraps one device function, a collection lists the ports as a Qt model, and a controller picks
 * the active one and saves or recalls them all. Some tests run on the simulated analyzer, others
 * on fakes whose state can be set or made to refuse. A setter writes to the function, and what the
 * instrument accepted decides the value shown; changes made by the instrument itself come back
 * through the event loop, so tests wait for them. The rebuild also decides whether External is
 * offered as a source.
 */
#include "fake_connectors.h"
#include "fake_triggerable.h"

#include <dud/core/trigger/rebuildtriggerports.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::test;
using Source = triggersource::Source;
using Feature = TriggerOutputPort::Feature;
using FunctionType = TriggerOutputPort::FunctionType;
using HardwareFunction = TriggerOutputPort::HardwareFunction;
using SoftwareFunction = TriggerOutputPort::SoftwareFunction;

// The simulated analyzer's ports after a rebuild.
class SimPortsTest : public ::testing::Test
{
protected:
    // Connecting finishes later, so the rebuild has to wait for the connected state. The size
    // checks at the end protect the accessors below, which index the collections without a check.
    void SetUp() override
    {
        manager.simBench().setSpeedFactor(0.0);
        vna = manager.createVna(*manager.anyDemoInfo());
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        // External is left out on purpose, since adding it is the rebuild's task when the analyzer
        // has an input.
        sources.add(Source::Internal);
        rebuild();
        ASSERT_EQ(inputs.size(), 1);
        ASSERT_EQ(outputs.size(), 2);
    }

    void rebuild() { rebuildTriggerPorts(*vna, inputs, outputs, inputController, outputController, sources); }

    // The accessors look the port up at each call because a rebuild replaces the port objects. A
    // pointer kept across rebuild() would be stale.
    TriggerInputPort* input() { return inputs[0]; }
    TriggerOutputPort* immediate() { return outputs[0]; }
    TriggerOutputPort* delayed() { return outputs[1]; }

    // Destruction runs from the bottom up: the controllers and ports go before the analyzer whose
    // functions they use, and the analyzer goes before the manager that created it.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
};

TEST_F(SimPortsTest, RebuildListsThePortsAndOffersExternal)
{
    EXPECT_TRUE(sources.contains(Source::External));
    // The rebuild makes the first port active. Ports that are merely appended to a collection
    // leave the index at -1.
    EXPECT_EQ(inputController.activeIndex(), 0);
    EXPECT_EQ(inputController.activePort(), input());
    EXPECT_EQ(outputController.activeIndex(), 0);
    // The label is the port index plus one, so index 0 reads "1". In the input model it has role
    // 257, next to the port object at 256, while the output model gives it under role 0.
    EXPECT_EQ(inputs.data(inputs.index(0), 257).toString(), "1");
    EXPECT_EQ(inputs.data(inputs.index(0), 256).value<TriggerInputPort*>(), input());
    EXPECT_FALSE(inputs.data(inputs.index(0), 258).isValid());
    EXPECT_EQ(outputs.data(outputs.index(0), 0).toString(), "1");
    EXPECT_EQ(outputs.data(outputs.index(1), 0).toString(), "2");
    EXPECT_EQ(immediate()->availableFeatures(), Feature::TriggerOutput | Feature::SoftwareTrigger);
    // The single feature is wrapped in the flags type so that both sides of the comparison have
    // the same type.
    EXPECT_EQ(delayed()->availableFeatures(), TriggerOutputPort::AvailableFeatures(Feature::TriggerOutput));
    EXPECT_EQ(immediate()->hardwareFunction(), HardwareFunction::EndOfScan);

    // A delayed output in hardware mode writes 1 µs to the instrument.
    auto* function = dynamic_cast<sdk::ITriggerOutDelayedFunction*>(delayed()->deviceFunction());
    ASSERT_NE(function, nullptr);
    EXPECT_DOUBLE_EQ(function->delay(), 1e-6);
    EXPECT_DOUBLE_EQ(delayed()->pulseWidth(), 1e-6);

    // Rebuilding again replaces the ports; the External source stays.
    QSignalSpy removed(&sources, &TriggerSourceContainer::sourceRemoved);
    rebuild();
    EXPECT_EQ(inputs.size(), 1);
    EXPECT_EQ(outputs.size(), 2);
    // Removing External and adding it again would look the same in the list, but a control using
    // it would fall back to another source in between. Zero removals rule that out.
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(SimPortsTest, InputSettersReadTheInstrumentBack)
{
    using namespace TriggerInputEnums;
    TriggerInputPort* port = input();
    QSignalSpy event(port, &TriggerInputPort::triggerEventChanged);
    QSignalSpy polarity(port, &TriggerInputPort::polarityChanged);
    QSignalSpy position(port, &TriggerInputPort::positionChanged);
    QSignalSpy delay(port, &TriggerInputPort::delaySecondsChanged);

    port->setTriggerEvent(Event::OnPoint);
    // The repeated value must not emit again, so one signal is expected for two calls.
    port->setTriggerEvent(Event::OnPoint);
    EXPECT_EQ(port->triggerEvent(), Event::OnPoint);
    EXPECT_EQ(event.count(), 1);
    // Goes through the property by name, as QML does, and so also checks that the enum converts
    // from a QVariant.
    port->setProperty("polarity", QVariant::fromValue(Polarity::PositiveEdge));
    EXPECT_EQ(port->polarity(), Polarity::PositiveEdge);
    EXPECT_EQ(polarity.count(), 1);
    const Position start = port->position();
    // Picks a position that differs from the current one, so the setter has a change to report
    // whatever the simulation starts with.
    const Position other = start == Position::BeforeSetup ? Position::BeforeSampl : Position::BeforeSetup;
    port->setPosition(other);
    EXPECT_EQ(port->position(), other);
    EXPECT_EQ(position.count(), 1);
    // Any non-zero value is the set flag.
    port->setTriggerEvent(static_cast<Event>(7));
    EXPECT_EQ(event.count(), 1);

    port->setDelaySeconds(2.5);
    EXPECT_DOUBLE_EQ(port->delaySeconds(), 2.5);
    EXPECT_EQ(delay.count(), 1);
    // The new value differs from 2.5 by about 2.5e-14. The setter treats that as equal and does
    // not emit.
    port->setDelaySeconds(2.5 * (1 + 1e-14));
    EXPECT_EQ(delay.count(), 1);
    // Refused by the instrument: the getter keeps showing its value.
    port->setDelaySeconds(150.0);
    EXPECT_DOUBLE_EQ(port->delaySeconds(), 2.5);
    // NaN is unequal to everything, itself included, so a plain test for change would let it
    // through. The delay has to stay at 2.5.
    port->setDelaySeconds(std::nan(""));
    EXPECT_DOUBLE_EQ(port->delaySeconds(), 2.5);
}

TEST(TriggerInputPort, RefusedValuesStaySilent)
{
    using namespace TriggerInputEnums;
    FakeTriggerIn function;
    // The fake now ignores writes. The getters must show its old values, and since nothing
    // changed, no signal may be emitted.
    function.state.refuse = true;
    TriggerInputPort port(&function);
    QSignalSpy event(&port, &TriggerInputPort::triggerEventChanged);
    QSignalSpy enabled(&port, &TriggerInputPort::enabledChanged);
    port.setTriggerEvent(Event::OnPoint);
    EXPECT_EQ(port.triggerEvent(), Event::OnSweep);
    port.setEnabled(true);
    EXPECT_FALSE(port.enabled());
    port.setPolarity(Polarity::PositiveEdge);
    EXPECT_EQ(port.polarity(), Polarity::NegativeEdge);
    EXPECT_EQ(event.count(), 0);
    EXPECT_EQ(enabled.count(), 0);

    // 0 to 0 emits nothing either.
    function.state.refuse = false;
    QSignalSpy delay(&port, &TriggerInputPort::delaySecondsChanged);
    // Zero is the edge case of a relative comparison, since the tolerance shrinks to nothing
    // there.
    port.setDelaySeconds(0.0);
    EXPECT_EQ(delay.count(), 0);
}

TEST(TriggerInputPort, InstrumentChangesArriveQueued)
{
    FakeTriggerIn function;
    // Held by pointer so that the test can destroy the port while a report is still on its way.
    auto port = std::make_unique<TriggerInputPort>(&function);
    QSignalSpy enabled(port.get(), &TriggerInputPort::enabledChanged);
    function.state.watcher->notify(&function);
    // notify() has returned, but the signal comes only once the event loop runs.
    EXPECT_EQ(enabled.count(), 0);
    ASSERT_TRUE(waitFor([&] { return enabled.count() == 1; }));
    // A report after the port died reaches nobody.
    function.state.watcher->notify(&function);
    // The destructor has to take the port off the watcher's list, and the report queued just
    // before must not reach the destroyed object. The spin below gives such a call the time to
    // arrive.
    port.reset();
    EXPECT_TRUE(function.state.watcher->observers.empty());
    spin(10);
}

class InputControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken by reference because each port keeps working on the array element itself. The
        // pointer difference gives 0 and 1 as port indices.
        for (auto& f : functions) {
            f.state.index = static_cast<std::uint32_t>(&f - functions);
            inputs.append(std::make_unique<TriggerInputPort>(&f));
        }
    }
    FakeTriggerIn functions[2];
    TriggerInputPortCollection inputs;
    TriggerInputPortController controller{&inputs};
};

// Walks through the rule in both orders: first a port is activated without the flag, then the flag
// is set and the active port changes under it.
TEST_F(InputControllerTest, OnlyTheActivePortIsEnabledAndOnlyWithTheFlag)
{
    QSignalSpy portChanged(&controller, &TriggerInputPortController::activePortChanged);
    QSignalSpy indexChanged(&controller, &TriggerInputPortController::activeIndexChanged);
    EXPECT_EQ(controller.activeIndex(), -1);
    EXPECT_EQ(controller.activePort(), nullptr);

    // Enabled behind the controller's back, to show that activating one port also disables another
    // that the controller never enabled.
    functions[0].state.enabled = true;
    controller.activateAt(1); // disables the others even without the flag
    EXPECT_FALSE(functions[0].state.enabled);
    EXPECT_FALSE(functions[1].state.enabled);
    EXPECT_EQ(portChanged.count(), 1);
    EXPECT_EQ(indexChanged.count(), 1);

    controller.setEnableActiveExternalTrigger(true);
    EXPECT_TRUE(functions[1].state.enabled);
    // With the flag set, the enabled state moves along: port 0 goes on and port 1 goes off.
    controller.activateAt(0);
    EXPECT_TRUE(functions[0].state.enabled);
    EXPECT_FALSE(functions[1].state.enabled);
    controller.setEnableActiveExternalTrigger(false);
    EXPECT_FALSE(functions[0].state.enabled);
    EXPECT_EQ(inputs.data(inputs.index(1), 257).toString(), "2");
}

TEST_F(InputControllerTest, RecallAppliesOnlyTheElementsThatHaveAPort)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("ports.ini"), QSettings::IniFormat);
    // Three elements for two ports, so the last one has no port to go to.
    settings.beginWriteArray("trigger_input_ports", 3);
    for (int i = 0; i < 3; ++i) {
        settings.setArrayIndex(i);
        settings.setValue("trigger_input_port_trigger_event", 1);
        settings.setValue("trigger_input_port_polarity", 1);
        settings.setValue("trigger_input_port_position", 1);
        // The delays are 0.5, 1.5 and 2.5, different for each element, so a mix-up between
        // elements and ports would show.
        settings.setValue("trigger_input_port_delay", 0.5 + i);
    }
    settings.endArray();
    controller.recall(settings);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(functions[i].m_event, sdk::ITriggerInFunction::Event::OnPoint);
        EXPECT_EQ(functions[i].m_polarity, sdk::ITriggerInFunction::Polarity::PositiveEdge);
        EXPECT_EQ(functions[i].m_position, sdk::ITriggerInFunction::Position::BeforeSetup);
        EXPECT_DOUBLE_EQ(functions[i].m_delay, 0.5 + i);
    }

    QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
    controller.save(saved);
    // beginReadArray() returns the stored size: two ports were saved, not the three elements
    // recalled before.
    EXPECT_EQ(saved.beginReadArray("trigger_input_ports"), 2);
    saved.setArrayIndex(1);
    EXPECT_DOUBLE_EQ(saved.value("trigger_input_port_delay").toDouble(), 1.5);
    EXPECT_EQ(saved.value("trigger_input_port_trigger_event").toInt(), 1);
    saved.endArray();

    // Missing keys recall the defaults.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    empty.beginWriteArray("trigger_input_ports", 1);
    empty.setArrayIndex(0);
    // Gives the element some content without any of the keys a port reads.
    empty.setValue("unrelated", 1);
    empty.endArray();
    controller.recall(empty);
    EXPECT_EQ(functions[0].m_event, sdk::ITriggerInFunction::Event::OnSweep);
    EXPECT_DOUBLE_EQ(functions[0].m_delay, 0.0);
    // The array has one element, so the second port is not touched and keeps 1.5 instead of being
    // reset to the default.
    EXPECT_DOUBLE_EQ(functions[1].m_delay, 1.5);
}

// Switches the type back and forth and checks that each mode keeps its own function, while the
// instrument has a single position for both.
TEST_F(SimPortsTest, ImmediateOutputSwitchesBetweenHardwareAndSoftware)
{
    TriggerOutputPort* port = immediate();
    auto* function = port->deviceFunction();
    QSignalSpy widthChanged(port, &TriggerOutputPort::pulseWidthChanged);
    QSignalSpy featuresChanged(port, &TriggerOutputPort::availableFeaturesChanged);
    QSignalSpy rows(&outputs, &QAbstractItemModel::dataChanged);

    port->setFunctionType(FunctionType::Software);
    // PulseWidth is offered in software mode only, so the type change also changes the feature
    // set.
    EXPECT_EQ(port->availableFeatures(), Feature::TriggerOutput | Feature::SoftwareTrigger | Feature::PulseWidth);
    EXPECT_EQ(function->position(), sdk::ITriggerOutFunction::Position::Software);
    EXPECT_DOUBLE_EQ(port->pulseWidth(), 1e-3); // the width stored by the rebuild
    EXPECT_EQ(widthChanged.count(), 1);
    EXPECT_EQ(featuresChanged.count(), 1);
    // Role 257 holds the function of the current type. In software mode that is a
    // SoftwareFunction, and none has been chosen yet.
    EXPECT_EQ(outputs.data(outputs.index(0), 257).value<SoftwareFunction>(), SoftwareFunction::Undefined);
    QList<QList<int>> roles;
    // The third argument of dataChanged is the list of changed roles. Collecting them shows that
    // both the function and the pulse width were announced.
    for (const auto& row : rows)
        roles.append(row.at(2).value<QList<int>>());
    EXPECT_TRUE(roles.contains(QList<int>{257}));
    EXPECT_TRUE(roles.contains(QList<int>{259}));

    port->setSoftwareFunction(SoftwareFunction::PeakLimitPass);
    EXPECT_EQ(port->softwareFunction(), SoftwareFunction::PeakLimitPass);
    // Not a delayed output: the width is not clamped.
    port->setPulseWidth(5.0);
    EXPECT_DOUBLE_EQ(port->pulseWidth(), 5.0);

    port->setFunctionType(FunctionType::Hardware);
    EXPECT_EQ(port->availableFeatures(), Feature::TriggerOutput | Feature::SoftwareTrigger);
    // Hardware mode shows the fixed 1 µs, while the 5.0 from software mode stays stored.
    EXPECT_DOUBLE_EQ(port->pulseWidth(), 1e-6);
    EXPECT_EQ(function->position(), sdk::ITriggerOutFunction::Position::EndOfScan);
    port->setHardwareFunction(HardwareFunction::AfterSampling);
    EXPECT_EQ(function->position(), sdk::ITriggerOutFunction::Position::AfterSampling);
    port->setPolarity(TriggerOutputPort::Polarity::PositiveEdge);
    EXPECT_EQ(function->polarity(), sdk::ITriggerOutFunction::Polarity::PositiveEdge);
    // Without PulseWidth the width is refused.
    port->setPulseWidth(2e-3);
    // Back in software mode the width is again 5.0, so the 2e-3 set in hardware mode was dropped
    // and not kept for later.
    port->setFunctionType(FunctionType::Software);
    EXPECT_DOUBLE_EQ(port->pulseWidth(), 5.0);
}

// Covers both ways an enabled state can differ from the request: the instrument refuses it at
// once, or changes it later.
TEST_F(SimPortsTest, EnablingIsReadBackAndFollowsTheInstrument)
{
    // Both outputs share a connector: the instrument refuses a second enabled function.
    QSignalSpy first(immediate(), &TriggerOutputPort::isEnabledChanged);
    QSignalSpy second(delayed(), &TriggerOutputPort::isEnabledChanged);
    immediate()->setIsEnabled(true);
    EXPECT_TRUE(immediate()->isEnabled());
    EXPECT_TRUE(immediate()->deviceFunction()->enabled());
    delayed()->setIsEnabled(true);
    EXPECT_FALSE(delayed()->isEnabled());
    // The port first announces true, reads false back from the instrument and announces that as
    // well.
    EXPECT_EQ(second.count(), 2); // the request, then the correction

    // The instrument switches the output off by itself.
    immediate()->deviceFunction()->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !immediate()->isEnabled(); }));
    // At least one change to on and one to off. The number is left open upward because a report
    // may add further signals.
    EXPECT_GE(first.count(), 2);
}

TEST_F(SimPortsTest, InputEnabledFollowsTheInstrument)
{
    QSignalSpy enabled(input(), &TriggerInputPort::enabledChanged);
    // Nothing is set on the port, so both the signal and the new value must come from the
    // instrument's report.
    input()->deviceFunction()->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return enabled.count() >= 1; }));
    EXPECT_TRUE(input()->enabled());
}

// Without the SoftwareTrigger feature, both the software type and a software function are ignored,
// and the port stays as it was built.
TEST(TriggerOutputPort, PlainOutputHasNoSoftwareMode)
{
    FakePlainOut function;
    TriggerOutputPort port(&function);
    EXPECT_EQ(port.availableFeatures(), TriggerOutputPort::AvailableFeatures(Feature::TriggerOutput));
    port.setFunctionType(FunctionType::Software);
    EXPECT_EQ(port.functionType(), FunctionType::Hardware);
    port.setSoftwareFunction(SoftwareFunction::PeakLimitFail);
    EXPECT_EQ(port.softwareFunction(), SoftwareFunction::Undefined);
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-6);
    EXPECT_EQ(port.hardwareFunction(), HardwareFunction::EndOfScan);
}

TEST(TriggerOutputPort, ConstructionReadsTheInstrument)
{
    struct Case
    {
        int code;
        HardwareFunction hardware;
    };
    // Code 6 has no hardware function of its own here and reads as BeforeSetup, the same as code
    // 0.
    for (const Case c : {Case{0, HardwareFunction::BeforeSetup}, Case{3, HardwareFunction::ExternalTriggerReady},
                         Case{5, HardwareFunction::EndOfMeasurement}, Case{6, HardwareFunction::BeforeSetup}}) {
        SCOPED_TRACE(c.code);
        FakePlainOut function(4);
        // The fake is prepared before the port exists, because the constructor reads position and
        // polarity.
        function.m_position = static_cast<sdk::ITriggerOutFunction::Position>(c.code);
        function.m_polarity = sdk::ITriggerOutFunction::Polarity::PositiveEdge;
        TriggerOutputPort port(&function);
        EXPECT_EQ(port.hardwareFunction(), c.hardware);
        EXPECT_EQ(port.functionType(), FunctionType::Hardware);
        EXPECT_EQ(port.polarity(), TriggerOutputPort::Polarity::PositiveEdge);
        EXPECT_EQ(port.portIndex(), 4u);
    }
    // An immediate output the instrument drives by software starts in software mode.
    FakeImmediateDelayedOut software;
    software.m_position = sdk::ITriggerOutFunction::Position::Software;
    TriggerOutputPort port(&software);
    EXPECT_EQ(port.functionType(), FunctionType::Software);
    EXPECT_TRUE(port.availableFeatures().testFlag(Feature::PulseWidth));
    // Neither the 1e-6 of hardware mode nor the 1e-3 that resetPulseWidth() sets, so construction
    // applied neither of them.
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-5);
}

// For a delayed output the width has to lie between 1e-6 and 1e-3. Finite values outside are moved
// to the nearer limit, and the clamped value is also what reaches the function.
TEST(TriggerOutputPort, PulseWidthIsClampedIntoTheRange)
{
    FakeImmediateDelayedOut function;
    TriggerOutputPort port(&function);
    // Called in hardware mode, where the shown width stays fixed. The 1e-3 it stores appears after
    // the switch to software.
    port.resetPulseWidth();
    port.setFunctionType(FunctionType::Software);
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-3);
    EXPECT_DOUBLE_EQ(function.m_width, 1e-3);
    port.setPulseWidth(5.0);
    // 5.0 lies above the range and becomes 1e-3; below, 1e-9 becomes 1e-6.
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-3);
    port.setPulseWidth(1e-9);
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-6);
    EXPECT_DOUBLE_EQ(function.m_width, 1e-6);
    port.setPulseWidth(2e-4);
    EXPECT_DOUBLE_EQ(function.m_width, 2e-4);
    port.setPulseWidth(std::nan(""));
    // Infinity is dropped, not clamped: clamping would have given 1e-3, but the width stays at
    // 2e-4.
    port.setPulseWidth(INFINITY);
    EXPECT_DOUBLE_EQ(port.pulseWidth(), 2e-4);
}

TEST(TriggerOutputPort, RecallWithAMissingPulseWidth)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("port.ini"), QSettings::IniFormat);
    // The function type is the only key, with 1 for Software. The width is missing, so recall
    // falls back to its default.
    settings.setValue("trigger_output_port_function_type", 1);
    {
        SCOPED_TRACE("PulseWidth available: 1 s clamped");
        FakeImmediateDelayedOut function;
        TriggerOutputPort port(&function);
        // The type has to be recalled before the width, since the width is accepted only once
        // PulseWidth is available.
        port.recall(settings);
        EXPECT_EQ(port.functionType(), FunctionType::Software);
        EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-3);
    }
    {
        SCOPED_TRACE("no PulseWidth: ignored");
        FakePlainOut function;
        TriggerOutputPort port(&function);
        port.recall(settings);
        // The plain output refuses the software type, so the port stays in hardware mode and the
        // default width has nowhere to go.
        EXPECT_EQ(port.functionType(), FunctionType::Hardware);
        EXPECT_DOUBLE_EQ(port.pulseWidth(), 1e-6);
    }
    {
        SCOPED_TRACE("saved and recalled");
        FakeImmediateDelayedOut a;
        TriggerOutputPort port(&a);
        port.setFunctionType(FunctionType::Software);
        port.setSoftwareFunction(SoftwareFunction::PeakLimitFail);
        port.setPolarity(TriggerOutputPort::Polarity::PositiveEdge);
        port.setPulseWidth(3e-4);
        port.setIsEnabled(true);
        QSettings out(dir.filePath("saved.ini"), QSettings::IniFormat);
        port.save(out);
        FakeImmediateDelayedOut b;
        TriggerOutputPort copy(&b);
        // The second port sits on a fresh function, so each non-default value below must have come
        // through the settings.
        copy.recall(out);
        EXPECT_TRUE(copy.isEnabled());
        EXPECT_EQ(copy.functionType(), FunctionType::Software);
        EXPECT_EQ(copy.softwareFunction(), SoftwareFunction::PeakLimitFail);
        EXPECT_EQ(copy.polarity(), TriggerOutputPort::Polarity::PositiveEdge);
        EXPECT_DOUBLE_EQ(copy.pulseWidth(), 3e-4);
        // Recall has to reach the instrument too, not just the port's own fields.
        EXPECT_EQ(b.m_position, sdk::ITriggerOutFunction::Position::Software);
    }
    {
        SCOPED_TRACE("values out of range are dropped");
        QSettings bad(dir.filePath("bad.ini"), QSettings::IniFormat);
        bad.setValue("trigger_output_port_function_type", 9);
        bad.setValue("trigger_output_port_hardware_function", 42);
        bad.setValue("trigger_output_port_software_function", -3);
        FakeImmediateDelayedOut function;
        TriggerOutputPort port(&function);
        // None of 9, 42 and -3 is a valid enum value. Each is ignored on its own, and the port
        // keeps what it had after construction.
        port.recall(bad);
        EXPECT_EQ(port.functionType(), FunctionType::Hardware);
        EXPECT_EQ(port.hardwareFunction(), HardwareFunction::EndOfScan);
        EXPECT_EQ(port.softwareFunction(), SoftwareFunction::Undefined);
    }
}

TEST(TriggerOutputCollection, RolesAndEditing)
{
    FakeImmediateDelayedOut a(0);
    FakePlainOut b(1);
    TriggerOutputPortCollection outputs;
    outputs.append(std::make_unique<TriggerOutputPort>(&a));
    outputs.append(std::make_unique<TriggerOutputPort>(&b));
    EXPECT_EQ(outputs.roleNames().value(0), "display");
    EXPECT_EQ(outputs.roleNames().value(259), "pulseWidth");
    const QModelIndex first = outputs.index(0);
    EXPECT_EQ(outputs.data(first, 0).toString(), "1");
    // The label under role 0 is derived from the port index, so it cannot be edited.
    EXPECT_FALSE(outputs.setData(first, "x", 0));
    EXPECT_TRUE(outputs.setData(first, QVariant::fromValue(HardwareFunction::BeforeSampling), 257));
    EXPECT_EQ(outputs[0]->hardwareFunction(), HardwareFunction::BeforeSampling);
    EXPECT_EQ(outputs.data(first, 257).value<HardwareFunction>(), HardwareFunction::BeforeSampling);
    // A plain int is refused even where it would fit the enum: roles 257 and 258 accept just a
    // value of the matching enum type.
    EXPECT_FALSE(outputs.setData(first, 3, 257));
    EXPECT_FALSE(outputs.setData(first, 1, 258));
    EXPECT_TRUE(outputs.setData(first, QVariant::fromValue(TriggerOutputPort::Polarity::PositiveEdge), 258));
    EXPECT_EQ(outputs.data(first, 258).value<TriggerOutputPort::Polarity>(), TriggerOutputPort::Polarity::PositiveEdge);
    EXPECT_TRUE(outputs.setData(first, 5e-4, 259)); // refused by the port's guard, but a setter was called
    EXPECT_DOUBLE_EQ(outputs.data(first, 259).toDouble(), 1e-6);
    // Row 5 does not exist, so index() returns an invalid index and setData() must reject it.
    EXPECT_FALSE(outputs.setData(outputs.index(5), 5e-4, 259));

    // Created after the edits above, so the count starts at zero and covers the one polarity
    // change.
    QSignalSpy changed(&outputs, &QAbstractItemModel::dataChanged);
    outputs[1]->setPolarity(TriggerOutputPort::Polarity::PositiveEdge);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // Naming the single changed role keeps views from reading the whole row again.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{258});

    TriggerOutputPortController controller(&outputs, nullptr);
    QSignalSpy active(&controller, &TriggerOutputPortController::activePortChanged);
    controller.setActivePort(outputs[1]);
    EXPECT_EQ(controller.activeIndex(), 1);
    controller.setProperty("activeIndex", 0);
    EXPECT_EQ(controller.activePort(), outputs[0]);
    controller.setActivePort(nullptr);
    EXPECT_EQ(controller.activeIndex(), -1);
    // One signal for each step: to the second port, to the first through the index, and to none.
    EXPECT_EQ(active.count(), 3);
    QSignalSpy immediate(&controller, &TriggerOutputPortController::immediateTriggerActivated);
    // Called by name, which works only while the method is known to the meta-object system, as QML
    // needs it.
    QMetaObject::invokeMethod(&controller, "activateImmediateTrigger");
    EXPECT_EQ(immediate.count(), 1);

    // The array: one element per port; recall ignores extra elements.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("outputs.ini"), QSettings::IniFormat);
    controller.save(settings);
    settings.beginReadArray("trigger_output_ports");
    settings.setArrayIndex(1);
    EXPECT_EQ(settings.value("trigger_output_port_polarity").toInt(), 1);
    settings.endArray();
    // Moves the port away from the saved value, so that recall has something to restore.
    outputs[1]->setPolarity(TriggerOutputPort::Polarity::NegativeEdge);
    controller.recall(settings);
    EXPECT_EQ(outputs[1]->polarity(), TriggerOutputPort::Polarity::PositiveEdge);
}

// Takes the same collections and controllers through three analyzers in turn: one with an input,
// one with an output only, and one without connectors.
TEST(RebuildTriggerPorts, ExternalSourceComesAndGoes)
{
    // The functions are declared before the collections, so they are destroyed after the ports
    // that point to them.
    FakeConnectors withInputs;
    FakeTriggerIn in(0);
    FakePlainOut out(1);
    FakeImmediateDelayedOut both(2);
    FakePlainOut reference(3);
    withInputs.add({&in, &out});
    // A null entry stands among the functions, and the rebuild has to skip it.
    withInputs.add({&both, nullptr});
    FakeConnectors outputsOnly;
    outputsOnly.add({&out});
    FakeVna first(&withInputs);
    FakeVna second(&outputsOnly);
    FakeVna none(nullptr);

    TriggerSourceContainer sources;
    sources.add(Source::Internal);
    sources.add(Source::Manual);
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController(&inputs);
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController(&outputs, nullptr);
    // The control watches the source list. It is what moves the selection when External is taken
    // away.
    TriggerControl control(&sources, &inputController, &outputController);

    rebuildTriggerPorts(first, inputs, outputs, inputController, outputController, sources);
    EXPECT_EQ(inputs.size(), 1);
    ASSERT_EQ(outputs.size(), 2);
    // The outputs keep the order of the connectors: port 1 comes from the first one and port 2
    // from the second.
    EXPECT_EQ(outputs[1]->portIndex(), 2u);
    EXPECT_TRUE(sources.contains(Source::External));
    control.requestSource(Source::External);
    EXPECT_EQ(control.source(), Source::External);
    inputController.setEnableActiveExternalTrigger(true);
    EXPECT_TRUE(in.enabled());

    // The input is selected and enabled at this point, so the rebuild has to drop a port that is
    // in use.
    rebuildTriggerPorts(second, inputs, outputs, inputController, outputController, sources);
    EXPECT_EQ(inputs.size(), 0);
    EXPECT_EQ(inputController.activePort(), nullptr);
    EXPECT_EQ(outputs.size(), 1);
    // The rebuild selects the first of the new outputs, not the old port object, which is gone.
    EXPECT_EQ(outputController.activeIndex(), 0);
    EXPECT_FALSE(sources.contains(Source::External));
    EXPECT_EQ(control.source(), Source::Internal); // fell back to the first source

    // An analyzer without connectors counts as one without ports: both lists are emptied and the
    // active index returns to -1.
    rebuildTriggerPorts(none, inputs, outputs, inputController, outputController, sources);
    EXPECT_EQ(inputs.size(), 0);
    EXPECT_EQ(outputs.size(), 0);
    EXPECT_EQ(outputController.activeIndex(), -1);
}

} // namespace
