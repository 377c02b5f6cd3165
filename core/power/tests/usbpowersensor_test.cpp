// The power sensor of the bench's simulated USB bus, reached through the power-sensor library, in the
// calibrations of the program: cabled to an analyzer port it terminates that port as the bench's own
// sensor behind the same pad does; a source-power calibration with it behind a 6 dB pad and a 6 dB loss
// table, and a receiver calibration behind the pad with a 6 dB offset, give what the bench's own sensor
// gives at the port plane; a run ended by unplugging it, and readings answered with garbage or not
// at all, end the run with an error the user is shown, in bounded time, and apply nothing.
#include "quickpower_bench.h"
#include "receiver_bench.h"

#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simpowersensor.h>

#include <QSignalSpy>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

using namespace power_test;
using devices::sim::SimAccessories;
using Entry = devices::sim::SimBench::UsbAccessoryEntry;
using Fault = devices::simusb::SensorScpiEngine::ReadingFault;

constexpr double kPadDb = 6.0;
constexpr const char* kSerial = "100007";
// The bench sensor's stated accuracy and the USB sensor's noise (0.005 dB) with room to spare.
constexpr double kTolerance = SimAccessories::kSensorAccuracyDb + 0.03;

// Plugs the USB sensor at analyzer port 1 behind the pad and connects it as the user would: it is
// listed beside the bench's sensors with its own identity.
struct UsbSensor
{
    std::shared_ptr<devices::simusb::SimPowerSensor> device;
    PowerSensorDeviceView* view = nullptr;
};

UsbSensor plugUsbSensor(devices::DeviceManager& manager, PowerSensorsCollection& sensors)
{
    Entry entry;
    entry.kind = Entry::Kind::PowerSensor;
    entry.model = "power_sensor";
    entry.serial = 100007;
    entry.ports = {0};
    entry.padLossDb = kPadDb;
    UsbSensor sensor{manager.plugSimulatedUsbPowerSensor(entry), nullptr};
    const auto find = [&] {
        for (int i = 0; i < static_cast<int>(sensors.size()); ++i)
            if (sensors[i]->serialNumber() == kSerial)
                return static_cast<PowerSensorDeviceView*>(sensors[i]);
        return static_cast<PowerSensorDeviceView*>(nullptr);
    };
    if (!sensor.device || !waitFor([&] { return find() != nullptr; }, 20000))
        return sensor;
    sensor.view = find();
    sensor.view->connectToDevice();
    waitFor([&] { return sensor.view->connectionState() == PowerSensorDeviceView::ConnectionState::Connected; },
            20000);
    return sensor;
}

// A calibration of port 2 refused: with the sensor cabled to port 1, before it is read, naming the
// port it is on; cabled to no port the bench knows, because its own offset asks the source for a level
// outside its range.
void expectRefusedForPort2(const QString& message, bool cabled, const UsbSensor& usb)
{
    if (cabled) {
        EXPECT_TRUE(message.contains("#100007 is connected to port 1, not to port 2")) << message.toStdString();
        for (const std::string& command : usb.device->engine().commandLog())
            EXPECT_FALSE(command.starts_with("FETC")) << "the sensor was read";
    } else {
        EXPECT_TRUE(message.contains("port 2") && message.contains("outside its range")) << message.toStdString();
    }
}

class UsbSensorSourcePower : public QuickPowerCalibrationTest
{
protected:
    void SetUp() override
    {
        QuickPowerCalibrationTest::SetUp();
        usb = plugUsbSensor(deviceManager(), sensors);
        ASSERT_NE(usb.view, nullptr);
        ASSERT_EQ(usb.view->connectionState(), PowerSensorDeviceView::ConnectionState::Connected);
        config()->setPowerSensor(usb.view);
        for (const double f : {start, stop})
            config()->lossCompensations()->addEntry(f, kPadDb);
        config()->setLossCompensationEnabled(true);
    }

    // The bench's device manager (the fixture's `manager()` is the channel's power correction manager).
    dud::devices::DeviceManager& deviceManager() { return PowerBench::manager; }

