// The receiver calibration's configuration on simulated analyzers of one, two and four ports:
// supported ports, applied indices, error statuses, and its saved form.
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/power/receiverpowercalibrationconfig.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;
using Selection = ReceiverPowerCalibrationConfig::ReceiverSelection;
using Error = ReceiverPowerCalibrationConfig::ErrorStatus;

// A Qt message handler is a plain function pointer and cannot capture anything, so what it
// collects goes into this list. It outlives each test, so a user clears it before installing the
// handler.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other types are dropped while the handler is installed, so the count checked
    // later is of warnings alone.
    if (type == QtWarningMsg)
        warnings << message;
}

class ReceiverConfig : public ::testing::Test
{
protected:
    // GoogleTest runs this once, before the first fixture object is built, so the formats and
    // trace creators are registered before any channel is set up.
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // The destructor's body runs while the members still exist. It waits for the channels to be
    // cleared before the trigger they use is shut down, and skips the clearing when a test has no
    // analyzer left.
    ~ReceiverConfig() override
    {
        if (vna)
            waitFinished(controller.requestClear(), 20000);
        waitFinished(trigger.deinitalize());
    }

    // An analyzer of that many ports with its channels; false when the simulation has none.
    bool open(int ports)
    {
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            // The cast is unchecked: it relies on the analyzers found here being simulated ones.
            const auto* demo = static_cast<const devices::DemoVnaDeviceInfo*>(info);
            if (demo->constraints().portsCount() == ports) {
                vna = manager.createVna(*demo);
                break;
            }
        }
        // Without a match the analyzer stays null. The one-port and four-port tests turn this
        // false into a skip, while the two-port tests require true.
        if (!vna)
            return false;
        vna->connectDevice();
        if (!waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }))
            return false;
        // The order matters: the pool gets the connected analyzer before the trigger is
        // initialized from it, and the trigger and the sensors are in place before setup() makes
        // the channels.
        pool.setVna(vna.get());
        trigger.initialize(&pool);
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        return controller.activeChannel() != nullptr;
    }
    // The first sensor of the bench, connected (a calibration uses connected sensors only).
    PowerSensorDeviceView* sensor()
    {
        // Set before initialize(), so that sensors being listed do not connect by themselves. The
        // two-port test relies on it: once its one sensor disconnects, no other may be there to
        // use.
        externals.setConnectDevicesOnAdded(false);
        externals.initialize();
        if (!waitFor([&] { return sensors.size() > 0; }))
            return nullptr;
        // A second call in the same test gives the same sensor again, as it takes the first of the
        // list and both waits are already satisfied.
        PowerSensorDeviceView* first = sensors[0];
        first->connectToDevice();
        return waitFor([&] { return first->connectionState() == PowerSensorDeviceView::ConnectionState::Connected; })
                   ? first
                   : nullptr;
    }

    // The members are declared in order of dependence: later ones hold pointers to earlier ones.
    // Destruction runs in reverse, so the configuration goes first and the device manager last.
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
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    ReceiverPowerCalibrationConfig config{&sensors, &controller};
};

TEST_F(ReceiverConfig, FreshAndWithoutAChannel)
{
    // Indices count from zero. The defaults, receiver 0 and source 1, are reported even while
    // there is no analyzer to check them against.
    EXPECT_EQ(config.errorStatus(), Error::VnaDeviceNotSet);
    EXPECT_EQ(config.vnaPortCount(), 0);
    EXPECT_EQ(config.receiverPortIndex(), 0);
    EXPECT_EQ(config.sourcePortIndex(), 1);
    EXPECT_TRUE(config.supportedReceiverPorts().isEmpty());
    EXPECT_TRUE(config.supportedSourcePorts(0).isEmpty());
    EXPECT_EQ(config.errorStatusString(Error::NoError), "");
    EXPECT_EQ(config.errorStatusString(Error::VnaDeviceNotSet), "VNA device is not selected.");
    EXPECT_EQ(config.errorStatusString(Error::NoSupportedSourcePort),
              "No source port supports test receiver measurement for the selected receiver port.");

    // An analyzer without channels: no sensor first, then no supported port.
    for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        // Unlike open(), this neither connects the analyzer nor sets up the controller, so the
        // configuration has an analyzer but no channel.
        if (info->modelName() == "hb6382")
            vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
    }
    ASSERT_TRUE(vna);
    config.setVnaDeviceView(vna.get());
    EXPECT_EQ(config.vnaPortCount(), 2);
    // One error is reported at a time, in a fixed order: analyzer, sensor, then receiver port.
    // Each step here removes one cause and uncovers the next.
    EXPECT_EQ(config.errorStatus(), Error::PowerSensorNotSet);
    config.setPowerSensor(sensor());
    EXPECT_EQ(config.errorStatus(), Error::NoSupportedReceiverPort);
    EXPECT_TRUE(config.supportedReceiverPorts().isEmpty());
    EXPECT_EQ(config.sourcePortIndex(), 1);
    // With the analyzer gone, the fixture's destructor does not ask a controller that was never
    // set up to clear its channels.
    vna.reset();
}

