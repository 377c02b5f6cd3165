// Connector functions of the simulated analyzer through the hub: the four reference functions,
// writes the analyzer refuses, routes, settings remembered per analyzer with their history, save
// and recall, reads while the analyzer reports changes from its own thread, and the encoder view.
#include "devices_fixture.h"

#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/encoderview.h>
#include <dud/devices/controls.h>
#include <dud/devices/sim/demovna.h>

#include <dud/utils/futures.h>

#include <sdk/connectors.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace devices_test;
using FunctionType = ConnectorFunctionBase::FunctionType;

// The analyzer's own function of the kind, read directly.
sdk::IConnectorFunction* deviceFunction(devices::VnaBase& vna, devices::ConnectorFunctionType type)
{
    // Walks the connectors in order and returns the first function of the wanted kind. The read
    // goes past the hub and its cached objects, so the tests can compare what the hub shows with
    // what the analyzer holds.
    for (sdk::IConnector* connector : vna.connectors()->connectors()) {
        for (sdk::IConnectorFunction* function : connector->functions()) {
            if (function->type() == type)
                return function;
        }
    }
    // Null means no connector carries the kind. The tests use the result without a check, so the
    // model they create must have the function.
    return nullptr;
}

// Each test makes its own analyzers as locals while the hub is a member of the fixture, so at the
// end of a test the analyzers go first and the hub after them. A test may therefore end with its
// analyzer still current in the hub.
class HubTest : public DevicesTest
{
protected:
    // The caller owns the analyzer. It comes straight from the device manager and does not pass
    // through the fixture's selector, so hot plug does not connect it and each test decides when
    // the connection happens.
    std::unique_ptr<devices::VnaBase> makeVna(const QString& model, const QString& serial)
    {
        devices::DemoVnaDeviceInfo info(model, serial, devices::DeviceConstraints(), true, false);
        return manager.createVna(info);
    }
    // Connecting finishes later, so the event loop runs until the state is reached or 5000 ms have
    // passed. Disconnecting, below, is checked right after the call without any waiting.
    static bool connectVna(devices::VnaBase& vna)
    {
        vna.connectDevice();
        return waitFor([&] { return vna.connectionState() == devices::VnaBase::Connected; }, 5000);
    }
    static bool disconnectVna(devices::VnaBase& vna)
    {
        vna.disconnectDevice();
        return vna.connectionState() == devices::VnaBase::Available;
    }

    ConnectorFunctionsHub hub;
};

// Follows the change signal through the life of one analyzer: one signal when it is set, none when
// it is set again, at least one more on connecting, and one when it is released. The count after
// connecting is a lower bound because the number of rebuilds is not part of the rule.
TEST_F(HubTest, TheFourReferenceFunctionsOfTheConnectedAnalyzer)
{
    auto vna = makeVna("hb6382", "00000011");
    QSignalSpy changed(&hub, &ConnectorFunctionsHub::functionsChanged);
    hub.setCurrentDevice(vna.get());
    EXPECT_EQ(changed.count(), 1);
    hub.setCurrentDevice(vna.get());
    EXPECT_EQ(changed.count(), 1) << "the same analyzer: not even a rebuild";
    // The key is model, colon, serial number: "hb6382" and "00000011" give "hb6382:00000011". The
    // remembered settings are filed under the same key.
    EXPECT_EQ(hub.deviceKey(), QStringLiteral("hb6382:00000011"));

    ASSERT_TRUE(connectVna(*vna));
    EXPECT_GE(changed.count(), 2) << "rebuilt once connected";
    ASSERT_NE(hub.referenceIn(), nullptr);
    ASSERT_NE(hub.referenceInRoute(), nullptr);
    ASSERT_NE(hub.referenceOut(), nullptr);
    ASSERT_NE(hub.referenceOutSwitchable(), nullptr);
    EXPECT_EQ(hub.referenceIn()->typeName(), QStringLiteral("Reference IN"));
    EXPECT_EQ(hub.referenceInRoute()->typeName(), QStringLiteral("Reference In Route"));
    EXPECT_EQ(hub.referenceOut()->typeName(), QStringLiteral("Reference Out"));
    // Both output functions carry the same display name, so code that must tell them apart has to
    // compare the type and not the name.
    EXPECT_EQ(hub.referenceOutSwitchable()->typeName(), QStringLiteral("Reference Out"));
    EXPECT_FALSE(hub.referenceIn()->enabled());

    changed.clear();
    hub.setCurrentDevice(nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hub.referenceIn(), nullptr);
}

