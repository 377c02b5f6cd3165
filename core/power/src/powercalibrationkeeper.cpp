#include <dud/core/power/powercalibrationkeeper.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

PowerCalibrationKeeper::PowerCalibrationKeeper(PowerSensorsCollection* sensors, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(sensors)
}

PowerCalibrationKeeper::~PowerCalibrationKeeper() = default;

void PowerCalibrationKeeper::setVnaDeviceView(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* PowerCalibrationKeeper::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