TEST_F(ReceiverConfig, TwoPortsKeepTheIndicesApart)
{
    ASSERT_TRUE(open(2));
    // Created before the analyzer is set, so it counts the change to NoError as well as the later
    // loss of the sensor, the two changes expected at the end.
    QSignalSpy errors(&config, &ReceiverPowerCalibrationConfig::errorStatusChanged);
    config.setVnaDeviceView(vna.get());
    config.setPowerSensor(sensor());
    EXPECT_EQ(config.errorStatus(), Error::NoError);
    EXPECT_EQ(config.supportedReceiverPorts(), (QList<int>{0, 1}));
    EXPECT_EQ(config.supportedSourcePorts(0), QList<int>{1});

    QSignalSpy receiverChanged(&config, &ReceiverPowerCalibrationConfig::receiverPortIndexChanged);
    QSignalSpy sourceChanged(&config, &ReceiverPowerCalibrationConfig::sourcePortIndexChanged);
    // The source request is still the default 1. The receiver now takes port 1, so the first
    // supported source, 0, is applied instead.
    config.setReceiverPortIndex(1);
    EXPECT_EQ(config.receiverPortIndex(), 1);
    EXPECT_EQ(config.sourcePortIndex(), 0) << "requested 1, the receiver's own port";
    EXPECT_EQ(receiverChanged.count(), 1);
    EXPECT_EQ(sourceChanged.count(), 1);
    config.setReceiverPortIndex(1);
    config.setReceiverPortIndex(-3);
    EXPECT_EQ(receiverChanged.count(), 1) << "the same request, and a negative one, change nothing";

    // A requested port beyond the analyzer is kept and the first supported port applied.
    config.setReceiverPortIndex(5);
    EXPECT_EQ(config.receiverPortIndex(), 0);
    // No new source was requested: the kept request 1 is applied again as soon as the receiver
    // leaves that port.
    EXPECT_EQ(config.sourcePortIndex(), 1);
    QSignalSpy again(&config, &ReceiverPowerCalibrationConfig::receiverPortIndexChanged);
    config.setReceiverPortIndex(5);
    EXPECT_EQ(again.count(), 0);

    config.setReceiverSelection(Selection::Both);
    EXPECT_EQ(config.errorStatus(), Error::NoError);
    // None chosen: a connected sensor is used; with none connected there is none to use.
    PowerSensorDeviceView* chosen = sensor();
    config.setPowerSensor(nullptr);
    EXPECT_EQ(config.usedPowerSensor(), chosen);
    EXPECT_EQ(config.errorStatus(), Error::NoError);
    chosen->disconnectFromDevice();
    // The disconnection is reported later, so the status is polled, and the used sensor is checked
    // after it has changed.
    ASSERT_TRUE(waitFor([&] { return config.errorStatus() == Error::PowerSensorNotSet; }));
    EXPECT_EQ(config.usedPowerSensor(), nullptr);
    EXPECT_GE(errors.count(), 2);
}

TEST_F(ReceiverConfig, OnePortOffersTheReferenceOnly)
{
    if (!open(1))
        GTEST_SKIP() << "no one-port analyzer in the simulation";
    config.setVnaDeviceView(vna.get());
    config.setPowerSensor(sensor());
    EXPECT_EQ(config.errorStatus(), Error::NoError);
    // Measuring a test receiver takes a second port as the source. The single port is still listed
    // as a receiver, but its source list is empty, hence the error about the source.
    config.setReceiverSelection(Selection::Test);
    EXPECT_EQ(config.supportedReceiverPorts(), QList<int>{0}) << "the test check needs two ports";
    EXPECT_TRUE(config.supportedSourcePorts(0).isEmpty());
    EXPECT_EQ(config.errorStatus(), Error::NoSupportedSourcePort);
    EXPECT_EQ(config.sourcePortIndex(), 0) << "clamped to the only port";
}

TEST_F(ReceiverConfig, FourPortsListSourcesPerReceiver)
{
    if (!open(4))
        GTEST_SKIP() << "no four-port analyzer in the simulation";
    config.setVnaDeviceView(vna.get());
    config.setPowerSensor(sensor());
    config.setReceiverSelection(Selection::Both);
    EXPECT_EQ(config.supportedReceiverPorts(), (QList<int>{0, 1, 2, 3}));
    config.setReceiverPortIndex(2);
    EXPECT_EQ(config.supportedSourcePorts(2), (QList<int>{0, 1, 3}));
    // The default request 1 is in the list {0, 1, 3}, so it is applied unchanged.
    EXPECT_EQ(config.sourcePortIndex(), 1);
    // Port 3 is not the selected receiver. Asking for port 2 again afterwards shows that this
    // query did not overwrite the selected port's list.
    EXPECT_EQ(config.supportedSourcePorts(3), (QList<int>{0, 1, 2})) << "computed for another port";
    EXPECT_EQ(config.supportedSourcePorts(2), (QList<int>{0, 1, 3})) << "the stored list is kept";
    // Port 2 is the receiver, so the first entry of {0, 1, 3} is applied, not the previously
    // applied 1.
    config.setSourcePortIndex(2);
    EXPECT_EQ(config.sourcePortIndex(), 0) << "the receiver's own port is not a source";
}