// Follows a write from the cached object to the analyzer and back. The steps build on each other:
// the reference input enabled first is what makes the analyzer refuse the route input later.
TEST_F(HubTest, WritesReachTheAnalyzerAndARefusedOneSpringsBack)
{
    auto vna = makeVna("hb6382", "00000012");
    hub.setCurrentDevice(vna.get());
    ASSERT_TRUE(connectVna(*vna));
    ReferenceInFunction* in = hub.referenceIn();
    ReferenceInRouteFunction* routed = hub.referenceInRoute();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(routed, nullptr);

    // The cache holds the request at once; QML hears of it once the analyzer answered.
    QSignalSpy inChanged(in, &ConnectorFunctionBase::enabledChanged);
    // Writes through the Qt property system, as a QML binding would. No event runs before the two
    // checks that follow, so the cached flag is already true while the signal count is still 0.
    in->setProperty("enabled", true);
    EXPECT_TRUE(in->enabled());
    EXPECT_EQ(inChanged.count(), 0);
    ASSERT_TRUE(waitFor([&] { return inChanged.count() >= 1; }));
    EXPECT_TRUE(deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceIn)->enabled());

    // The same value again sends nothing; forced, it is sent again.
    inChanged.clear();
    in->setProperty("enabled", true);
    // A signal that must not come can only be shown by giving it time, so queued work runs for a
    // moment before the count is checked.
    settle();
    EXPECT_EQ(inChanged.count(), 0);
    // The second argument forces the write. Without it, a value equal to the cached one is
    // dropped, as the step before showed.
    in->setEnabled(true, true);
    EXPECT_TRUE(waitFor([&] { return inChanged.count() == 1; }));

    // The analyzer allows one enabled function per connector: the route input is refused, and the
    // switch springs back once the analyzer reports it.
    QSignalSpy routedChanged(routed, &ConnectorFunctionBase::enabledChanged);
    routed->setEnabled(true, false);
    // The flag reads true until the refusal arrives, so this check has to come before the event
    // loop runs again.
    EXPECT_TRUE(routed->enabled());
    ASSERT_TRUE(waitFor([&] { return !routed->enabled(); }));
    EXPECT_FALSE(deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute)->enabled());
    EXPECT_GE(routedChanged.count(), 1);

    // A route change is sent and signalled once; the same route sends nothing.
    QSignalSpy route(routed, &ReferenceInRouteFunction::routeChanged);
    // The step relies on a fresh analyzer whose route is not yet 1. Were it 1 already, the call
    // would count as a repeat, send nothing, and the wait for the signal would time out.
    routed->setRoute(1);
    ASSERT_TRUE(waitFor([&] { return route.count() == 1; }));
    EXPECT_EQ(routed->route(), 1);
    const auto* device = dynamic_cast<sdk::IReferenceInRouteFunction*>(
        deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute));
    EXPECT_EQ(device->route(), 1);
    routed->setRoute(1);
    settle();
    EXPECT_EQ(route.count(), 1);

    // Detached (the analyzer disconnected), reads answer false at once and writes do nothing.
    ASSERT_TRUE(disconnectVna(*vna));
    // A null device function leaves just the cached flag, with type Auxiliary and port index 0 as
    // the fallbacks.
    ConnectorFunctionBase orphan{nullptr};
    orphan.setEnabled(true, false);
    EXPECT_TRUE(orphan.enabled()) << "without a device the object is a plain flag";
    EXPECT_EQ(orphan.type(), FunctionType::Auxiliary);
    EXPECT_EQ(orphan.portIndex(), 0u);
}

