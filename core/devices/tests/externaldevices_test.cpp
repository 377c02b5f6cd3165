// External devices on the simulated bench (two power sensors, two calibration modules): the
// controller, the list and its items, hot plug, automatic connection, and the notifications of
// analyzers, external devices and factory corrections in the notification center.
#include "devices_fixture.h"

#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simaccessories.h>

#include <without_device_object.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace devices_test;
using State = ExternalDeviceItem::ConnectionState;

class ExternalDevicesTest : public DevicesTest
{
protected:
    ExternalDeviceItem* item(int row) const
    {
        return qobject_cast<ExternalDeviceItem*>(
            list.data(list.index(row), ExternalDeviceList::DeviceItemRole).value<QObject*>());
    }
    // Every listed item has its model and serial number and the state wanted. (A module's serial
    // reads "Unknown" until the module has answered.)
    bool waitForItems(State state)
    {
        return waitFor(
            [&] {
                for (int row = 0; row < list.rowCount(); ++row) {
                    const QString serial = item(row)->deviceSerial();
                    if (item(row)->connectionState() != state || serial.isEmpty() ||
                        serial == QStringLiteral("Unknown"))
                        return false;
                }
                return list.rowCount() > 0;
            },
            5000);
    }
    QString message(const QString& id) const
    {
        return center.notificationData(id).value("message").toString();
    }

    notifications::NotificationCenter center;
    ExternalDevicesController externals{&manager};
    ExternalDeviceList list{&externals, nullptr};
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ExternalDevicesTest, ModulesComeFirstThenSensorsEachAnItemOfItsKind)
{
    externals.setConnectDevicesOnAdded(false);
    externals.initialize();
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(externals.acmDevices().size(), 2u);
    EXPECT_EQ(externals.sensorDevices().size(), 2u);
    ASSERT_TRUE(waitForItems(State::Available)) << "found, not connected";
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const bool module = row < 2;
        EXPECT_EQ(item(row)->deviceType(), module ? QStringLiteral("ACM") : QStringLiteral("Power Sensor"));
        EXPECT_EQ(list.data(list.index(row), Qt::DisplayRole).toString(), item(row)->deviceModel());
        EXPECT_FALSE(list.data(list.index(row), Qt::UserRole + 1).isValid());
    }
    EXPECT_EQ(item(2)->deviceModel(), QStringLiteral("Rohde & Schwarz NRPxx (PS-SIM-1)"));
    EXPECT_EQ(item(2)->deviceSerial(), QStringLiteral("00000101"));
    EXPECT_EQ(item(0)->deviceSerial(), QStringLiteral("00001001"));

    // Connecting one item changes only its own row.
    QSignalSpy rows(&list, &QAbstractItemModel::dataChanged);
    item(3)->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return item(3)->connectionState() == State::Connected; }));
    ASSERT_GE(rows.count(), 1);
    for (const QList<QVariant>& change : rows) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), 3);
        EXPECT_EQ(change.at(1).toModelIndex().row(), 3);
    }
    item(3)->disconnectFromDevice();
    EXPECT_TRUE(waitFor([&] { return item(3)->connectionState() == State::Available; }));
    item(0)->connectToDevice();
    EXPECT_TRUE(waitFor([&] { return item(0)->connectionState() == State::Connected; }));
}

