// The trigger menu loaded offscreen on the core's QML components and the styled controls, over a
// real trigger control and ports on fake connector functions.
#include "fake_connectors.h"
#include "fake_triggerable.h"

#include <dud/core/trigger/rebuildtriggerports.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggercontrolview.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggerqmltypes.h>
#include <dud/core/trigger/triggersourcecontainer.h>

#include <dud/controls/skinsetplugin.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace dud::core::test {

// The menu receives this as a plain QObject, so the property and the invokable are found by name:
// both names must match what the QML calls.
class FakeChannelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* activeChannel READ activeChannel NOTIFY activeChannelChanged)

public:
    QObject* activeChannel() const { return channel; }
    Q_INVOKABLE void applyTriggerModeToAllChannels(int mode) { appliedModes.append(mode); }

    // Set before the menu loads. Nothing here emits activeChannelChanged, so a binding would miss
    // a later assignment.
    QObject* channel = nullptr;
    // One entry per call, in order, so a test can tell a mode sent to all channels from one
    // written to the active channel.
    QList<int> appliedModes;

signals:
    void activeChannelChanged();
};

// The properties are bound to the fields with MEMBER: a write from QML emits the notify signal
// when the value changes, but a write to the field from C++ does not, and the test then has to
// emit it.
class FakeEncoderView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSupported MEMBER isSupported CONSTANT)
    Q_PROPERTY(int start MEMBER start NOTIFY startChanged)
    Q_PROPERTY(int step MEMBER step NOTIFY stepChanged)
    Q_PROPERTY(int counter MEMBER counter NOTIFY counterChanged)

public:
    Q_INVOKABLE void apply() { ++applied; }
    // Declared CONSTANT and without a notify signal, so a test has to choose the value before
    // LOAD().
    bool isSupported = false;
    int start = 0;
    int step = 1;
    int counter = 0;
    int applied = 0;

signals:
    void startChanged();
    void stepChanged();
    void counterChanged();
};

} // namespace dud::core::test

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::test;
using Source = triggersource::Source;

// A failed ASSERT inside load() leaves only load(), not the test that called it. The macro checks
// for that and returns from the test body, so no test goes on with a null menu or page. The
// do/while makes it a single statement that needs its semicolon.
#define LOAD()                                                                                               \
    do {                                                                                                     \
        load();                                                                                              \
        if (HasFatalFailure())                                                                               \
            return;                                                                                          \
    } while (false)