    UsbSensor usb;
};

TEST_F(UsbSensorSourcePower, BehindItsPadGivesTheSetPowerAtThePortPlane)
{
    EXPECT_FALSE(usb.view->modelName().isEmpty());
    EXPECT_EQ(keeper.resolvePowerSensor(), usb.view);
    ASSERT_TRUE(runToReady());
    ASSERT_TRUE(apply());
    const auto records = manager()->powerCorrectors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sensorInfo, kSerial);
    // The USB sensor took the bench sensor's place at the port; the bench's own sensor put back there,
    // without a pad, reads the set power.
    EXPECT_EQ(bench().accessories().sensorPort(SimAccessories::sensorSerial(0)), -1);
    deviceManager().unplugSimulatedUsbPowerSensor(usb.device);
    ASSERT_TRUE(bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0));
    expectAllNear(absorbedDbm(0), setPower, kTolerance);
}

// Unplugged while a reading waits for the sensor's answer (a silent sensor keeps the first reading
// open until the unplug), the run ends with an error and applies nothing.
TEST_F(UsbSensorSourcePower, UnpluggedDuringAReadingEndsTheRunWithAnErrorAndAppliesNothing)
{
    ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), 3, start, stop));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    usb.device->engine().setReadingFault(Fault::Silent);
    usb.device->engine().clearCommandLog();
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    calibration.startCalibration();
    ASSERT_NE(calibration.process(), nullptr);
    // The first reading asked for its value: it waits for an answer that does not come.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const std::string& command : usb.device->engine().commandLog())
                if (command.starts_with("FETC"))
                    return true;
            return false;
        },
        20000));
    deviceManager().unplugSimulatedUsbPowerSensor(usb.device);
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }, 90000));
    EXPECT_FALSE(failed[0][0].toString().isEmpty());
    EXPECT_TRUE(manager()->powerCorrectors().empty());
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
}

// Unplugged while the run's reading still waits for its turn on the sensor (another call holds the
// sensor until the sensor is being removed), the reading never reaches the sensor: the user is told the
// sensor is not connected, the run ends with an error and applies nothing.
TEST_F(UsbSensorSourcePower, UnpluggedWhileItsReadingWaitsItsTurnTellsTheUserAndAppliesNothing)
{
    ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), 3, start, stop));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    std::mutex mutex;
    std::condition_variable wake;
    bool removing = false;
    const auto letGo = [&] {
        {
            const std::lock_guard lock(mutex);
            removing = true;
        }
        wake.notify_all();
    };
    // Released when the sensor is being removed; the bound only ends a test that failed.
    const QMetaObject::Connection removal =
        QObject::connect(&externals, &ExternalDevicesController::sensorAboutToBeRemoved, &externals, letGo);
    const QFuture<void> holder = usb.view->sensor()->call([&](devices::IPowerSensor&) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::seconds(60), [&] { return removing; });
    });
    // However the test ends, the holding call is let go and done before what it uses goes.
    const std::shared_ptr<void> release(nullptr, [&](void*) {
        QObject::disconnect(removal);
        letGo();
        waitFor([&] { return holder.isFinished(); });
    });
    bench().clearHeldPoint();
    usb.device->engine().clearCommandLog();
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    QSignalSpy told(&externals, &ExternalDevicesController::deviceErrorOccurred);
    calibration.startCalibration();
    ASSERT_NE(calibration.process(), nullptr);
    // The analyzer holds the first point for the sensor's reading.
    ASSERT_TRUE(waitFor([&] { return bench().heldPoint().has_value(); }, 20000));
    deviceManager().unplugSimulatedUsbPowerSensor(usb.device);
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1 && told.size() >= 1; }, 90000));
    EXPECT_EQ(told[0][1].toString(), kSerial);
    EXPECT_TRUE(told[0][2].toString().contains("not connected")) << told[0][2].toString().toStdString();
    EXPECT_FALSE(failed[0][0].toString().isEmpty());
    EXPECT_TRUE(manager()->powerCorrectors().empty());
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    for (const std::string& command : usb.device->engine().commandLog())
        EXPECT_FALSE(command.starts_with("FETC")) << "the reading reached the sensor";
}

