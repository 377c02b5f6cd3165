// The source-power calibration commands in the core plug-in on the simulated two-port analyzer:
// the shared loss table and its switch with their checks and clamps, ASCII and binary replies, and
// a collection measured with the bench's power sensor that leaves an enabled power corrector.
#include "plugin_fixture.h"

#include <dud/automation/automation_error.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/notifications/notificationcenter.h>

#include "socket_error_queue.h"

#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace dud;
using namespace dud::core;
using devices::sim::SimAccessories;

class PowerCalibrationCommands : public test::PluginFixture
{
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
    }

    // The program connects the bench's sensors by itself once they are found: none stays connected.
    void disconnectSensors()
    {
        PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
        const auto anyConnected = [&] {
            for (int row = 0; row < sensors->size(); ++row)
                if ((*sensors)[row]->connectionState() == PowerSensorDeviceView::ConnectionState::Connected)
                    return true;
            return false;
        };
        for (int row = 0; row < sensors->size(); ++row)
            (*sensors)[row]->disconnectFromDevice();
        ASSERT_TRUE(test::waitUntil([&] { return !anyConnected(); }));
    }
    BasicPowerCalibrationConfig* config() { return plugin->powerCalibrationKeeper()->configuration(); }
    PowerCorrectionManager* manager() const
    {
        return channel()->ratioMeasurement()->powerCorrectionManager();
    }

    // The first sensor at port 1, connected.
    PowerSensorDeviceView* connectSensor()
    {
        bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0);
        PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
        if (!test::waitUntil([&] { return sensors->size() >= 1; }))
            return nullptr;
        PowerSensorDeviceView* sensor = (*sensors)[0];
        sensor->connectToDevice();
        if (!test::waitUntil([&] {
                return sensor->connectionState() == PowerSensorDeviceView::ConnectionState::Connected;
            }))
            return nullptr;
        return sensor;
    }

    // What the sensor at port 1 truly absorbs at each point of one measurement, in dBm.
    std::vector<double> absorbedDbm(PowerSensorDeviceView* sensor)
    {
        auto* device = dynamic_cast<devices::sim::DemoPowerSensor*>(sensor->sensor()->device());
        if (!device)
            return {};
        PowerCalibrationController measurer(plugin->triggerControl());
        (void)measurer.setVnaDevice(
            PowerCalibrationController::VnaAssociation(plugin->deviceSelector()->selectedVna()));
        (void)measurer.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor));
        device->takeTruth();
        const auto started = measurer.performMeasureProcess(channel(), 0);
        if (!started)
            return {};
        QFuture<void> measured = *started;
        if (!test::waitForFinished(measured, 30000))
            return {};
        // One reading per point: a sweep of the free-running trigger while the channel is prepared,
        // or restored but still measuring the calibration's power trace, would show here as more.
        std::vector<double> dbm;
        for (const auto& [frequency, watts] : device->takeTruth())
            dbm.push_back(10.0 * std::log10(1000.0 * watts));
        return dbm;
    }
};

TEST_F(PowerCalibrationCommands, LossTableIsSharedCheckedAndClamped)
{
    plugin->channelController()->addChannel();
    ASSERT_TRUE(test::waitUntil([&] { return plugin->channelController()->channels()->size() == 2; }));
    const auto range = plugin->deviceSelector()->selectedVna()->constraints().frequencyRange();
    const std::string written = "+2.0000000000E+00,+1.0000000000E+09,+5.0000000000E-01,+3.0000000000E+09,"
                                "+1.2000000000E+00";
    run({
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e9,0.5,3e9,1.2", "", {}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA?", written.c_str(), {}},
        {"SOUR2:POW:PORT2:CORR:COLL:TABL:LOSS:DATA?", written.c_str(), {}},
        // Rejected lists keep the table.
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e9,0.5", "", {220}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 1.5,1e9,0.5", "", {220}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA -1", "", {220}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 10002", "", {220}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 1,NAN,0.5", "", {-222}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA?", written.c_str(), {}},
        // Suffixes are checked although the table is one.
        {"SOUR3:POW:PORT:CORR:COLL:TABL:LOSS:DATA?", "", {201}},
        {"SOUR:POW:PORT3:CORR:COLL:TABL:LOSS ON", "", {221}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS?", "0", {}},
        {"SOUR:POW:PORT2:CORR:COLL:TABL:LOSS ON", "", {}},
        {"SOUR2:POW:PORT1:CORR:COLL:TABL:LOSS:STAT?", "1", {}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 0", "", {}},
        {"SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA?", "+0.0000000000E+00", {}},
    });
    EXPECT_TRUE(config()->lossCompensationEnabled());

    // Out of order, beyond the range and the loss limits: sorted and clamped.
    client->send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e12,150,1e9,-150");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    const auto entries = config()->lossCompensations()->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_DOUBLE_EQ(entries[0].frequency, 1e9);
    EXPECT_DOUBLE_EQ(entries[0].loss, -100.0);
    EXPECT_DOUBLE_EQ(entries[1].frequency, range.max);
    EXPECT_DOUBLE_EQ(entries[1].loss, 100.0);

    // The binary forms carry the same values.
    for (const auto& [format, size] :
         std::vector<std::pair<const char*, std::size_t>>{{"REAL32", 4}, {"REAL", 8}}) {
        SCOPED_TRACE(format);
        client->send(std::string("FORM:DATA ") + format);
        const std::string block = ask("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA?");
        ASSERT_GE(block.size(), 5 * size);
        const std::string payload = block.substr(block.size() - 5 * size);
        double first = 0;
        std::string bytes = payload.substr(0, size);
        if (std::string(ask("FORM:BORD?")) == "NORM")
            std::reverse(bytes.begin(), bytes.end());
        if (size == 4) {
            float f = 0;
            std::memcpy(&f, bytes.data(), 4);
            first = f;
        } else {
            std::memcpy(&first, bytes.data(), 8);
        }
        EXPECT_DOUBLE_EQ(first, 2.0);
    }
}