// Wires a trigger control to real source, input and output containers and hands them to the menu
// together with the fake channel controller and encoder. Tests change either side, the C++ objects
// or the QML items, and check the other. A test prepares whatever the menu must see at creation,
// calls LOAD(), and then finds items by object name.
class TriggerMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static initializer runs once per process, at the first test. The style has to be
        // chosen before any QML that imports Qt Quick Controls is loaded, and cannot be changed
        // afterwards.
        static const bool styled = [] {
            qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
            QQuickStyle::setStyle(QStringLiteral("dud.controls"));
            QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
            controls::SkinsetPlugin::registerTypes();
            return true;
        }();
        (void)styled;
        registerTriggerQmlTypes();
        // The order gives the combo box rows the tests rely on: Internal is 0, Manual 1 and Bus 2.
        sources.add(Source::Internal);
        sources.add(Source::Manual);
        sources.add(Source::Bus);
        channel.requestSetMode(Triggerable::Mode::Continuous);
        channels.channel = &channel;
    }

    void TearDown() override
    {
        // The page was created in the menu's QML context, so it goes first. Both go here, while
        // the engine member still exists. After a failed load the pointers may be null, and
        // deleting null does nothing.
        delete page;
        delete menu;
    }

    void load()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/resources/qml/sidebar/TriggerMenu.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set before the bindings are first evaluated, so no binding sees a
        // missing controller. The two fakes are passed as QObject*, the trigger objects under
        // their own pointer types.
        menu = component.createWithInitialProperties({
            {"channelController", QVariant::fromValue<QObject*>(&channels)},
            {"trigger", QVariant::fromValue(&view)},
            {"triggerInputPortController", QVariant::fromValue(&inputController)},
            {"encoderView", QVariant::fromValue<QObject*>(&encoder)},
            {"triggerOutputPortController", QVariant::fromValue(&outputController)},
        });
        ASSERT_NE(menu, nullptr) << component.errorString().toStdString();
        // The menu holds one item whose content is a delegate component, not a finished item. The
        // test instantiates the delegate itself, in the menu's context, so that names used inside
        // it resolve as they do in the menu.
        QQmlListReference items(menu, "menuItems");
        ASSERT_EQ(items.count(), 1);
        auto* delegate = items.at(0)->property("delegate").value<QQmlComponent*>();
        ASSERT_NE(delegate, nullptr);
        page = qobject_cast<QQuickItem*>(delegate->create(qmlContext(menu)));
        ASSERT_NE(page, nullptr) << delegate->errorString().toStdString();
        // Lets work that was queued during creation finish before the first check.
        QCoreApplication::processEvents();
    }

    QObject* find(const char* name) const
    {
        // Searches the whole object tree below the page by objectName. A missing name is a
        // non-fatal failure that prints the name, and the caller gets null.
        QObject* found = page->findChild<QObject*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool visible(const char* name) const
    {
        QObject* o = find(name);
        // For an item, visible is the effective value: a row inside a hidden group reads false
        // even if its own binding is true.
        return o && o->property("visible").toBool();
    }
    // The action of a segment switch, by position.
    QObject* action(const char* switchName, int index) const
    {
        QQmlListReference actions(find(switchName), "actions");
        return actions.at(index);
    }
    void rebuild(devices::VnaBase& vna)
    {
        rebuildTriggerPorts(vna, inputs, outputs, inputController, outputController, sources);
    }

    // Members are built from top to bottom and destroyed in reverse. The controllers, the control
    // and the view take pointers to members above them, so those have to stay declared first.
    QQmlEngine engine;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl control{&sources, &inputController, &outputController};
    TriggerControlView view{&control};
    FakeChannelController channels;
    FakeTriggerable channel;
    FakeEncoderView encoder;
    QObject* menu = nullptr;
    QQuickItem* page = nullptr;
};

// Changes the source from C++ and checks that row and selection follow, then goes the other way,
// from the combo box to the control.
TEST_F(TriggerMenuTest, ManualTriggerRowFollowsTheSource)
{
    LOAD();
    EXPECT_FALSE(visible("manualTriggerRow"));
    QObject* combo = find("sourceComboBox");
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    control.requestSource(Source::Manual);
    EXPECT_TRUE(visible("manualTriggerRow"));
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
    EXPECT_EQ(combo->property("count").toInt(), 3);
    control.requestSource(Source::Bus);
    EXPECT_FALSE(visible("manualTriggerRow"));
    EXPECT_EQ(combo->property("currentIndex").toInt(), 2);

    // Choosing a row writes the view's source.
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 1));
    EXPECT_EQ(control.source(), Source::Bus); // the signal alone does not change the current value
    // A real choice moves the current index before activated is emitted. With both steps done, the
    // handler finds Manual as the current value and writes it.
    combo->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 1));
    EXPECT_EQ(control.source(), Source::Manual);
}

TEST_F(TriggerMenuTest, SourceMissingFromTheListShowsNoSelection)
{
    // An empty list: the control's None reads as Internal, which the list lacks.
    while (!sources.isEmpty())
        sources.remove(sources.at(0));
    // Removing the last source leaves the control without one.
    ASSERT_EQ(control.source(), Source::None);
    LOAD();
    EXPECT_EQ(find("sourceComboBox")->property("currentIndex").toInt(), -1);
    // Bus is now the single entry, so the loaded menu has to move from -1 to row 0 without being
    // created again.
    sources.add(Source::Bus);
    EXPECT_EQ(find("sourceComboBox")->property("currentIndex").toInt(), 0);
}

