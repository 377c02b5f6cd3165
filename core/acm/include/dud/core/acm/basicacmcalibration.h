// The calibration with a module that the window and the remote commands drive.
#pragma once

#include <dud/core/acm/acmdeviceview.h>
#include <dud/core/acm/basicacmcalibrationconfig.h>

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

class BasicAcmCalibration : public QObject
{
    Q_OBJECT

public:
    BasicAcmCalibration(AcmCollection* acms, TriggerControl* triggerControl,
                        ChannelController* channelController, ConnectorCollection* connectors,
                        SystemImpedanceController* impedance, QObject* parent);
    ~BasicAcmCalibration() override;

    BasicAcmCalibrationConfig* configuration() { return &m_configuration; }
    // The analyzer, or null to release it; passed on to the configuration.
    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    BasicAcmCalibrationConfig m_configuration;
    QPointer<QObject> m_vna;
};

} // namespace dud::core
