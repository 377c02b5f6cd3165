/*
 * Defines the constructors and destructors of four power calibration classes, and the VNA
 * accessors of two of them. The constructors pass only the parent on to QObject and mark their
 * other arguments as unused. The device given to setVnaDeviceView() is kept in m_vna, from which
 * vnaDeviceView() reads it back.
 */
#include <dud/core/power/powercalibration.h>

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
    // The cast is not checked at run time; it relies on setVnaDeviceView(), which accepts nothing
    // but a VnaBase. A null pointer stays null.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

AutomationPowerCalibration::AutomationPowerCalibration(TriggerControl* triggerControl,
                                                       ChannelController* channelController,
                                                       PowerCalibrationKeeper* keeper, DeviceSelector* deviceSelector,
                                                       QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
    Q_UNUSED(keeper)
    Q_UNUSED(deviceSelector)
}

AutomationPowerCalibration::~AutomationPowerCalibration() = default;

BasicPowerCalibration::BasicPowerCalibration(PowerCalibrationKeeper* keeper, TriggerControl* triggerControl,
                                             ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(keeper)
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
}

BasicPowerCalibration::~BasicPowerCalibration() = default;

ReceiverPowerCalibration::ReceiverPowerCalibration(PowerSensorsCollection* sensors, TriggerControl* triggerControl,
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
    // Relies on the setter's parameter type in the same way as the keeper's accessor.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
