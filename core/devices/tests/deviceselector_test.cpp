// The device selector on the simulated analyzers: the first selection, replacing the analyzer,
// overlapping and repeated requests, hot plug, connect and disconnect, features, and save and
// recall of the selection and the favourites.
#include "devices_fixture.h"

#include <dud/devices/sim/demovna.h>
#include <dud/objkit/readsettings.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace devices_test;
using Feature = VnaCapabilities::DeviceFeature;

// Shows the state before and after the first selection. One initialize call selects the demo
// analyzer, makes the first channel, takes over port count and impedance and starts the trigger
// system; the connection alone is left to the event loop.
TEST_F(DevicesTest, InitializeSelectsTheDemoAnalyzerWithItsChannelImpedancesAndTrigger)
{
    EXPECT_EQ(selector.selectedVna(), nullptr);
    EXPECT_TRUE(selector.hotPlugVnaEnabled());
    EXPECT_TRUE(selector.hasFeature(Feature::TimeDomain)) << "no analyzer: every feature";

    QSignalSpy changed(&selector, &DeviceSelector::selectedVnaChanged);
    selector.initialize();
    ASSERT_NE(selector.selectedVna(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selector.selectedVna()->modelName(), manager.anyDemoInfo()->modelName());
    EXPECT_EQ(selector.devicePool()->vna(), selector.selectedVna());

    const devices::DeviceConstraints constraints = selector.selectedVna()->constraints();
    ASSERT_EQ(collection.size(), 1) << "the channel controller's set-up made the first channel";
    EXPECT_EQ(impedance.portsCount(), constraints.portsCount());
    // The analyzer's real reference impedance becomes a complex value with an imaginary part of 0.
    EXPECT_EQ(impedance.impedance(0), std::complex<double>(constraints.referenceImpedance(), 0.0));
    EXPECT_TRUE(trigger.isInitialized());

    // Hot plug is on: the available analyzer is connected from the event loop, not at once.
    EXPECT_EQ(state(), devices::VnaBase::Available);
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));
}

// Pins down the order in which an analyzer is replaced: trigger system stopped, channels cleared,
// "about" announced with the old analyzer alive, old analyzer destroyed, "changed" announced.
// Receivers that hold pointers to the old analyzer have to drop them on the first signal, as on
// the second they would dangle.
TEST_F(DevicesTest, SelectingAnotherAnalyzerReleasesTheFirstAndSetsUpTheNew)
{
    selector.initialize();
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    // A QPointer turns null when its object is destroyed, so the test can tell whether the
    // analyzer and its channel are really gone.
    QPointer<devices::VnaBase> first = selector.selectedVna();
    QPointer<Channel> firstChannel = collection[0];
    const devices::IDeviceInfo* fourPort = nullptr;
    for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        // The constraints are read from the demo information type, so entries of another type are
        // passed over. The first analyzer with four ports is taken.
        const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(info);
        if (demo && demo->constraints().portsCount() == 4) {
            fourPort = info;
            break;
        }
    }
    ASSERT_NE(fourPort, nullptr);

    QStringList order;
    QObject::connect(&selector, &DeviceSelector::selectedVnaAboutToBeChanged, [&] {
        order << QStringLiteral("about");
        EXPECT_FALSE(first.isNull()) << "receivers still see the old analyzer";
        EXPECT_EQ(collection.size(), 0) << "the channels went before the analyzer";
        EXPECT_FALSE(trigger.isInitialized()) << "the trigger system stopped first";
    });
    QObject::connect(&selector, &DeviceSelector::selectedVnaChanged, [&] {
        order << QStringLiteral("changed");
        EXPECT_TRUE(first.isNull());
    });
    const QFuture<void> selection = [&] {
        // The request has to come first: the future read afterwards belongs to the selection it
        // started.
        selector.requestSelectVna(fourPort);
        return selector.selectionFuture();
    }();
    ASSERT_TRUE(waitFinished(selection));
    // A cancelled future counts as finished too, so waiting for the end does not show that the
    // selection succeeded.
    EXPECT_FALSE(selection.isCanceled());
    EXPECT_EQ(order, (QStringList{"about", "changed"}));
    ASSERT_NE(selector.selectedVna(), nullptr);
    EXPECT_EQ(selector.selectedVna()->modelName(), fourPort->modelName());
    EXPECT_TRUE(firstChannel.isNull());
    ASSERT_EQ(collection.size(), 1);
    EXPECT_EQ(collection[0]->constraints().portsCount(), 4);
    EXPECT_EQ(impedance.portsCount(), 4);
    EXPECT_TRUE(trigger.isInitialized());
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));

    // The list of analyzers shows the new selection's state.
    devices::VnaDeviceList* list = selector.devicesList();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r) {
        // Rows are matched by device and not by pointer, because two information objects can
        // describe the same analyzer.
        if (list->data(list->index(r), devices::VnaDeviceList::InfoRole)
                .value<devices::IDeviceInfo*>()
                ->isSame(*fourPort))
            row = r;
    }
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->data(list->index(row), devices::VnaDeviceList::StatusRole).toInt(),
              static_cast<int>(devices::VnaBase::Connected));
}