TEST_F(PowerCalibrationCommands, CollectionNeedsASensorAndLeavesAnEnabledCorrector)
{
    disconnectSensors();
    run({{"SOUR:POW:PORT:CORR:COLL", "", {240}}});
    EXPECT_TRUE(manager()->powerCorrectors().empty());
    ASSERT_TRUE(connectSensor());
    run({
        {"SOUR:POW:PORT3:CORR:COLL", "", {221}},
        {"SOUR2:POW:PORT:CORR:COLL", "", {201}},
    });

    // With a loss of 0.5 dB switched on the corrections move by it.
    client->send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 1,1e9,0.5;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
    QFuture<void> collected = start("SOUR:POW:PORT1:CORR:COLL");
    ASSERT_TRUE(test::waitForFinished(collected, 30000));
    EXPECT_EQ(errorOf(collected), 0);
    const auto records = manager()->powerCorrectors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].enabled);
    EXPECT_FALSE(records[0].transient);
    EXPECT_EQ(records[0].ports(), QList<int>{0});
    EXPECT_EQ(records[0].vnaInfo, "hb6382");
    const QList<PowerCorrectionPoint> table = records[0].tables.value(0);
    const auto* stimulus =
        qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_TRUE(stimulus);
    EXPECT_EQ(table.size(), stimulus->pointCount());
    EXPECT_EQ(channel()->ratioMeasurement()->measurementMode(), 0) << "the channel is put back";

    // A collection whose measurement is cancelled by a point-count change ends with -200.
    QFuture<void> interrupted = start("SOUR:POW:PORT1:CORR:COLL");
    ASSERT_FALSE(interrupted.isFinished());
    stimulus = qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    const_cast<BaseFrequencyStimulus*>(stimulus)->requestSetPointCount(stimulus->pointCount() + 10);
    ASSERT_TRUE(test::waitForFinished(interrupted, 30000));
    EXPECT_EQ(errorOf(interrupted), -200);
    EXPECT_EQ(manager()->powerCorrectors().size(), 1u) << "no corrector is added";
}

// The sensor chosen for the calibration, cabled to port 1, reads nothing of port 2: a collection of port 2 is
// refused before the sensor is read, with the text that names the port it is on, and adds no corrector; the
// collection of port 1 reads it and is kept.
TEST_F(PowerCalibrationCommands, CollectionWithTheSensorOnAnotherPortIsRefusedBeforeItIsRead)
{
    PowerSensorDeviceView* sensor = connectSensor();
    ASSERT_TRUE(sensor);
    config()->setPowerSensor(sensor);
    auto* device = dynamic_cast<devices::sim::DemoPowerSensor*>(sensor->sensor()->device());
    ASSERT_TRUE(device);
    device->takeTruth();
    client->errors();

    EXPECT_EQ(ask("SOUR:POW:PORT2:CORR:COLL"), "");
    EXPECT_EQ(ask("SYST:ERR?"),
              "-221, \"Settings conflict;The power sensor PS-SIM-1 #00000101 is connected to port 1, "
              "not to port 2 that is measured: it reads nothing of port 2. Connect it to port 2, "
              "or choose the sensor connected there, then calibrate again.\"");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_TRUE(device->takeTruth().empty()) << "the sensor was read";
    EXPECT_TRUE(manager()->powerCorrectors().empty());
    EXPECT_EQ(channel()->ratioMeasurement()->measurementMode(), 0) << "the channel was prepared";

    QFuture<void> collected = start("SOUR:POW:PORT1:CORR:COLL");
    ASSERT_TRUE(test::waitForFinished(collected, 30000));
    EXPECT_EQ(errorOf(collected), 0);
    EXPECT_FALSE(device->takeTruth().empty());
    ASSERT_EQ(manager()->powerCorrectors().size(), 1u);
    EXPECT_EQ(manager()->powerCorrectors()[0].ports(), QList<int>{0});
}