TEST_F(UsbSensorSourcePower, GarbageOrSilentReadingsEndTheRunWithAnErrorAndApplyNothing)
{
    // A silent sensor costs the library's time-out at every point: a short sweep keeps the run short.
    ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), 3, start, stop));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    for (const Fault fault : {Fault::Garbage, Fault::Silent}) {
        SCOPED_TRACE(int(fault));
        usb.device->engine().setReadingFault(fault);
        QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
        calibration.startCalibration();
        // The library's own time-out bounds a reading that never comes.
        ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }, 60000));
        EXPECT_FALSE(failed[0][0].toString().isEmpty());
        EXPECT_TRUE(manager()->powerCorrectors().empty());
        EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    }
}

// Calibrating port 2 with the sensor cabled to port 1: the run is refused before the sensor is read, naming
// the port it is on. Cabled to no port the bench knows, the unzeroed sensor reads its own offset: a
// correction of some 50 dB that the source cannot follow, and the run ends with an error that says so.
// Neither applies anything.
TEST_F(UsbSensorSourcePower, AReadingOfItsOffsetIsRefusedAndAppliesNothing)
{
    ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), 3, start, stop));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    config()->setLossCompensationEnabled(false);
    config()->setSourcePortIndex(1);
    for (const bool cabled : {true, false}) {
        SCOPED_TRACE(cabled ? "cabled to port 1" : "cabled to no known port");
        if (!cabled)
            bench().accessories().detachSensor(QString::fromStdString(usb.device->resourceDescriptor()));
        ASSERT_EQ(usb.view->terminatedPort(), cabled ? 0 : -1);
        usb.device->engine().clearCommandLog();
        QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
        calibration.startCalibration();
        ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }, 60000));
        expectRefusedForPort2(failed[0][0].toString(), cabled, usb);
        EXPECT_TRUE(manager()->powerCorrectors().empty());
        EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    }
}

class UsbSensorReceivers : public ReceiverBench
{
protected:
    // A calibration of the reference receiver of a port (port 1 by default) with the sensor given,
    // applied; its record.
    std::optional<ReceiverCorrectorRecord> calibrateReference(PowerSensorDeviceView* sensor, int port = 0)
    {
        config()->setPowerSensor(sensor);
        config()->setReceiverSelection(Config::ReceiverSelection::Reference);
        config()->setReceiverPortIndex(port);
        config()->setSourcePortIndex(port);
        calibration.initialize();
        calibration.startCalibration();
        QPointer<Process> process = calibration.process();
        if (!process)
            return std::nullopt;
        for (int step = 0; step < process->stepCount(); ++step) {
            process->setCurrentStepIndex(step);
            process->measureCurrentStep();
            if (!waitFor([&] { return !process || process->state() != Process::State::Measuring; }, 60000) ||
                !process || process->stepStatusAt(step) != Process::StepStatus::Measured)
                return std::nullopt;
        }
        QSignalSpy completed(&calibration, &ReceiverPowerCalibration::calibrationCompleted);
        process->applyCorrection();
        if (completed.count() != 1)
            return std::nullopt;
        return completed[0][0].value<ReceiverCorrectorRecord>();
    }
};

TEST_F(UsbSensorReceivers, BehindItsPadTheReferenceReceiverReadsAsWithTheBenchSensor)
{
    bench().setMatchedPorts(true);
    // With the bench's own sensor, no pad: the corrected R1 reads the power it absorbed.
    ASSERT_TRUE(calibrateReference(sensor()));
    const auto benchReading = readReceivers().first;
    ASSERT_EQ(benchReading.size(), points);

    // The USB sensor takes the bench sensor's place at the port and reads what it absorbs behind its pad.
    const UsbSensor usb = plugUsbSensor(manager, sensors);
    ASSERT_NE(usb.view, nullptr);
    // The pad's loss given back as the reference receiver's offset (a loss table moves the reading to
    // the far side of a loss).
    config()->setReferenceOffsetDb(kPadDb);
    ASSERT_TRUE(calibrateReference(usb.view));
    const auto usbReading = readReceivers().first;
    ASSERT_EQ(usbReading.size(), points);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(20.0 * std::log10(std::abs(usbReading[i])), 20.0 * std::log10(std::abs(benchReading[i])),
                    2 * kTolerance);
    }
}

