#include <dud/core/power/receiverpowercalibration.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

ReceiverPowerCalibration::ReceiverPowerCalibration(PowerSensorsCollection* sensors,
                                                   TriggerControl* triggerControl,
                                                   ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(sensors)
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
}

ReceiverPowerCalibration::~ReceiverPowerCalibration() = default;

void ReceiverPowerCalibration::setVnaDeviceView(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* ReceiverPowerCalibration::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
