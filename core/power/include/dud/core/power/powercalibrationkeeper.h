// What the source-power calibration keeps between runs and shares with the remote commands.
#pragma once

#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/power/powersensorscollection.h>

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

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

} // namespace dud::core