TEST_F(ReceiverConfig, OffsetsCompareFuzzily)
{
    QSignalSpy changed(&config, &ReceiverPowerCalibrationConfig::referenceOffsetDbChanged);
    config.setReferenceOffsetDb(1e-20);
    EXPECT_EQ(changed.count(), 1) << "from exactly zero every value is a change";
    config.setReferenceOffsetDb(1.0);
    // The tolerance scales with the values: a difference of 1e-13 at 1.0 is ignored, though 1e-20
    // counted at zero. The ignored call leaves the stored value at exactly 1.0.
    config.setReferenceOffsetDb(1.0 + 1e-13);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(config.referenceOffsetDb(), 1.0);
}

TEST_F(ReceiverConfig, SaveAndRecall)
{
    ASSERT_TRUE(open(2));
    config.setVnaDeviceView(vna.get());
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    {
        // Leaving this block destroys the QSettings, which writes its pending changes to the file
        // before the next block opens it.
        QSettings settings(path, QSettings::IniFormat);
        // A separate object is saved, so the values found in the fixture's configuration
        // afterwards can have come from the file alone. Each value set differs from the default
        // that a malformed entry falls back to.
        ReceiverPowerCalibrationConfig saved(&sensors, &controller);
        saved.setReceiverPortIndex(1);
        saved.setSourcePortIndex(0);
        saved.setReceiverSelection(Selection::Both);
        saved.setReferenceOffsetDb(1.25);
        saved.setTestOffsetDb(-0.5);
        saved.setLossCompensationEnabled(true);
        saved.setLossTableMode(ReceiverPowerCalibrationConfig::LossTableMode::Separate);
        CalibrationStateGroup group(nullptr, nullptr, nullptr, &saved);
        group.save(settings);
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        // The group stores the keys under its own prefix. The direct recall() calls further down
        // read the same keys without a prefix, so their files set them at the top level.
        EXPECT_EQ(settings.value("quick_receiver_calibration/version").toInt(), 0);
        CalibrationStateGroup group(nullptr, nullptr, nullptr, &config);
        group.recall(settings);
    }
    EXPECT_EQ(config.receiverPortIndex(), 1);
    EXPECT_EQ(config.sourcePortIndex(), 0);
    EXPECT_EQ(config.receiverSelection(), Selection::Both);
    EXPECT_EQ(config.referenceOffsetDb(), 1.25);
    EXPECT_EQ(config.testOffsetDb(), -0.5);
    EXPECT_TRUE(config.lossCompensationEnabled());
    EXPECT_EQ(config.lossTableMode(), ReceiverPowerCalibrationConfig::LossTableMode::Separate);

    // Another version changes nothing and says so.
    QSettings other(dir.filePath("other.ini"), QSettings::IniFormat);
    other.setValue("version", 1);
    other.setValue("receiver_selection", 0);
    warnings.clear();
    // Installed around this single call and then restored, so that warnings from elsewhere in the
    // test do not disturb the count of one.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    config.recall(other);
    qInstallMessageHandler(previous);
    EXPECT_EQ(config.receiverSelection(), Selection::Both);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Unexpected RecallVersion encountered: 1"))
        << warnings[0].toStdString();

    // Out-of-range and malformed values fall back to the defaults; a negative port is ignored.
    QSettings bad(dir.filePath("bad.ini"), QSettings::IniFormat);
    // The accepted version, so that recall goes on to the entries below instead of stopping as it
    // did for version 1.
    bad.setValue("version", 0);
    bad.setValue("receiver_port_index", -2);
    bad.setValue("source_port_index", "north");
    bad.setValue("receiver_selection", 7);
    bad.setValue("reference_offset_db", "loud");
    // Qt converts this text to a number without an error, so expecting 0.0 also covers a value
    // that parses but is not finite.
    bad.setValue("test_offset_db", "nan");
    // A plain QVariant conversion would make this non-empty text true; the expected false requires
    // a stricter reading.
    bad.setValue("loss_compensation_enabled", "perhaps");
    bad.setValue("loss_table_mode", -1);
    config.recall(bad);
    // The port recalled earlier stays, as the negative entry is ignored and not replaced by the
    // default 0.
    EXPECT_EQ(config.receiverPortIndex(), 1);
    EXPECT_EQ(config.sourcePortIndex(), 0) << "the default request 1 is the receiver's own port";
    EXPECT_EQ(config.receiverSelection(), Selection::Reference);
    EXPECT_EQ(config.referenceOffsetDb(), 0.0);
    EXPECT_EQ(config.testOffsetDb(), 0.0);
    EXPECT_FALSE(config.lossCompensationEnabled());
    EXPECT_EQ(config.lossTableMode(), ReceiverPowerCalibrationConfig::LossTableMode::Shared);
}

} // namespace