// A module's entry carries its own view of the module with the module's parameters and
// characterizations; erasing reads the selected characterization again, whatever the outcome, and
// never touches the factory characterization.
TEST_F(ExternalDevicesTest, ModuleItemShowsItsModuleAndErasesUserCharacterizations)
{
    externals.setConnectDevicesOnAdded(false);
    externals.initialize();
    auto* module = qobject_cast<AcmDeviceItem*>(item(0));
    ASSERT_NE(module, nullptr);
    QSignalSpy info(module, &ExternalDeviceItem::deviceInfoChanged);
    module->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return module->connectionState() == State::Connected; }));
    const AcmDeviceView* view = module->acmDeviceView();
    ASSERT_TRUE(waitFor([&] { return view->portCount() > 0 && view->serialNumber() > 0; }));
    EXPECT_GE(info.count(), 1);
    EXPECT_EQ(module->deviceModel(), view->modelName());
    EXPECT_EQ(view->serialNumber(), 1001);
    EXPECT_EQ(module->deviceSerial(), QStringLiteral("00001001"));
    EXPECT_EQ(view->acmDevice(), module->association());
    ASSERT_TRUE(waitFor([&] { return module->propertyList()->rowCount() == 6; }));
    EXPECT_EQ(module->propertyList()->parent(), module);

    AcmCharacterizationList* characterizations = module->characterizationList();
    EXPECT_EQ(characterizations->parent(), module);
    ASSERT_TRUE(waitFor([&] { return characterizations->rowCount() == 4; }));
    characterizations->setCharacterizationIndex(0);
    ASSERT_TRUE(waitFor([&] { return characterizations->characterizationDataModel()->size() > 0; }));
    ASSERT_TRUE(waitFor([&] { return !characterizations->characterizationPresent(); })) << "slot empty";

    // The module's memory changes behind the list's back; only a re-read shows it.
    const auto sim =
        manager.simBench().accessories().module(view->modelName().toStdString(), view->serialNumber());
    ASSERT_NE(sim, nullptr);
    const auto factory = sim->characterization(AcmCharacterizationList::Factory);
    ASSERT_TRUE(factory);
    // The factory data are never erased. (Stored behind the list's back only afterwards: a read
    // still under way from choosing the slot could otherwise show it.)
    module->eraseCharacterization(AcmCharacterizationList::Factory);
    settle();
    EXPECT_TRUE(sim->characterization(AcmCharacterizationList::Factory));
    EXPECT_FALSE(sim->characterization(0));
    sim->store(0, *factory);

    module->eraseCharacterization(7); // no such slot: refused by the module, read again all the same
    ASSERT_TRUE(waitFor([&] { return characterizations->characterizationPresent(); }));
    EXPECT_TRUE(characterizations->canErase());

    module->eraseCharacterization(0);
    ASSERT_TRUE(waitFor([&] { return !characterizations->characterizationPresent(); }));
    EXPECT_FALSE(characterizations->canErase());
    EXPECT_FALSE(sim->characterization(0));

    module->disconnectFromDevice();
    EXPECT_TRUE(waitFor([&] { return module->connectionState() == State::Available; }));
}

TEST_F(ExternalDevicesTest, HotPlugAddsAndRemovesTheRowOfItsKindOnly)
{
    externals.initialize();
    ASSERT_TRUE(waitForItems(State::Connected)) << "connected automatically";

    // A third sensor arrives and leaves again; its row goes before the wrapper does.
    const devices::IDeviceInfo* info = manager.addDemoInfo(std::make_unique<devices::DemoPowerSensorInfo>(
        QStringLiteral("PS-SIM-1"), QStringLiteral("00000103")));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(list.rowCount(), 5);
    QPointer<ExternalDeviceItem> added = item(4);
    EXPECT_NE(qobject_cast<PowerSensorDeviceItem*>(added.data()), nullptr);
    int rowsWhileAnnounced = -1;
    QObject::connect(&externals, &ExternalDevicesController::sensorAboutToBeRemoved, [&](auto device) {
        rowsWhileAnnounced = list.rowCount();
        EXPECT_TRUE(device.isAlive());
    });
    // A removal announced for a module never removes a sensor's row.
    emit externals.acmAboutToBeRemoved(ExternalDevicesController::AcmDeviceAssociation(
        reinterpret_cast<ExternalDevicesController::AcmWrapper*>(
            static_cast<PowerSensorDeviceItem*>(added.data())->association().get())));
    EXPECT_EQ(list.rowCount(), 5);

    ASSERT_TRUE(manager.removeDemoInfo(info));
    EXPECT_EQ(rowsWhileAnnounced, 4);
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_TRUE(added.isNull());
    EXPECT_EQ(externals.sensorDevices().size(), 2u);
}

TEST_F(ExternalDevicesTest, TheAutoConnectSettingIsSavedAndRecalled)
{
    QSignalSpy changed(&externals, &ExternalDevicesController::connectDevicesOnAddedChanged);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    externals.setConnectDevicesOnAdded(false);
    externals.setConnectDevicesOnAdded(false);
    EXPECT_EQ(changed.count(), 1);
    externals.save(settings);
    externals.setConnectDevicesOnAdded(true);
    externals.recall(settings);
    EXPECT_FALSE(externals.connectDevicesOnAdded());
    settings.setValue("connect_new_devices_on_added", "maybe");
    externals.recall(settings);
    EXPECT_FALSE(externals.connectDevicesOnAdded()) << "an unreadable value keeps the current one";
}

