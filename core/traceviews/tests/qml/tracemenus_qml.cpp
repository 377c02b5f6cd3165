// The memory menu, the time-domain menu and the gate markers, loaded offscreen on the core's QML
// components and the styled controls, over the trace controller of a simulated analyzer's channel.
#include <dud/charts/tracedomain.h>
#include <dud/controls/skinsetplugin.h>
#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/gatingview.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/tracetypesmodel.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <netcalc/network/vnaenums.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QThread>

#include <gtest/gtest.h>

#include "trace_support.h"

namespace dud::core::test {

// Stands in for the channel until it exists: its trace controller and cable correction.
class FakeChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* traceController MEMBER traceController CONSTANT)
    Q_PROPERTY(QObject* cableCorrectionSettings MEMBER cableCorrectionSettings CONSTANT)
    Q_PROPERTY(QObject* stimulusKeeper MEMBER stimulusKeeper CONSTANT)

public:
    // Plain pointers the fixture fills in; nothing is owned here. The properties are CONSTANT and
    // have no change signal, so a binding would not notice a later assignment: set them before any
    // QML is loaded.
    QObject* traceController = nullptr;
    QObject* cableCorrectionSettings = nullptr;
    QObject* stimulusKeeper = nullptr;
};

// Gives the menus the activeChannel they reach the trace controller through. SetUp assigns
// activeChannel and leaves channels null, so a QML component used with this object has to cope
// with a null channels.
class FakeChannelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* activeChannel MEMBER activeChannel CONSTANT)
    Q_PROPERTY(QObject* channels MEMBER channels CONSTANT)

public:
    // Invokable so that QML can call it by name; it ignores its argument, and activeChannel stays
    // as SetUp left it.
    Q_INVOKABLE void activate(QObject*) {}
    QObject* activeChannel = nullptr;
    QObject* channels = nullptr;
};

} // namespace dud::core::test

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::test;
using dud::test::waitFinished;
using dud::test::waitFor;