// A device function whose writes end the way the test asks: failed or cancelled.
class RefusingFunction : public ConnectorFunctionBase::Function
{
public:
    explicit RefusingFunction(bool fail) : m_fail(fail) {}
    devices::ConnectorFunctionType type() const override
    {
        return devices::ConnectorFunctionType::ReferenceIn;
    }
    // Differs from the fallback 0 of an object without a device function, so the test can see that
    // the index is really asked from here.
    std::uint32_t portIndex() const override { return 2; }
    QFuture<bool> enabled() override { return utils::readyFuture(false); }
    QFuture<void> setEnabled(bool) override
    {
        // Both futures are already finished when they are returned: one holds an exception, the
        // other is cancelled and has no result. Code that takes the result without looking at the
        // outcome would fail on either.
        return m_fail ? utils::exceptionalFuture(std::runtime_error("refused")) : utils::canceledFuture();
    }
    // Without a proxy no change notice can come from the device, so the flag can spring back only
    // through the outcome of the write itself.
    devices::ConnectorFunctionObserverProxy* observerProxy() override { return nullptr; }

private:
    bool m_fail;
};

// The write has ended before setEnabled returns, yet the request still shows as true right
// afterwards; the correction arrives with the event loop. Exactly one signal is expected, for the
// spring-back, and none for the request.
TEST(ConnectorFunctionRefusals, AFailedOrCancelledWriteShowsTheFlagTheDeviceKept)
{
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failed" : "cancelled");
        ReferenceInFunction function(std::make_shared<RefusingFunction>(fail));
        EXPECT_EQ(function.portIndex(), 2u);
        QSignalSpy changed(&function, &ConnectorFunctionBase::enabledChanged);
        function.setEnabled(true, false);
        EXPECT_TRUE(function.enabled()) << "the request shows at once";
        ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));
        EXPECT_FALSE(function.enabled()) << "and springs back once the device refused it";
    }
}

TEST(ConnectorFunctionTypes, NamesAndDeviceValues)
{
    // 11 is one past the last known device value, 10. Such a value maps to Unknown, whose name is
    // empty, and not to one of the real kinds.
    EXPECT_EQ(ConnectorFunctionBase::typeFromFunction(static_cast<devices::ConnectorFunctionType>(11)),
              FunctionType::Unknown);
    EXPECT_TRUE(ConnectorFunctionBase::functionTypeName(FunctionType::Unknown).isEmpty());
    // The values 0 to 10 must keep their numbers in both enumerations. Saved settings store the
    // type as a number, for instance 7 for the switchable reference output, so renumbering would
    // give stored entries another meaning.
    for (int value = 0; value <= 10; ++value)
        EXPECT_EQ(static_cast<int>(ConnectorFunctionBase::typeFromFunction(
                      static_cast<devices::ConnectorFunctionType>(value))),
                  value);
    EXPECT_EQ(ConnectorFunctionBase::functionTypeName(FunctionType::TriggerOutDelayed),
              QStringLiteral("Trigger OUT Delayed"));
}

// Sets three things through one hub, saves them, puts the analyzer back to the opposite values and
// lets a second hub restore them. The restore must wait for the connection, since setting the
// current device alone applies nothing.
TEST_F(HubTest, SettingsComeBackWhenTheAnalyzerIsReadyAgain)
{
    auto vna = makeVna("hb6382", "00000013");
    hub.setCurrentDevice(vna.get());
    ASSERT_TRUE(connectVna(*vna));
    // The reference input stays off here, so the analyzer accepts the route input. The wait below
    // watches the switchable output, the last of the three writes.
    hub.referenceInRoute()->setRoute(1);
    hub.referenceInRoute()->setEnabled(true, false);
    hub.referenceOutSwitchable()->setEnabled(true, false);
    ASSERT_TRUE(waitFor([&] {
        return deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceOutSwitchable)->enabled();
    }));

    // Saved with the state and recalled into a fresh hub.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    hub.save(settings);
    // Arrays in QSettings count from 1, so a single remembered analyzer is entry 1 with a size of
    // 1.
    EXPECT_EQ(settings.value("connector_functions/device_history/1/key").toString(), "hb6382:00000013");
    EXPECT_EQ(settings.value("connector_functions/device_history/size").toInt(), 1);
    // Lets this hub release the analyzer before its functions are changed behind its back, so the
    // second hub is the one that restores the settings.
    hub.setCurrentDevice(nullptr);

    // The analyzer forgets (another program used it), then comes back.
    ASSERT_TRUE(disconnectVna(*vna));
    // Written directly to the analyzer's functions, past any hub. With both functions off and the
    // route at 0, each value checked at the end differs from the starting point and must come from
    // the recalled settings.
    deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute)->setEnabled(false);
    deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceOutSwitchable)->setEnabled(false);
    dynamic_cast<sdk::IReferenceInRouteFunction*>(
        deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute))
        ->setRoute(0);

    ConnectorFunctionsHub other;
    other.recall(settings);
    EXPECT_EQ(other.deviceHistory(), QStringList{"hb6382:00000013"});
    other.setCurrentDevice(vna.get());
    EXPECT_FALSE(other.referenceOutSwitchable()->enabled()) << "nothing applied before it is ready";
    ASSERT_TRUE(connectVna(*vna));
    ASSERT_TRUE(waitFor([&] {
        return deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceOutSwitchable)->enabled();
    }));
    EXPECT_TRUE(deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute)->enabled());
    EXPECT_EQ(dynamic_cast<sdk::IReferenceInRouteFunction*>(
                  deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceInRoute))
                  ->route(),
              1);
    EXPECT_EQ(other.referenceInRoute()->route(), 1);
}