TEST_F(ExternalDevicesTest, DetectedNoticesWithAutomaticConnectionOff)
{
    externals.setConnectDevicesOnAdded(false);
    ExternalDeviceNotifier notifier(&center, &list, &externals);
    externals.initialize();
    ASSERT_TRUE(waitForItems(State::Available));
    const QString sensorId = ExternalDeviceNotifier::notificationId(item(2));
    ASSERT_TRUE(waitFor([&] {
        return center.contains(sensorId) && center.contains(ExternalDeviceNotifier::notificationId(item(0)));
    }));
    EXPECT_EQ(message(sensorId), QStringLiteral("Rohde & Schwarz NRPxx (PS-SIM-1) (00000101) detected"));
    EXPECT_TRUE(sensorId.startsWith("external-device:"));
    EXPECT_EQ(sensorId,
              QStringLiteral("external-device:") + QString::number(reinterpret_cast<quintptr>(item(2)), 16));
    EXPECT_TRUE(center.contains(ExternalDeviceNotifier::notificationId(item(0))));

    // The Connect action connects the sensor; once connected the notice goes.
    center.triggerAction(sensorId, QStringLiteral("connect"));
    ASSERT_TRUE(waitFor([&] { return item(2)->connectionState() == State::Connected; }));
    EXPECT_FALSE(center.contains(sensorId));

    // Switched off by the user, the channel's notices are dropped.
    center.channels()->channel(QStringLiteral("external-devices"))->setEnabled(false);
    item(2)->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return item(2)->connectionState() == State::Available; }));
    EXPECT_FALSE(center.contains(sensorId));
}

TEST_F(ExternalDevicesTest, ConnectedNoticeOncePerItemWithAutomaticConnectionOn)
{
    ExternalDeviceNotifier notifier(&center, &list, &externals);
    externals.initialize();
    ASSERT_TRUE(waitForItems(State::Connected));
    const QString moduleId = ExternalDeviceNotifier::notificationId(item(1));
    ASSERT_TRUE(waitFor([&] {
        return center.contains(moduleId) && center.contains(ExternalDeviceNotifier::notificationId(item(3)));
    }));
    EXPECT_EQ(message(moduleId), QStringLiteral("acm7362 (00001002) connected"));

    // The Disconnect action disconnects and withdraws; a later reconnect posts nothing more.
    center.triggerAction(moduleId, QStringLiteral("disconnect"));
    ASSERT_TRUE(waitFor([&] { return item(1)->connectionState() == State::Available; }));
    EXPECT_FALSE(center.contains(moduleId));
    item(1)->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return item(1)->connectionState() == State::Connected; }));
    settle();
    EXPECT_FALSE(center.contains(moduleId));

    // Leaving the list withdraws the item's notice.
    const QString sensorId = ExternalDeviceNotifier::notificationId(item(3));
    ASSERT_TRUE(center.contains(sensorId));
    ASSERT_TRUE(manager.removeDemoInfo(manager.foundPowerSensors()->infoAt(1)));
    EXPECT_FALSE(center.contains(sensorId));
}