// Three requests that must not start a selection of their own: one made while another is under
// way, one for the analyzer already selected, and one with null.
TEST_F(DevicesTest, OverlappingAndRepeatedRequests)
{
    selector.initialize();
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    const devices::IDeviceInfo* a = infoOf(QStringLiteral("hb3725"));
    const devices::IDeviceInfo* b = infoOf(QStringLiteral("hb9352"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // The trigger system runs, so the selection waits for it: the second request gets the first's
    // future and is forgotten.
    QSignalSpy about(&selector, &DeviceSelector::selectedVnaAboutToBeChanged);
    const QFuture<void> first = selector.requestSelectVnaAndConnect(a);
    const QFuture<void> pending = selector.selectionFuture();
    EXPECT_FALSE(pending.isFinished());
    // The request for b is not queued. Once the first selection is done, analyzer a is selected,
    // and one "about" signal has been sent for the two requests.
    selector.requestSelectVna(b);
    EXPECT_FALSE(selector.selectionFuture().isFinished()) << "still the first selection";
    ASSERT_TRUE(waitFinished(first));
    // Gives a wrongly remembered request for b the time to show up before the signals are counted.
    settle();
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(selector.selectedVna()->modelName(), a->modelName());

    // The same physical device through another information object: nothing happens.
    Channel* channel = collection[0];
    // The clone has another address but describes the same device, so a comparison by pointer
    // would clear the channels and select again for nothing.
    std::unique_ptr<devices::IDeviceInfo> copy = a->clone();
    QSignalSpy changed(&selector, &DeviceSelector::selectedVnaChanged);
    selector.requestSelectVna(copy.get());
    EXPECT_TRUE(selector.selectionFuture().isFinished());
    settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(collection[0], channel) << "the channels were not cleared";

    // A null information changes nothing either.
    selector.requestSelectVna(nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DevicesTest, SelectionWithoutRunningTriggerOrChannelsCompletesWithinTheRequest)
{
    // No analyzer yet and the trigger system idle: the chain runs through at once.
    const devices::IDeviceInfo* info = infoOf(QStringLiteral("hb3725"));
    ASSERT_NE(info, nullptr);
    selector.requestSelectVna(info);
    // There is no wait between the request and the checks: with nothing to stop or clear, analyzer
    // and channel are in place when the call returns. Code that calls this must expect the
    // selection signals to arrive within its own call.
    EXPECT_TRUE(selector.selectionFuture().isFinished());
    ASSERT_NE(selector.selectedVna(), nullptr);
    EXPECT_EQ(selector.selectedVna()->modelName(), info->modelName());
    EXPECT_EQ(collection.size(), 1);
}

TEST_F(DevicesTest, ConnectDisconnectAndHotPlug)
{
    // Has to be switched off before initialize, which would otherwise lead to an automatic
    // connection from the event loop.
    selector.setHotPlugVnaEnabled(false);
    selector.initialize();
    settle();
    EXPECT_EQ(state(), devices::VnaBase::Available) << "hot plug off: no automatic connect";

    // Connecting the selected analyzer through the request for the analyzer already selected.
    const QFuture<void> connected = selector.requestSelectVnaAndConnect(manager.anyDemoInfo());
    // The future covers the selection, which had nothing to do here. It says nothing about the
    // connection, so the state is waited for separately.
    EXPECT_TRUE(connected.isFinished());
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));

    // A user's disconnect switches hot plug off, so no reconnect follows.
    QSignalSpy hotPlug(&selector, &DeviceSelector::hotPlugVnaEnabledChanged);
    selector.setHotPlugVnaEnabled(true);
    EXPECT_EQ(hotPlug.count(), 1);
    selector.setHotPlugVnaEnabled(true);
    EXPECT_EQ(hotPlug.count(), 1) << "the same value emits nothing";
    // Hot plug goes off as part of the disconnect. Were it still on, the analyzer, now available
    // again, could be connected right away against the user's wish.
    selector.disconnectSelectedVna();
    EXPECT_FALSE(selector.hotPlugVnaEnabled());
    settle();
    EXPECT_EQ(state(), devices::VnaBase::Available);

    // Switching hot plug on connects the available analyzer, queued.
    selector.setHotPlugVnaEnabled(true);
    EXPECT_EQ(state(), devices::VnaBase::Available);
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));

    // Unplugged, the analyzer stays selected; plugged in again it reconnects.
    auto* vna = static_cast<devices::sim::DemoVna*>(selector.selectedVna());
    vna->simulateUnplug();
    // Unplugging keeps the same analyzer object, so its pointer stays valid and the return of the
    // device needs no new selection.
    EXPECT_EQ(selector.selectedVna(), vna);
    EXPECT_EQ(state(), devices::VnaBase::Unavailable);
    vna->simulatePlug();
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));

    // With hot plug off the returning analyzer waits for the user.
    selector.setHotPlugVnaEnabled(false);
    vna->simulateUnplug();
    vna->simulatePlug();
    settle();
    EXPECT_EQ(state(), devices::VnaBase::Available);
}