// Six analyzers with the serial numbers 00000101 to 00000106 are used in turn. The history holds
// five with the newest first, so the sixth pushes out 00000101, and its stored state goes with it.
TEST_F(HubTest, FiveAnalyzersAreRemembered)
{
    // Keeps all six analyzers alive until the end, so the missing entry is due to the limit and
    // not to an analyzer being destroyed.
    std::vector<std::unique_ptr<devices::VnaBase>> analyzers;
    for (int i = 1; i <= 6; ++i) {
        analyzers.push_back(makeVna("hb6382", QStringLiteral("0000010%1").arg(i)));
        hub.setCurrentDevice(analyzers.back().get());
        ASSERT_TRUE(connectVna(*analyzers.back()));
        hub.referenceOut()->setEnabled(true, false);
        ASSERT_TRUE(waitFor([&] { return hub.referenceOut()->enabled(); }));
        hub.setCurrentDevice(nullptr);
    }
    ASSERT_EQ(hub.deviceHistory().size(), 5);
    EXPECT_EQ(hub.deviceHistory().front(), QStringLiteral("hb6382:00000106"));
    EXPECT_FALSE(hub.states().contains(QStringLiteral("hb6382:00000101")));
    EXPECT_EQ(hub.states().size(), 5);

    // Without a serial number the model alone is the key.
    auto unnamed = makeVna("hb3725", QString());
    EXPECT_EQ(ConnectorFunctionsHub::makeDeviceKey(unnamed.get()), QStringLiteral("hb3725"));
    EXPECT_TRUE(ConnectorFunctionsHub::makeDeviceKey(nullptr).isEmpty());
}

// The file is written by hand without the device_history array, so the name of the group,
// "hb6382:1", has to serve as the key.
TEST_F(HubTest, RecallTakesTheDeviceGroupsWithoutHistoryAndSkipsIncompleteEntries)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("connector_functions/hb6382:1/functions/size", 2);
    settings.setValue("connector_functions/hb6382:1/functions/1/type", 4);
    settings.setValue("connector_functions/hb6382:1/functions/1/port_index", 0);
    settings.setValue("connector_functions/hb6382:1/functions/2/type", 7);
    settings.setValue("connector_functions/hb6382:1/functions/2/port_index", 0);
    settings.setValue("connector_functions/hb6382:1/functions/2/enabled", true);
    // The route "x" is not a number, yet the entry stays because type, port index and enabled are
    // present. The first entry lacks enabled and is dropped, so the entry written as number 2
    // becomes functions[0] after the recall.
    settings.setValue("connector_functions/hb6382:1/functions/2/extras/route", "x");
    hub.recall(settings);
    EXPECT_EQ(hub.deviceHistory(), QStringList{"hb6382:1"});
    ASSERT_TRUE(hub.states().contains("hb6382:1"));
    ASSERT_EQ(hub.states()["hb6382:1"].functions.size(), 1) << "the entry without enabled is skipped";
    EXPECT_EQ(hub.states()["hb6382:1"].functions[0].type, FunctionType::ReferenceOutSwitchable);

    // Recalling a file without any entries clears the history and the states: a recall replaces
    // what the hub remembers and does not merge into it.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    hub.recall(empty);
    EXPECT_TRUE(hub.deviceHistory().isEmpty());
    EXPECT_TRUE(hub.states().isEmpty());
}