TEST_F(ExternalDevicesTest, AnalyzerNoticesFoundSelectedAndFailedSelection)
{
    VnaConnectionNotifier notifier(&center, &selector, &manager);
    selector.setHotPlugVnaEnabled(false);
    selector.initialize();

    // With hot plug off the selected analyzer, available, offers to connect.
    const QString ready = QString::fromLatin1(VnaConnectionNotifier::selectedAvailableId);
    ASSERT_TRUE(waitFor([&] { return center.contains(ready); }));
    EXPECT_EQ(message(ready),
              QStringLiteral("%1 (%2) is ready to connect")
                  .arg(selector.selectedVna()->modelName(), selector.selectedVna()->serialNumber()));
    center.triggerAction(ready, QStringLiteral("connect"));
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    EXPECT_FALSE(center.contains(ready));

    // A disconnect by the user posts no ready notice: the analyzer did not come back.
    selector.disconnectSelectedVna();
    settle();
    EXPECT_FALSE(center.contains(ready));
    // Unplugged and back, it offers again; a dismissed notice stays away until the next arrival.
    auto* vna = static_cast<devices::sim::DemoVna*>(selector.selectedVna());
    vna->simulateUnplug();
    vna->simulatePlug();
    ASSERT_TRUE(center.contains(ready));
    center.dismiss(ready);
    selector.setHotPlugVnaEnabled(true);
    selector.setHotPlugVnaEnabled(false);
    EXPECT_FALSE(center.contains(ready));
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected)) << "hot plug on connected it meanwhile";

    // Demo analyzers never give found notices; a USB analyzer does, and its action selects it.
    manager.addDemoInfo(std::make_unique<devices::DemoVnaDeviceInfo>(
        QStringLiteral("hb3725"), QStringLiteral("00000777"), devices::DeviceConstraints(), false, true));
    EXPECT_FALSE(center.contains(VnaConnectionNotifier::foundId("00000777")));
    const devices::IDeviceInfo* usb =
        manager.addDemoInfo(std::make_unique<devices::UsbVnaDeviceInfo>(QStringLiteral("gok3168"), 4242u));
    ASSERT_NE(usb, nullptr);
    const QString found = VnaConnectionNotifier::foundId(usb->serialNumber());
    ASSERT_TRUE(center.contains(found));
    EXPECT_EQ(message(found), QStringLiteral("gok3168 (%1) is available").arg(usb->serialNumber()));

    // An analyzer whose family the device layer cannot drive (its device object taken out of the factory):
    // the selection is refused and the previous analyzer keeps its channel and trigger system.
    const dud::test::WithoutFyDeviceObject withoutDeviceObject("gok3168");
    devices::VnaBase* before = selector.selectedVna();
    center.triggerAction(found, QStringLiteral("select-connect"));
    ASSERT_TRUE(waitFinished(selector.selectionFuture()));
    EXPECT_TRUE(selector.selectionFuture().isCanceled());
    EXPECT_EQ(selector.selectedVna(), before);
    EXPECT_EQ(collection.size(), 1);
    EXPECT_TRUE(trigger.isInitialized());

    // Unplugging it withdraws its notice.
    ASSERT_TRUE(manager.removeDemoInfo(usb));
    EXPECT_FALSE(center.contains(found));
}

// The faults of the bench file the device manager read are posted as errors, one each, naming the entry;
// an analyzer asked for that the bench's bus does not plug is said and posted too.
TEST(BenchNotices, FaultsOfTheBenchFileAndUnreachableAnalyzersArePosted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bench.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"usb": [{"model": "zz0000", "serial": 77}, {"model": "hb6382", "serial": 5},
                              {"model": "hb3725", "serial": 5}], "noise": false})");
    }
    qputenv("DUD_SIM_CONFIG", path.toLocal8Bit());
    devices::DeviceManager manager;
    qunsetenv("DUD_SIM_CONFIG");
    EXPECT_FALSE(manager.simBench().settings().noiseEnabled) << "the rest of the file is read";
    notifications::NotificationCenter center;
    VnaConnectionNotifier notifier(&center, nullptr, &manager);
    const auto message = [&](const QString& id) {
        return center.notificationData(id).value("message").toString();
    };
    ASSERT_TRUE(center.contains(VnaConnectionNotifier::benchErrorId(1)));
    EXPECT_TRUE(message(VnaConnectionNotifier::benchErrorId(1))
                    .contains(QLatin1String("\"usb\" entry 1: unknown analyzer model \"zz0000\"")));
    ASSERT_TRUE(center.contains(VnaConnectionNotifier::benchErrorId(2)));
    EXPECT_TRUE(
        message(VnaConnectionNotifier::benchErrorId(2))
            .contains(QLatin1String("\"usb\" entry 3: the serial 5 of \"hb3725\" is taken by \"hb6382\"")));
    EXPECT_FALSE(center.contains(VnaConnectionNotifier::benchErrorId(3)));

    EXPECT_TRUE(manager.usbAnalyzerCanAppear(QStringLiteral("hb6382"), 5));
    EXPECT_TRUE(manager.usbAnalyzerCanAppear(QStringLiteral("hb6382"), 0));
    EXPECT_FALSE(manager.usbAnalyzerCanAppear(QStringLiteral("hb6382"), 6));
    EXPECT_FALSE(manager.usbAnalyzerCanAppear(QStringLiteral("zuvi371"), 77));
    notifier.reportUnreachableVna(QStringLiteral("zuvi371"), QStringLiteral("00000077"));
    EXPECT_TRUE(
        message(VnaConnectionNotifier::unreachableId(QStringLiteral("00000077")))
            .startsWith(QLatin1String("zuvi371 (00000077) is not on the simulation bench's USB bus")));
}

