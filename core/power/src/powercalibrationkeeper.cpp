/*
 * Keeps the source power calibration's configuration and zeroes the power sensor chosen there.
 * performZeroing() takes the sensor and the VNA from the configuration and passes them to the
 * zeroing controller. That controller's status and outcome come back through the two connections
 * made in the constructor and go out as the keeper's own signals.
 */
#include <dud/core/power/powercalibrationkeeper.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

PowerCalibrationKeeper::PowerCalibrationKeeper(utils::Association<PowerSensorsCollection> sensors,
                                               QObject* parent)
    : QObject(parent), m_sensors(sensors),
      m_configuration(std::make_unique<BasicPowerCalibrationConfig>(sensors)), m_zeroing(this)
{
    connect(&m_zeroing, &PowerSensorZeroingController::statusChanged, this,
            &PowerCalibrationKeeper::zeroingInProgressChanged);
    connect(&m_zeroing, &PowerSensorZeroingController::completed, this,
            [this](PowerSensorZeroingController::Result result, const QString& message) {
                // Starts from Failed, so a result that is neither Succeeded nor Canceled is
                // reported as a failure.
                ZeroingResult translated = ZeroingResult::Failed;
                if (result == PowerSensorZeroingController::Result::Succeeded)
                    translated = ZeroingResult::Succeeded;
                else if (result == PowerSensorZeroingController::Result::Canceled)
                    translated = ZeroingResult::Canceled;
                emit zeroingCompleted(translated, message);
            });
}

// The zeroing controller is a member declared after the configuration: it goes first.
PowerCalibrationKeeper::~PowerCalibrationKeeper() = default;

PowerSensorDeviceView* PowerCalibrationKeeper::resolvePowerSensor(int port) const
{
    return calibrationPowerSensor(m_sensors.get(), m_configuration->powerSensor(), port);
}

void PowerCalibrationKeeper::performZeroing()
{
    // Must come before the setters: the zeroing controller restores the RF output through its
    // current VNA, so the device may not be swapped during a run.
    if (m_zeroing.inProgress())
        return;
    // The chosen sensor, connected or not; with none chosen, the one a calibration would use.
    PowerSensorDeviceView* sensor = m_configuration->powerSensor();
    if (!sensor)
        sensor = m_configuration->usedPowerSensor();
    devices::VnaBase* vna = m_configuration->vnaDeviceView();
    // Nothing is started here, so no zeroingCompleted signal follows.
    if (!sensor || !vna)
        return;
    m_zeroing.setVna(vna);
    m_zeroing.setSensor(sensor);
    m_zeroing.performZeroing();
}

void PowerCalibrationKeeper::setVnaDeviceView(devices::VnaBase* vna)
{
    m_configuration->setVnaDeviceView(vna);
}

} // namespace dud::core

#include <dud/core/power/moc_powercalibrationkeeper.cpp>