// Without an analyzer both calls leave the selection alone, but the disconnect still switches hot
// plug off, which is on by default.
TEST_F(DevicesTest, ConnectAndDisconnectWithoutAnAnalyzerDoNothing)
{
    selector.connectSelectedVna();
    selector.disconnectSelectedVna();
    EXPECT_EQ(selector.selectedVna(), nullptr);
    EXPECT_FALSE(selector.hotPlugVnaEnabled());
}

TEST(VnaCapabilities, ModelsWithoutAFeature)
{
    for (const Feature feature : {Feature::TimeDomain, Feature::Fom, Feature::TrlCalibration}) {
        SCOPED_TRACE(static_cast<int>(feature));
        // The models listed here lack all three features. Names are compared exactly: "z9253" in
        // lower case and "Z9253 " with a trailing space do not match, and a model that is not
        // listed has every feature.
        for (const char* model : {"Z9253", "Z8725", "Z5471", "U7293"})
            EXPECT_FALSE(VnaCapabilities::hasFeature(QString::fromLatin1(model), feature)) << model;
        for (const char* model : {"z9253", "Z9253 ", "hb6382", ""})
            EXPECT_TRUE(VnaCapabilities::hasFeature(QString::fromLatin1(model), feature)) << model;
    }
}

// Saves one state, moves the selector to a different one and recalls the first, so each value
// checked had to be restored. A second recall from a file without the known keys must leave
// everything as it is.
TEST_F(DevicesTest, SaveAndRecallTheSelectionFavouritesAndHotPlug)
{
    selector.initialize();
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    const devices::IDeviceInfo* chosen = infoOf(QStringLiteral("hb3725"));
    const devices::IDeviceInfo* favourite = infoOf(QStringLiteral("hb9352"));
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(favourite, nullptr);
    // Waits for the selection first and, further down, for the connection, as the future ends with
    // the selection.
    ASSERT_TRUE(waitFinished(selector.requestSelectVnaAndConnect(chosen)));
    selector.addToFavorites(favourite);
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    // The selector writes its keys relative to the group that is open, so the caller chooses the
    // place. The recall below reads from the same "devices" group.
    settings.beginGroup("devices");
    selector.save(settings);
    settings.endGroup();
    EXPECT_TRUE(settings.value("devices/hot_plug_vna_enabled").toBool());

    // Another selector state: the demo analyzer, no favourites.
    selector.removeFromFavorites(favourite);
    ASSERT_TRUE(waitFinished(selector.requestSelectVnaAndConnect(manager.anyDemoInfo())));
    EXPECT_FALSE(selector.devicesList()->isFavorite(*favourite));

    // Recall: hot plug stays off while the stored analyzer is selected, then comes back on and
    // connects it.
    std::vector<bool> hotPlugWhenSelected;
    QObject::connect(&selector, &DeviceSelector::selectedVnaChanged,
                     [&] { hotPlugWhenSelected.push_back(selector.hotPlugVnaEnabled()); });
    const QFuture<void> recalled = selector.recall(objkit::ReadSettings(settings, "devices"));
    ASSERT_TRUE(waitFinished(recalled));
    // Comparing the whole vector checks two things: the analyzer was selected exactly once, and
    // hot plug was off at that moment. With hot plug on, the connection could start before the
    // recall had finished.
    EXPECT_EQ(hotPlugWhenSelected, std::vector<bool>{false});
    ASSERT_NE(selector.selectedVna(), nullptr);
    EXPECT_EQ(selector.selectedVna()->modelName(), chosen->modelName());
    EXPECT_TRUE(selector.hotPlugVnaEnabled());
    EXPECT_TRUE(selector.devicesList()->isFavorite(*favourite));
    EXPECT_TRUE(waitForState(devices::VnaBase::Connected));

    // Missing keys keep what is there.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    // An unrelated key makes the group exist while the keys of the selector are missing from it.
    empty.setValue("devices/other", 1);
    // Off is not the default, so a recall that fell back to defaults for missing keys would show
    // here.
    selector.setHotPlugVnaEnabled(false);
    devices::VnaBase* before = selector.selectedVna();
    ASSERT_TRUE(waitFinished(selector.recall(objkit::ReadSettings(empty, "devices"))));
    EXPECT_EQ(selector.selectedVna(), before);
    EXPECT_FALSE(selector.hotPlugVnaEnabled());
    EXPECT_TRUE(selector.devicesList()->isFavorite(*favourite));
}

} // namespace