TEST_F(TriggerMenuTest, ModeAndApplyToAllChannels)
{
    LOAD();
    // The buttons stand for Continuous, Single and Hold at positions 0, 1 and 2. SetUp() put the
    // channel into Continuous.
    EXPECT_TRUE(action("modeSwitch", 0)->property("checked").toBool());
    EXPECT_FALSE(action("modeSwitch", 1)->property("checked").toBool());
    QMetaObject::invokeMethod(action("modeSwitch", 1), "trigger");
    EXPECT_EQ(channel.mode(), Triggerable::Mode::Single);
    EXPECT_TRUE(channels.appliedModes.isEmpty());

    // "Yes" applies the active channel's mode to all at once; later choices go to all.
    QMetaObject::invokeMethod(action("applyAllSwitch", 0), "trigger");
    // One entry: the earlier choice of Single went to the active channel alone, and switching to
    // "Yes" sent that mode on.
    EXPECT_EQ(channels.appliedModes, QList<int>{static_cast<int>(Triggerable::Mode::Single)});
    QMetaObject::invokeMethod(action("modeSwitch", 2), "trigger");
    EXPECT_EQ(channels.appliedModes.last(), static_cast<int>(Triggerable::Mode::Hold));
    // The fake controller merely records the mode. The channel staying at Single shows that the
    // menu does not write to it as well while "Yes" is chosen.
    EXPECT_EQ(channel.mode(), Triggerable::Mode::Single);
    QMetaObject::invokeMethod(action("applyAllSwitch", 1), "trigger");
    QMetaObject::invokeMethod(action("modeSwitch", 0), "trigger");
    EXPECT_EQ(channel.mode(), Triggerable::Mode::Continuous);
    // Still Single and Hold: after "No", Continuous went to the active channel and not to the
    // controller.
    EXPECT_EQ(channels.appliedModes.size(), 2);
}

TEST_F(TriggerMenuTest, ScopeAndRestart)
{
    LOAD();
    QObject* scope = find("scopeSwitch");
    // The switch's value is not the button position: the first button carries 1, and choosing the
    // second gives 0.
    EXPECT_EQ(scope->property("value").toInt(), 1);
    QMetaObject::invokeMethod(action("scopeSwitch", 1), "trigger"); // "Active Ch"
    EXPECT_EQ(control.scope(), TriggerControl::Scope::ActiveChannel);
    EXPECT_EQ(scope->property("value").toInt(), 0);
    EXPECT_TRUE(find("restartButton")->property("enabled").toBool());
    QMetaObject::invokeMethod(find("restartButton"), "clicked");
}

TEST_F(TriggerMenuTest, PortGroupsFollowTheAnalyzer)
{
    encoder.isSupported = false;
    LOAD();
    // No rebuild has run yet, so both port collections are empty and their groups stay hidden.
    EXPECT_FALSE(visible("externalTriggerGroup"));
    EXPECT_FALSE(visible("triggerOutputGroup"));
    EXPECT_FALSE(find("encoderLoader")->property("active").toBool());

    FakeConnectors connectors;
    FakeTriggerIn in(0);
    FakePlainOut plain(0);
    FakeImmediateDelayedOut immediate(1);
    connectors.add({&in});
    connectors.add({&plain, &immediate});
    FakeVna vna(&connectors);
    rebuild(vna);
    EXPECT_TRUE(visible("externalTriggerGroup"));
    EXPECT_TRUE(visible("triggerOutputGroup"));
    EXPECT_EQ(find("inputPortComboBox")->property("currentIndex").toInt(), 0);
    EXPECT_EQ(find("inputEventSwitch")->property("value").toInt(), 0);
    QMetaObject::invokeMethod(action("inputEventSwitch", 1), "trigger");
    // Reads the fake instrument's own field, so the choice must have passed through the port and
    // not just changed the switch.
    EXPECT_EQ(in.m_event, sdk::ITriggerInFunction::Event::OnPoint);
    EXPECT_EQ(find("inputPositionComboBox")->property("currentIndex").toInt(), 0);

    // A plain output: no Type, no Manual Trigger, no Pulse Width.
    EXPECT_EQ(find("outputPortComboBox")->property("currentIndex").toInt(), 0);
    EXPECT_FALSE(visible("outputTypeRow"));
    EXPECT_FALSE(visible("outputManualTriggerRow"));
    EXPECT_FALSE(visible("pulseWidthRow"));
    QObject* function = find("outputFunctionComboBox");
    EXPECT_EQ(function->property("count").toInt(), 6);
    EXPECT_EQ(function->property("currentIndex").toInt(), 4); // EndOfScan

    // The immediate output: Type shown; Software swaps the function list.
    outputController.activateAt(1);
    EXPECT_TRUE(visible("outputTypeRow"));
    EXPECT_FALSE(visible("outputManualTriggerRow"));
    // Set while the port is still in hardware mode. The port keeps it, so the switch to Software
    // shows row 2 at once.
    outputs[1]->setSoftwareFunction(TriggerOutputPort::SoftwareFunction::PeakLimitPass);
    QMetaObject::invokeMethod(action("outputTypeSwitch", 1), "trigger");
    EXPECT_EQ(outputs[1]->functionType(), TriggerOutputPort::FunctionType::Software);
    EXPECT_TRUE(visible("outputManualTriggerRow"));
    EXPECT_TRUE(visible("pulseWidthRow"));
    EXPECT_EQ(function->property("count").toInt(), 3);
    EXPECT_EQ(function->property("currentIndex").toInt(), 2);
    EXPECT_DOUBLE_EQ(find("pulseWidthSpinBox")->property("value").toDouble(), outputs[1]->pulseWidth());
    QMetaObject::invokeMethod(action("outputTypeSwitch", 0), "trigger");
    // The same combo box gets its six hardware entries back, and row 4 shows that EndOfScan
    // survived the time in software mode.
    EXPECT_EQ(function->property("count").toInt(), 6);
    EXPECT_EQ(function->property("currentIndex").toInt(), 4);
    EXPECT_FALSE(visible("pulseWidthRow"));

    // The header switch enables the active output.
    QObject* enabled = find("outputEnabledSwitch");
    EXPECT_FALSE(enabled->property("checked").toBool());
    // Set on the port, not on the switch, to check that the switch follows the port.
    outputs[1]->setIsEnabled(true);
    EXPECT_TRUE(enabled->property("checked").toBool());

    // Without outputs the group disappears; without inputs the input group.
    FakeConnectors bare;
    FakeVna bareVna(&bare);
    rebuild(bareVna);
    EXPECT_FALSE(visible("externalTriggerGroup"));
    EXPECT_FALSE(visible("triggerOutputGroup"));
}

