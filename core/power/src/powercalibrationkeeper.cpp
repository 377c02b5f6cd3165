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

PowerSensorDeviceView* PowerCalibrationKeeper::connectedPowerSensor(int port) const
{
    if (!m_sensors)
        return nullptr;
    // A sensor on the port reads what the port puts out; one attached to no port (or a real one, whose
    // port nothing tells) may be on it; one on another port reads nothing of it. Without a port (the
    // zeroing), a sensor on some port goes before one on none.
    const auto rank = [port](const PowerSensorDeviceView* view) {
        const int at = view->terminatedPort();
        if (port < 0)
            return at >= 0 ? 0 : 1;
        return at == port ? 0 : at < 0 ? 1 : 2;
    };
    PowerSensorDeviceView* best = nullptr;
    int bestRank = 3;
    for (int row = 0; row < m_sensors->size(); ++row) {
        PowerSensorDeviceView* view = (*m_sensors)[row];
        if (!view || view->connectionState() != PowerSensorDeviceView::ConnectionState::Connected)
            continue;
        if (const int r = rank(view); r < bestRank) {
            best = view;
            bestRank = r;
        }
    }
    return best;
}

PowerSensorDeviceView* PowerCalibrationKeeper::resolvePowerSensor(int port) const
{
    PowerSensorDeviceView* configured = m_configuration->powerSensor();
    if (configured && configured->connectionState() == PowerSensorDeviceView::ConnectionState::Connected)
        return configured;
    return connectedPowerSensor(port);
}

void PowerCalibrationKeeper::performZeroing()
{
    if (m_zeroing.inProgress())
        return;
    PowerSensorDeviceView* sensor = m_configuration->powerSensor();
    devices::VnaBase* vna = m_configuration->vnaDeviceView();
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