TEST_F(ExternalDevicesTest, FactoryCorrectionsNotLoadedWhileConnected)
{
    FactoryCorrectionNotifier notifier(&center);
    selector.initialize();
    auto* vna = static_cast<devices::sim::DemoVna*>(selector.selectedVna());
    notifier.setVna(vna);
    ASSERT_TRUE(waitForState(devices::VnaBase::Connected));
    const QString id = QString::fromLatin1(FactoryCorrectionNotifier::notificationId);

    vna->setFactoryCorrections({devices::AdcLinearization, devices::PowerTable}, {devices::PowerTable});
    ASSERT_TRUE(center.contains(id));
    EXPECT_EQ(message(id), QStringLiteral("%1 correction was not loaded")
                               .arg(devices::correctionPrettyName(devices::AdcLinearization)));
    EXPECT_FALSE(center.notificationData(id).value("dismissible").toBool());

    vna->setFactoryCorrections({devices::FrequencyPlan, devices::AdcLinearization}, {});
    EXPECT_EQ(message(id), QStringLiteral("The following corrections were not loaded:\n\u2022 %1\n\u2022 %2")
                               .arg(devices::correctionPrettyName(devices::AdcLinearization),
                                    devices::correctionPrettyName(devices::FrequencyPlan)));

    // Not suppressible: switching the channel off does not stop it.
    center.channels()->channel(QStringLiteral("factory-corrections"))->setEnabled(false);
    vna->setFactoryCorrections({devices::HighDynamicRange}, {});
    EXPECT_TRUE(center.contains(id));

    selector.disconnectSelectedVna();
    EXPECT_FALSE(center.contains(id)) << "gone once disconnected";
    notifier.resetVna();
    EXPECT_EQ(notifier.vna(), nullptr);
}

} // namespace

namespace {

// A bench file with a calibration module on the simulated USB bus whose characterization memory is
// damaged, in place before the device manager reads it.
struct DamagedModuleBench
{
    DamagedModuleBench()
    {
        QFile file(dir.filePath("bench.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"speed": 0, "modules": [], "sensors": [],
                           "usb": [{"model": "acm4815", "serial": 11, "memory": "damaged"}]})");
        qputenv("DUD_SIM_CONFIG", file.fileName().toUtf8());
    }
    QTemporaryDir dir;
};

class UsbModuleNotices : private DamagedModuleBench, public ExternalDevicesTest
{
protected:
    UsbModuleNotices() { qunsetenv("DUD_SIM_CONFIG"); }
};

// The module is listed with its own identity, and once connected says in the notification center that
// its characterization cannot be read; the error is reported on for the remote clients' queues.
TEST_F(UsbModuleNotices, ModuleWithDamagedMemoryIsListedAndItsErrorIsPosted)
{
    ExternalDeviceNotifier notifier(&center, &list, &externals);
    QSignalSpy reported(&notifier, &ExternalDeviceNotifier::errorReported);
    externals.initialize();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }, 10000));
    ASSERT_TRUE(waitForItems(State::Connected));
    EXPECT_EQ(item(0)->deviceModel(), QStringLiteral("acm4815"));
    EXPECT_EQ(item(0)->deviceSerial(), QStringLiteral("00000011"));
    const QString errorId = ExternalDeviceNotifier::notificationId(item(0)) + QStringLiteral(":error");
    ASSERT_TRUE(waitFor([&] { return center.contains(errorId); }, 10000));
    EXPECT_EQ(center.notificationData(errorId).value("severity").value<notifications::Severity>(),
              notifications::Severity::Warning);
    EXPECT_TRUE(message(errorId).startsWith(
        QStringLiteral("acm4815 (00000011): The factory characterization cannot be read")))
        << message(errorId).toStdString();
    EXPECT_GE(reported.count(), 1);
}

} // namespace