// A read that waited for the GUI thread would deadlock here, since this thread is the one doing
// the reading while the other reports changes. Such a fault shows as a test that hangs and not as
// a failed check.
TEST_F(HubTest, ReadsNeverWaitForTheGuiThreadWhileTheAnalyzerReportsChanges)
{
    auto vna = makeVna("hb6382", "00000014");
    hub.setCurrentDevice(vna.get());
    ASSERT_TRUE(connectVna(*vna));
    sdk::IConnectorFunction* out = deviceFunction(*vna, devices::ConnectorFunctionType::ReferenceOut);

    // Another thread toggles the function while this one rebuilds (each rebuild reads every
    // function synchronously and re-registers observers) and handles the change notices.
    std::atomic<bool> stop{false};
    // Even steps enable the function and odd steps disable it. The limit of 2000 steps ends the
    // thread even if the flag is set late.
    std::thread toggler([&] {
        for (int i = 0; !stop && i < 2000; ++i)
            out->setEnabled(i % 2 == 0);
    });
    for (int i = 0; i < 50; ++i) {
        hub.rebuildFromConnectors();
        QCoreApplication::processEvents();
    }
    stop = true;
    // The join must come before the final write, otherwise a late toggle could overwrite it. It
    // must also come before the end of the test, because the thread uses a function that belongs
    // to the analyzer.
    toggler.join();
    out->setEnabled(true);
    EXPECT_TRUE(waitFor([&] { return hub.referenceOut()->enabled(); }));
}

// The view is taken through all its states: no encoder, an encoder set, set again, removed, and
// destroyed while still set. The analyzer offers its encoder before it is connected, so no
// connection is needed.
TEST_F(HubTest, TheEncoderViewFollowsTheAnalyzersEncoder)
{
    auto vna = makeVna("hb6382", "00000015");
    auto* encoder = vna->control<devices::IEncoder>();
    ASSERT_NE(encoder, nullptr);
    EncoderView view;
    EXPECT_FALSE(view.isSupported());
    QSignalSpy supported(&view, &EncoderView::isSupportedChanged);
    QSignalSpy start(&view, &EncoderView::startChanged);
    QSignalSpy counter(&view, &EncoderView::counterChanged);

    view.setStart(5);
    EXPECT_EQ(start.count(), 0) << "no encoder: nothing happens";

    view.setEncoder(encoder);
    EXPECT_TRUE(view.isSupported());
    EXPECT_EQ(supported.count(), 1);
    view.setEncoder(encoder);
    EXPECT_EQ(supported.count(), 1) << "the same encoder emits nothing";

    // Setting the encoder may already have announced a start value, so the spy is emptied first.
    // After that the one signal belongs to setStart, and setStep adds none.
    start.clear();
    view.setStart(7);
    view.setStep(3);
    EXPECT_EQ(encoder->start(), 7);
    EXPECT_EQ(view.step(), 3);
    EXPECT_EQ(start.count(), 1) << "the encoder's own signal comes back";
    // The counter counts pulses and not the position: with start 7 and step 3, four pulses give 4.
    // Applying brings it back to 0.
    static_cast<devices::sim::DemoVna*>(vna.get())->encoderPulses(4);
    EXPECT_TRUE(waitFor([&] { return view.counter() == 4; }));
    view.apply();
    EXPECT_TRUE(waitFor([&] { return view.counter() == 0; }));

    counter.clear();
    view.setEncoder(nullptr);
    EXPECT_FALSE(view.isSupported());
    // The counter already stood at 0 after applying, yet removing the encoder still sends one
    // signal carrying 0, so receivers are told the value again.
    ASSERT_EQ(counter.count(), 1);
    EXPECT_EQ(counter.at(0).at(0).toInt(), 0);

    // The encoder going away on its own is seen as none.
    view.setEncoder(encoder);
    supported.clear();
    // Destroying the analyzer takes its encoder with it. The view must notice this by itself,
    // since nobody calls setEncoder(nullptr).
    vna.reset();
    EXPECT_EQ(supported.count(), 1);
    EXPECT_FALSE(view.isSupported());
    EXPECT_EQ(view.start(), 0);
}

} // namespace
