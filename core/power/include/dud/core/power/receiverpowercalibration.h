// The quick receiver calibration.
#pragma once

#include <dud/core/power/powersensorscollection.h>
#include <dud/core/power/receiverpowercalibrationconfig.h>

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerControl;
class ChannelController;

class ReceiverPowerCalibration : public QObject
{
    Q_OBJECT

public:
    ReceiverPowerCalibration(PowerSensorsCollection* sensors, TriggerControl* triggerControl,
                             ChannelController* channelController, QObject* parent);
    ~ReceiverPowerCalibration() override;

    ReceiverPowerCalibrationConfig* configuration() { return &m_configuration; }
    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    ReceiverPowerCalibrationConfig m_configuration;
    QPointer<QObject> m_vna;
};

} // namespace dud::core
