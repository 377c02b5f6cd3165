// Power sensors, the power and receiver calibrations and their keepers.
#pragma once

#include <dud/core/power/powersensorscollection.h>

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class ExternalDevicesController;
class TriggerControl;
class ChannelController;
class DeviceSelector;

class BasicPowerCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    BasicPowerCalibrationConfig()
        : BasicPowerCalibrationConfig(nullptr)
    {}
    explicit BasicPowerCalibrationConfig(QObject* parent)
        : QObject(parent)
    {}
    ~BasicPowerCalibrationConfig() override = default;
};

class ReceiverPowerCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    ReceiverPowerCalibrationConfig()
        : ReceiverPowerCalibrationConfig(nullptr)
    {}
    explicit ReceiverPowerCalibrationConfig(QObject* parent)
        : QObject(parent)
    {}
    ~ReceiverPowerCalibrationConfig() override = default;
};

class PowerCalibrationKeeper : public QObject
{
    Q_OBJECT

public:
    PowerCalibrationKeeper(PowerSensorsCollection* sensors, QObject* parent);
    ~PowerCalibrationKeeper() override;

    BasicPowerCalibrationConfig* configuration() { return &m_configuration; }
    // The analyzer, or null to release it.
    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    BasicPowerCalibrationConfig m_configuration;
    QPointer<QObject> m_vna;
};

class AutomationPowerCalibration : public QObject
{
    Q_OBJECT

public:
    AutomationPowerCalibration(TriggerControl* triggerControl, ChannelController* channelController,
                               PowerCalibrationKeeper* keeper, DeviceSelector* deviceSelector, QObject* parent);
    ~AutomationPowerCalibration() override;
};

class BasicPowerCalibration : public QObject
{
    Q_OBJECT

public:
    BasicPowerCalibration(PowerCalibrationKeeper* keeper, TriggerControl* triggerControl,
                          ChannelController* channelController, QObject* parent);
    ~BasicPowerCalibration() override;
};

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