TEST_F(TriggerMenuTest, LostTriggerInputFallsBackToInternal)
{
    FakeConnectors connectors;
    FakeTriggerIn first(0);
    FakeTriggerIn second(1);
    connectors.add({&first});
    connectors.add({&second});
    FakeVna vna(&connectors);
    rebuild(vna);
    LOAD();
    control.requestSource(Source::External);
    // Without this flag the controller leaves even the active input disabled, and there would be
    // no enabled input to lose.
    inputController.setEnableActiveExternalTrigger(true);
    ASSERT_TRUE(first.enabled());

    // Switching the active input disables the old one first: that is no loss.
    inputController.activateAt(1);
    // Reports from the instrument arrive through the event loop. Running it gives the disabling of
    // the first input the chance to be mistaken for a loss.
    spin(5);
    EXPECT_EQ(control.source(), Source::External);
    EXPECT_TRUE(second.enabled());

    // The instrument switches the input off (its connector now drives an output).
    second.state.enabled = false;
    // Writing the fake's state reports nothing, so the test notifies the port itself. The report
    // is delivered later, hence the wait for the fallback.
    second.state.watcher->notify(&second);
    ASSERT_TRUE(waitFor([&] { return control.source() == Source::Internal; }));
}

TEST_F(TriggerMenuTest, EncoderGroup)
{
    encoder.isSupported = true;
    encoder.counter = 17;
    LOAD();
    EXPECT_TRUE(find("encoderLoader")->property("active").toBool());
    QObject* field = find("encoderCounterField");
    // The counter is already 17, but the field shows 0 until Refresh is pressed.
    EXPECT_EQ(field->property("text").toString(), "0");
    QMetaObject::invokeMethod(find("encoderRefreshButton"), "pressed");
    EXPECT_EQ(field->property("text").toString(), "17");
    encoder.counter = 20;
    // The C++ write above emits nothing. Once refreshed, the field follows this signal without
    // another press.
    emit encoder.counterChanged();
    EXPECT_EQ(field->property("text").toString(), "20");
    // The spin box reports a double, while the encoder's start is an int: 5.0 arrives as 5.
    QMetaObject::invokeMethod(find("encoderStartSpinBox"), "valueModified", Q_ARG(double, 5));
    EXPECT_EQ(encoder.start, 5);
    QMetaObject::invokeMethod(find("encoderResetButton"), "clicked");
    EXPECT_EQ(encoder.applied, 1);
}

} // namespace

#include "triggermenu_test.moc"