// A second collection on a port whose corrector is in force measures with that corrector acting on
// the source: the new corrector must carry its values too, not only what was left over.
TEST_F(PowerCalibrationCommands, RepeatedCollectionsKeepThePortAtTheTargetPower)
{
    PowerSensorDeviceView* sensor = connectSensor();
    ASSERT_TRUE(sensor);
    const auto* stimulus =
        qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_TRUE(stimulus && stimulus->power());
    const double target = stimulus->power()->activePowerAtPort(0);
    const double tolerance = SimAccessories::kSensorAccuracyDb + 3 * SimAccessories::kSensorNoiseDb;
    const auto largestDeviation = [&](const std::vector<double>& dbm) {
        double largest = 0.0;
        for (double value : dbm)
            largest = std::max(largest, std::abs(value - target));
        return largest;
    };
    const std::vector<double> uncorrected = absorbedDbm(sensor);
    ASSERT_EQ(uncorrected.size(), static_cast<std::size_t>(stimulus->pointCount()));
    ASSERT_GT(largestDeviation(uncorrected), 4 * tolerance) << "the source is off the target uncorrected";

    std::vector<QUuid> ids;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QFuture<void> collected = start("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_TRUE(test::waitForFinished(collected, 30000));
        ASSERT_EQ(errorOf(collected), 0);
        const auto records = manager()->powerCorrectors();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(round));
        ids.push_back(records.back().id);
        const std::vector<double> absorbed = absorbedDbm(sensor);
        ASSERT_EQ(absorbed.size(), uncorrected.size());
        for (std::size_t i = 0; i < absorbed.size(); ++i)
            EXPECT_NEAR(absorbed[i], target, tolerance) << "point " << i;
    }

    // The catalog holds both correctors for port 1; the latest alone is in force and saved.
    const auto records = manager()->powerCorrectors();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        SCOPED_TRACE(record.id.toString().toStdString());
        EXPECT_EQ(record.ports(), QList<int>{0});
        EXPECT_FALSE(record.transient);
        EXPECT_EQ(record.enabled, record.id == ids.back());
    }
    const auto active = manager()->activeCorrectorForPort(0);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, ids.back());
}

// A collection reads the sensor once per point of each of its two sweeps (the port, then the port with
// the new corrector in force), and the next measurement of the port right after it once per point: the
// free-running trigger sweeps neither the prepared channel nor the restored one before its own traces
// are back.
TEST_F(PowerCalibrationCommands, EachCollectionReadsTheSensorOncePerPoint)
{
    PowerSensorDeviceView* sensor = connectSensor();
    ASSERT_TRUE(sensor);
    auto* device = dynamic_cast<devices::sim::DemoPowerSensor*>(sensor->sensor()->device());
    ASSERT_TRUE(device);
    const auto* stimulus =
        qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_TRUE(stimulus);
    ASSERT_EQ(stimulus->pointCount(), 201);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        (void)device->takeTruth();
        QFuture<void> collected = start("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_TRUE(test::waitForFinished(collected, 30000));
        ASSERT_EQ(errorOf(collected), 0);
        EXPECT_EQ(device->takeTruth().size(), 2 * 201u) << "the collection and its check";
        EXPECT_EQ(absorbedDbm(sensor).size(), 201u) << "the measurement after it";
    }
}

TEST_F(PowerCalibrationCommands, ZeroingCommandZeroesTheResolvedSensor)
{
    disconnectSensors();
    run({{"SYST:COMM:PSEN:ZERO", "", {240}}});
    PowerSensorDeviceView* sensor = connectSensor();
    ASSERT_TRUE(sensor);
    QFuture<void> zeroing = start("SYST:COMM:PSEN:ZERO");
    ASSERT_TRUE(test::waitForFinished(zeroing, 20000));
    EXPECT_EQ(errorOf(zeroing), 0);
    EXPECT_EQ(config()->powerSensor(), sensor) << "the resolved sensor becomes the configured one";
}