// Each test gets its own simulated device, measurement and trace controller with one active trace.
// A test loads a QML component, emits the signals its controls would emit for a user, and checks
// both the trace behind it and what the component then shows.
class TraceMenusTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, since the style and the type registrations are process-wide.
    // The style has to be chosen before the first component that imports Qt Quick Controls is
    // loaded; setting it later has no effect.
    static void SetUpTestSuite()
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        controls::SkinsetPlugin::registerTypes();
        registerTraceQmlTypes();
        // Exposes the enums of the vna namespace to QML under one name. Uncreatable, because a
        // namespace has values to read but nothing to instantiate.
        qmlRegisterUncreatableMetaObject(vna::staticMetaObject, "dud.vna", 1, 0, "VnaConstants", QString());
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // Builds from the bottom up: device, measurement, axis, trace controller, one trace, and last
    // the fake channel that hands them to QML. A failed ASSERT here ends the set-up, and gtest
    // then skips the test body.
    void SetUp() override
    {
        devices::DeviceConstraints constraints;
        constraints.setPortsCount(2);
        const devices::DemoVnaDeviceInfo info("hb6382", "menus", constraints, false, false);
        vna = manager.createVna(info);
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
        // A linear sweep of 101 points: time domain and gating are available.
        const auto axis = std::make_shared<Abscissa>(dud::test::linearPoints(101, 10e6, 1.01e9),
                                                     utils::Range<double>{10e6, 1.01e9},
                                                     vna::DistributionType::Linear, units::UnitType::Hertz);
        // The update is asynchronous. Waiting for it makes sure that the trace below is added to a
        // measurement that already has its 101 points.
        const QFuture<void> updated = measurement->requestUpdateAbscissa(axis);
        ASSERT_TRUE(waitFinished(updated));
        // The controller is given raw pointers to the measurement, the cable settings and the undo
        // manager, so all three have to outlive it; the order of the members below sees to that.
        traces = std::make_unique<TraceController>(measurement.get(),
                                                   QList<TraceType>{constants::scatteringTrace()},
                                                   QThread::currentThread(), &cable, &undo);
        traces->addTrace({constants::scatteringTrace(), {1, 0}});
        ASSERT_NE(traces->activeTrace(), nullptr);
        // No sweep measures it here: what it holds counts as its data, as values a client hands it,
        // so that the menus take memory of it and normalize it.
        auto* measured = qobject_cast<MeasuringTraceBase*>(traces->activeTrace()->dataTrace());
        ASSERT_NE(measured, nullptr);
        measured->markDataGiven();
        // The view does not have to report the data at once after markDataGiven, so this polls
        // until it does. The tests can then use the memory commands straight away.
        ASSERT_TRUE(waitFor([&] { return traces->activeTrace()->showsData(); }));
        channel.traceController = traces.get();
        channel.cableCorrectionSettings = &cable;
        channels.activeChannel = &channel;
    }

    // The loaded objects are deleted while the engine, the channel and the traces they are bound
    // to still exist, as members are destroyed after TearDown.
    void TearDown() override { qDeleteAll(loaded); }

    // Creates a component from the resources and makes it the root that find() searches. An ASSERT
    // inside a helper leaves just the helper, so a caller that goes on to use the object checks
    // HasFatalFailure() itself. Calling it again replaces object and item, but the earlier roots
    // stay alive in loaded.
    void load(const char* file, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/resources/qml/") + QLatin1String(file)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set before the bindings are first evaluated, so required
        // properties are satisfied and no binding sees them unset. The caller owns the returned
        // object, hence the list on which TearDown works.
        object = component.createWithInitialProperties(properties);
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        loaded << object;
        item = qobject_cast<QQuickItem*>(object);
        // A root that is not a QQuickItem leaves item null and is given no size. The width of 320
        // px matters to the gate marker test, whose expected positions are worked out from it.
        if (item) {
            item->setWidth(320);
            item->setHeight(200);
        }
        // Delivers the events that creation and resizing have posted before a test reads any
        // property.
        QCoreApplication::processEvents();
    }

    // By object name among the children, and among the entries of a menu and its submenus.
    static QObject* findIn(QObject* root, const QString& name)
    {
        // Depth first, and the first match wins, so a name should be unique below the loaded root.
        if (root->objectName() == name)
            return root;
        if (QObject* found = root->findChild<QObject*>(name))
            return found;
        // Entries of a menu need not be QObject children of it, so findChild can miss them. The
        // property is checked first because other kinds of object have no such list to open.
        if (root->property("contentData").isValid()) {
            QQmlListReference entries(root, "contentData");
            for (qsizetype i = 0; i < entries.count(); ++i) {
                QObject* entry = entries.at(i);
                if (QObject* found = entry ? findIn(entry, name) : nullptr)
                    return found;
                // A submenu stands in the list through its item.
                QObject* submenu = entry ? entry->property("subMenu").value<QObject*>() : nullptr;
                if (QObject* found = submenu ? findIn(submenu, name) : nullptr)
                    return found;
            }
        }
        return nullptr;
    }

    // Searches below the current object, which is the root loaded last unless a test puts an
    // earlier one back. A missing name is recorded as a failure with that name, and null is
    // returned.
    QObject* find(const char* name) const
    {
        QObject* found = findIn(object, QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // For a QQuickItem this property is the effective visibility, so a row inside a hidden parent
    // counts as hidden. A misspelt name returns false but still fails the test through find(), so
    // EXPECT_FALSE cannot pass by mistake.
    bool visible(const char* name) const
    {
        QObject* found = find(name);
        return found && found->property("visible").toBool();
    }
    // Looked up through the active trace on each call, so there has to be one; SetUp asserts it.
    ITrace* dataTrace() const { return traces->activeTrace()->dataTrace(); }
    MemoryTraceController* memory() const { return traces->activeTrace()->memoryTraceController(); }

    // The order of these members is part of the design: they are destroyed from the bottom up, so
    // the engine goes before the channel objects, and the traces before the undo manager, cable
    // settings and measurement they point to.
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    CableCorrectionSettings cable;
    objkit::UndoManager undo;
    std::unique_ptr<TraceController> traces;
    FakeChannel channel;
    FakeChannelController channels;
    QQmlEngine engine;
    // The current root, and the same object as an item where it is one. Neither pointer owns it;
    // loaded keeps track of what to delete.
    QObject* object = nullptr;
    QQuickItem* item = nullptr;
    QList<QObject*> loaded;
};

TEST_F(TraceMenusTest, MemoryMenuCapturesChoosesTheMathAndTheBuffer)
{
    load("sidebar/MemoryMenu.qml", {{"channelController", QVariant::fromValue<QObject*>(&channels)}});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(find("addMemoryButton")->property("enabled").toBool());
    // Emits the button's signal by name, which runs its QML handlers without a window or mouse
    // events. The new memory trace is there when the call returns, so no wait is needed.
    QMetaObject::invokeMethod(find("addMemoryButton"), "clicked");
    EXPECT_EQ(memory()->traces()->size(), 1);

    // "Data / Memory" is the trace's division.
    QObject* math = find("mathComboBox");
    EXPECT_EQ(math->property("currentText").toString(), "Off");
    QMetaObject::invokeMethod(math, "activated", Q_ARG(int, 1));
    auto* measured = qobject_cast<MeasuringTraceBase*>(dataTrace());
    // The math operation is changed asynchronously, unlike the capture above, so the text of the
    // box is read after the trace has taken the division.
    ASSERT_TRUE(waitFor([&] { return measured->mathOperation() == trace::MathOperation::Division; }));
    EXPECT_EQ(math->property("currentText").toString(), "Data / Memory");

    // The buffer: its rows appear with it; clearing empties the list.
    EXPECT_FALSE(visible("clearBufferRow"));
    // One memory trace exists already, yet there is nothing to choose from while the buffer is
    // off.
    EXPECT_FALSE(find("activeMemoryComboBox")->property("enabled").toBool());
    QMetaObject::invokeMethod(find("bufferSwitch"), "stateModified", Q_ARG(bool, true));
    EXPECT_TRUE(memory()->isMemoryBufferEnabled());
    EXPECT_TRUE(visible("clearBufferRow"));
    QMetaObject::invokeMethod(find("addMemoryButton"), "clicked");
    // With the buffer on, a second capture is kept beside the first and becomes the active one, as
    // its number shows.
    EXPECT_EQ(find("activeMemoryComboBox")->property("currentText").toString(), "Memory Trace 2");
    QMetaObject::invokeMethod(find("clearBufferButton"), "clicked");
    EXPECT_TRUE(memory()->traces()->isEmpty());
    EXPECT_FALSE(find("clearBufferButton")->property("enabled").toBool());

    // Data and memory shown or hidden.
    QMetaObject::invokeMethod(find("memorySwitch"), "stateModified", Q_ARG(bool, false));
    EXPECT_FALSE(memory()->memoryVisible());
    QMetaObject::invokeMethod(find("dataSwitch"), "stateModified", Q_ARG(bool, false));
    EXPECT_FALSE(traces->activeTrace()->dataVisible());
}

TEST_F(TraceMenusTest, TimeDomainMenuWritesTheTraceSettings)
{
    // The corrections manager is passed as an explicit null pointer, so the menu has to load and
    // work without one; the cable switch further down still reaches the settings held by the
    // channel.
    load("sidebar/TimeDomainMenu.qml", {{"channelController", QVariant::fromValue<QObject*>(&channels)},
                                        {"cableCorrectionsManager", QVariant::fromValue<QObject*>(nullptr)}});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(find("timeDomainSwitch")->property("enabled").toBool());
    EXPECT_TRUE(find("gatingSwitch")->property("enabled").toBool());
    // The state is set first and the signal emitted second, as in a real toggle, so a handler that
    // reads checked sees the new value.
    find("timeDomainSwitch")->setProperty("checked", true);
    QMetaObject::invokeMethod(find("timeDomainSwitch"), "toggled");
    ASSERT_TRUE(waitFor([&] { return dataTrace()->timeDomainModeEnabled(); }));

    // The lowpass rows follow the window type; the user-defined width is a step rise for a step.
    EXPECT_FALSE(visible("extrapolateDcRow"));
    // The argument is the row in the box: 2 selects the lowpass impulse here, and 1 selects the
    // lowpass step below. Reordering the entries of the menu breaks these numbers.
    QMetaObject::invokeMethod(find("windowTypeComboBox"), "activated", Q_ARG(int, 2));
    ASSERT_TRUE(waitFor(
        [&] { return dataTrace()->timeDomainWindowType() == trace::TimeDomainWindowType::LowpassImpulse; }));
    EXPECT_TRUE(dataTrace()->isDutLowpass());
    EXPECT_TRUE(visible("extrapolateDcRow"));
    EXPECT_FALSE(visible("dcValueRow"));
    // A DC value has to be entered just when it is not extrapolated, so switching extrapolation
    // off brings up the value row.
    QMetaObject::invokeMethod(find("extrapolateDcSwitch"), "stateModified", Q_ARG(bool, false));
    ASSERT_TRUE(waitFor([&] { return !dataTrace()->DCEnabled(); }));
    EXPECT_TRUE(visible("dcValueRow"));
    EXPECT_FALSE(visible("impulseWidthRow"));
    QMetaObject::invokeMethod(find("windowShapeComboBox"), "activated", Q_ARG(int, 3));
    ASSERT_TRUE(waitFor(
        [&] { return dataTrace()->timeDomainWindowShape() == trace::TimeDomainWindowShape::UserDefined; }));
    EXPECT_TRUE(visible("impulseWidthRow"));
    EXPECT_EQ(find("impulseWidthRow")->property("labelText").toString(), "Impulse Width");
    // The width row stays in place when the window type changes; its label alone turns from
    // impulse width to step rise.
    QMetaObject::invokeMethod(find("windowTypeComboBox"), "activated", Q_ARG(int, 1));
    ASSERT_TRUE(waitFor(
        [&] { return dataTrace()->timeDomainWindowType() == trace::TimeDomainWindowType::LowpassStep; }));
    EXPECT_EQ(find("impulseWidthRow")->property("labelText").toString(), "Step Rise");

    // The gate, the unit and the reflection type.
    QMetaObject::invokeMethod(find("gateTypeSwitch"), "valueModified",
                              Q_ARG(int, static_cast<int>(vna::SelectionType::Notch)));
    // This switch sends the enum value itself, where the combo boxes send a row number.
    ASSERT_TRUE(waitFor([&] { return dataTrace()->gatingType() == vna::SelectionType::Notch; }));
    QMetaObject::invokeMethod(find("gateShapeComboBox"), "activated", Q_ARG(int, 2));
    ASSERT_TRUE(waitFor([&] { return dataTrace()->gatingShape() == vna::GatingWindowShape::Wide; }));
    QMetaObject::invokeMethod(find("unitComboBox"), "activated", Q_ARG(int, 1));
    ASSERT_TRUE(waitFor([&] { return dataTrace()->timeDomainUnit() == vna::ValueDimension::Distance; }));
    // The range fields follow the unit of the trace: once it shows distance, the gate is entered
    // in metres instead of seconds.
    EXPECT_EQ(find("gatingRange")->property("unitType").toInt(), static_cast<int>(units::UnitType::Meter));
    QMetaObject::invokeMethod(find("reflectionTypeSwitch"), "valueModified",
                              Q_ARG(int, static_cast<int>(vna::ReflectionType::RoundTrip)));
    ASSERT_TRUE(waitFor([&] { return dataTrace()->reflectionType() == vna::ReflectionType::RoundTrip; }));
    QMetaObject::invokeMethod(find("cableCorrectionSwitch"), "stateModified", Q_ARG(bool, true));
    // The settings object is changed directly by the switch, so this holds without a wait, unlike
    // the trace settings above.
    EXPECT_TRUE(cable.isEnabled());

    // Gating on from its header switch.
    find("gatingSwitch")->setProperty("checked", true);
    QMetaObject::invokeMethod(find("gatingSwitch"), "toggled");
    ASSERT_TRUE(waitFor([&] { return dataTrace()->gatingModeEnabled(); }));
    EXPECT_NE(traces->activeTrace()->gatingView(), nullptr);
}

TEST_F(TraceMenusTest, GateMarkersStandOnTheGateAndMoveIt)
{
    // Gating goes on first, because the view of the gate is fetched right after it and must exist
    // by then.
    ASSERT_TRUE(waitFinished(dataTrace()->requestSetGatingModeEnabled(true)));
    GatingView* gate = traces->activeTrace()->gatingView();
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(waitFinished(dataTrace()->requestSetGatingStart(-5e-9)));
    ASSERT_TRUE(waitFinished(dataTrace()->requestSetGatingStop(5e-9)));
    Charts::TraceDomain domain;
    domain.setRangeXY(-10e-9, 10e-9, -1, 1);
    // The domain and the gate are enough for the markers: the domain maps seconds to the 320 px
    // width that load() sets, and the gate supplies the positions.
    load("diagram/GatingView.qml", {{"domain", QVariant::fromValue<QObject*>(&domain)},
                                    {"gating", QVariant::fromValue<QObject*>(gate)}});
    if (HasFatalFailure())
        return;
    // 320 px for 20 ns: the start at 80 px, the stop marker left of 240 px, the centre around 160 px.
    EXPECT_NEAR(find("startMarker")->property("x").toDouble(), 80, 1e-9);
    // x is the left edge of an item, so the stop marker is expected at 228 px and the centre
    // marker at 154 px.
    EXPECT_NEAR(find("stopMarker")->property("x").toDouble(), 240 - 12, 1e-9);
    EXPECT_NEAR(find("centerMarker")->property("x").toDouble(), 160 - 6, 1e-9);
    // Without a value at the gate (the trace shows frequencies) the marker sits at the bottom.
    EXPECT_EQ(gate->startY(), -300.0);
    EXPECT_DOUBLE_EQ(find("startMarker")->property("y").toDouble(),
                     find("startBottomMarker")->property("y").toDouble());

    // Dragging the stop marker to 200 px puts the gate's stop at 2.5 ns.
    QMetaObject::invokeMethod(find("stopMarker"), "dragTo", Q_ARG(QVariant, 200.0));
    ASSERT_TRUE(waitFor([&] { return std::abs(dataTrace()->gatingStop() - 2.5e-9) < 1e-15; }));
    // The marker follows the gate after the trace has accepted the new stop, so its position is
    // polled too. It ends at 188 px, again 12 px left of the edge.
    ASSERT_TRUE(
        waitFor([&] { return std::abs(find("stopMarker")->property("x").toDouble() - (200 - 12)) < 1e-6; }));
}

TEST_F(TraceMenusTest, TraceContextMenuAndFunctionLabels)
{
    // qmlTypeId gives a negative number for a type that is not registered, so a failure names the
    // type missing from the module.
    for (const char* type : {"StaticTrace", "MemoryTrace", "MemoryTraceView", "MemoryTraceController",
                             "MemoryTraceCollection", "GatingView", "TraceView", "TraceHoldConstants"})
        EXPECT_GE(qmlTypeId("dud.core", 1, 0, type), 0) << type;

    TraceView* view = traces->activeTrace();
    load("tracemanager/TraceContextMenu.qml", {{"channel", QVariant::fromValue<QObject*>(&channel)},
                                               {"trace", QVariant::fromValue<QObject*>(view)}});
    if (HasFatalFailure())
        return;
    // Kept because each load() below replaces object, and the last step needs the menu again.
    QObject* menu = object;
    // One click does three things, checked in turn: it captures a memory trace, divides the data
    // by it, and hides the memory curve.
    QMetaObject::invokeMethod(find("normalizeItem"), "triggered");
    auto* measured = qobject_cast<MeasuringTraceBase*>(dataTrace());
    ASSERT_TRUE(waitFor([&] { return measured->mathOperation() == trace::MathOperation::Division; }));
    EXPECT_EQ(memory()->traces()->size(), 1);
    EXPECT_FALSE(memory()->memoryVisible());
    QMetaObject::invokeMethod(find("holdMaxItem"), "triggered");
    ASSERT_TRUE(waitFor([&] { return measured->traceHoldMode() == trace::TraceHoldMode::Max; }));

    load("tracemanager/TraceMemoryMathFunctionLabel.qml", {{"trace", QVariant::fromValue<QObject*>(view)}});
    EXPECT_TRUE(object->property("visible").toBool());
    EXPECT_EQ(object->property("text").toString(), "D/M");
    load("tracemanager/TraceMemorySettingsFunctionLabel.qml",
         {{"trace", QVariant::fromValue<QObject*>(view)}});
    // Normalizing has left the data visible and the memory hidden, so the label shows the data
    // alone. Choosing entry 1 shows both.
    EXPECT_EQ(object->property("text").toString(), "Dat");
    QMetaObject::invokeMethod(object, "choose", Q_ARG(QVariant, 1));
    EXPECT_TRUE(memory()->memoryVisible());
    EXPECT_EQ(object->property("text").toString(), "D&M");
    load("tracemanager/TraceHoldFunctionLabel.qml", {{"trace", QVariant::fromValue<QObject*>(view)}});
    EXPECT_TRUE(object->property("visible").toBool());
    EXPECT_EQ(object->property("text").toString(), "Max Hold");

    // Removing the trace from the menu.
    object = menu;
    // find() searches the current object, so the menu had to be put back first. The trace is gone
    // from the collection when the call returns.
    QMetaObject::invokeMethod(find("deleteTraceItem"), "triggered");
    EXPECT_EQ(traces->traces()->size(), 0);
}

} // namespace

#include "tracemenus_qml.moc"
