// ACM modules: their collection, the automatic calibration and the user characterization.
#pragma once

#include <dud/core/acm/acmdeviceview.h>

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerControl;
class ChannelController;
class ConnectorCollection;
class SystemImpedanceController;

class BasicAcmCalibrationConfig : public QObject
{
    Q_OBJECT

public:
    BasicAcmCalibrationConfig()
        : BasicAcmCalibrationConfig(nullptr)
    {}
    explicit BasicAcmCalibrationConfig(QObject* parent)
        : QObject(parent)
    {}
    ~BasicAcmCalibrationConfig() override = default;

signals:
    void portRelationChanged(int relationIndex);
    void portRelationsReset();
};

class BasicAcmCalibration : public QObject
{
    Q_OBJECT

public:
    BasicAcmCalibration(AcmCollection* acms, TriggerControl* triggerControl, ChannelController* channelController,
                        ConnectorCollection* connectors, SystemImpedanceController* impedance, QObject* parent);
    ~BasicAcmCalibration() override;

    BasicAcmCalibrationConfig* configuration() { return &m_configuration; }
    // The analyzer, or null to release it; passed on to the configuration.
    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    BasicAcmCalibrationConfig m_configuration;
    QPointer<QObject> m_vna;
};

class AutomationAcmCalibration : public QObject
{
    Q_OBJECT

public:
    AutomationAcmCalibration(BasicAcmCalibration* calibration, ChannelController* channelController, QObject* parent);
    ~AutomationAcmCalibration() override;
};

class AcmCharacterization : public QObject
{
    Q_OBJECT

public:
    AcmCharacterization(AcmCollection* acms, TriggerControl* triggerControl, ChannelController* channelController,
                        QObject* parent);
    ~AcmCharacterization() override;

    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    QPointer<QObject> m_vna;
};

} // namespace dud::core