// A power sensor on the simulated USB bus whose faults the user and every remote client are told of:
// readings answered with garbage, and the sensor unplugged while a collection waits for a reading. The collection
// fails and applies nothing, the notification center shows the sensor's fault (kept after the sensor
// is gone), and a client connected to the socket server reads "Hardware error" in its queue.
TEST_F(PowerCalibrationCommands, UsbSensorFaultsReachTheNoticesAndEveryClientsQueue)
{
    using Entry = devices::sim::SimBench::UsbAccessoryEntry;
    using Fault = devices::simusb::SensorScpiEngine::ReadingFault;
    disconnectSensors();
    AutomationControl* automation = plugin->automationControl();
    // A server a stored state switched on keeps its port: off first, then on a free port.
    automation->setSocketEnabled(false);
    ASSERT_TRUE(test::waitUntil([&] { return automation->socketStatus() == AutomationControl::Disabled; }));
    automation->setSocketPort(0);
    automation->setSocketEnabled(true);
    ASSERT_TRUE(automation->isSocketEnabled());
    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, automation->listeningPort());
    ASSERT_TRUE(test::waitUntil([&] { return remote.state() == QAbstractSocket::ConnectedState; }));
    const auto errorQueue = [&] { return dud::core::testing::readErrorQueue(remote); };
    ASSERT_TRUE(errorQueue().isEmpty());
    // A short sweep: the unplugged sensor's reading may wait for the library's time-out.
    const auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
    ASSERT_TRUE(stimulus);
    const_cast<BaseFrequencyStimulus*>(stimulus)->requestSetPointCount(3);
    ASSERT_TRUE(test::waitUntil([&] { return stimulus->pointCount() == 3; }));

    struct Case
    {
        const char* name;
        unsigned serial;
        bool unplug;
    };
    for (const Case c : {Case{"garbage", 100011, false}, Case{"unplugged", 100012, true}}) {
        SCOPED_TRACE(c.name);
        Entry entry;
        entry.kind = Entry::Kind::PowerSensor;
        entry.model = "power_sensor";
        entry.serial = c.serial;
        entry.ports = {0};
        const auto device = plugin->deviceManager()->plugSimulatedUsbPowerSensor(entry);
        ASSERT_TRUE(device);
        const QString serial = QString::number(c.serial);
        PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
        PowerSensorDeviceView* sensor = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (int row = 0; row < sensors->size(); ++row)
                    if ((*sensors)[row]->serialNumber() == serial &&
                        (*sensors)[row]->connectionState() == PowerSensorDeviceView::ConnectionState::Connected)
                        sensor = (*sensors)[row];
                return sensor != nullptr;
            },
            20000));
        const QString notice = ExternalDeviceNotifier::faultId(sensor->modelName(), serial);
        config()->setPowerSensor(sensor);
        // Unplugged while its first reading waits for an answer that does not come.
        device->engine().setReadingFault(c.unplug ? Fault::Silent : Fault::Garbage);
        device->engine().clearCommandLog();
        QFuture<void> collected = start("SOUR:POW:PORT1:CORR:COLL");
        if (c.unplug) {
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    for (const std::string& command : device->engine().commandLog())
                        if (command.starts_with("FETC"))
                            return true;
                    return false;
                },
                20000));
            plugin->deviceManager()->unplugSimulatedUsbPowerSensor(device);
        }
        ASSERT_TRUE(test::waitForFinished(collected, 60000));
        EXPECT_NE(errorOf(collected), 0);
        EXPECT_TRUE(manager()->powerCorrectors().empty());
        ASSERT_TRUE(test::waitUntil([&] { return plugin->notificationCenter()->contains(notice); }));
        EXPECT_TRUE(plugin->notificationCenter()->notificationData(notice).value("message").toString().contains(serial));
        // The error names the sensor and says what it did, as the notice does.
        const QStringList errors = errorQueue();
        EXPECT_TRUE(std::ranges::any_of(errors, [&](const QString& line) {
            return line.startsWith(QStringLiteral("-240, \"Hardware error;")) && line.contains(serial);
        })) << errors.join('\n').toStdString();
        if (!c.unplug)
            plugin->deviceManager()->unplugSimulatedUsbPowerSensor(device);
    }
}

} // namespace