// The reference receiver of port 2 calibrated with the sensor cabled to port 1: its measurement is refused
// before the sensor is read, naming the port it is on. Cabled to no port the bench knows, the sensor reads
// its own offset, some 50 dB below the set power, more than the source's range, and Apply ends with an error.
// Neither applies anything.
TEST_F(UsbSensorReceivers, AReadingOfItsOffsetIsRefusedAndAppliesNothing)
{
    const UsbSensor usb = plugUsbSensor(manager, sensors);
    ASSERT_NE(usb.view, nullptr);
    for (const bool cabled : {true, false}) {
        SCOPED_TRACE(cabled ? "cabled to port 1" : "cabled to no known port");
        if (!cabled)
            bench().accessories().detachSensor(QString::fromStdString(usb.device->resourceDescriptor()));
        ASSERT_EQ(usb.view->terminatedPort(), cabled ? 0 : -1);
        usb.device->engine().clearCommandLog();
        QSignalSpy failed(&calibration, &ReceiverPowerCalibration::calibrationFailed);
        EXPECT_FALSE(calibrateReference(usb.view, 1));
        ASSERT_EQ(failed.size(), 1);
        expectRefusedForPort2(failed[0][0].toString(), cabled, usb);
        EXPECT_TRUE(ratio()->receiverCorrectionManager()->receiverCorrectors().empty());
    }
}

// Cabled to a port, the USB sensor behind its pad is that port's termination: the analyzer sees there
// what it sees with the bench's own sensor behind the same pad, and the device under test again once
// the USB sensor is unplugged.
TEST_F(UsbSensorReceivers, TerminatesItsPortAsTheBenchSensorBehindTheSamePad)
{
    // Port 1's reflection as its receivers see it (raw, port 1 the source).
    const auto reflection = [&] {
        TraceController* traces = active()->traceController();
        traces->removeAllTraces();
        const std::vector<TraceConfiguration> configurations{
            {constants::referenceReceiverTrace(), vna::ScanPorts(0, 0)},
            {constants::testReceiverTrace(), vna::ScanPorts(0, 0)}};
        traces->addTraces(configurations);
        EXPECT_TRUE(sweepOnce());
        const auto a = receiver(constants::referenceRawType(), 0, 0);
        const auto b = receiver(constants::testRawType(), 0, 0);
        QList<std::complex<double>> gamma;
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            gamma.push_back(b[i] / a[i]);
        return gamma;
    };
    const auto maxDifference = [](const QList<std::complex<double>>& x, const QList<std::complex<double>>& y) {
        EXPECT_EQ(x.size(), y.size());
        double worst = 0.0;
        for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i)
            worst = std::max(worst, std::abs(x[i] - y[i]));
        return worst;
    };
    bench().accessories().detachSensor(SimAccessories::sensorSerial(0));
    const auto dut = reflection();
    ASSERT_EQ(dut.size(), points);

    const UsbSensor usb = plugUsbSensor(manager, sensors);
    ASSERT_NE(usb.view, nullptr);
    EXPECT_FALSE(bench().accessories().sensorAt(0).isEmpty());
    const auto withUsbSensor = reflection();
    EXPECT_GT(maxDifference(withUsbSensor, dut), 0.01) << "the port still sees the device under test";

    manager.unplugSimulatedUsbPowerSensor(usb.device);
    EXPECT_TRUE(bench().accessories().sensorAt(0).isEmpty());
    EXPECT_LT(maxDifference(reflection(), dut), 1e-9) << "unplugged, the port sees the device under test again";

    ASSERT_TRUE(bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0, kPadDb));
    EXPECT_LT(maxDifference(reflection(), withUsbSensor), 1e-9);
}

} // namespace
