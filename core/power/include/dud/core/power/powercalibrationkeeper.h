// What the source-power calibration keeps between runs and shares between the user interface and
// the remote commands: the settings of the quick calibration, the zeroing of its power sensor and
// the rule by which a calibration's sensor is found.
#pragma once

#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/power/powersensorzeroingcontroller.h>
#include <dud/utils/association.h>

#include <QObject>

#include <memory>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class PowerCalibrationKeeper : public QObject
{
    Q_OBJECT

public:
    enum class ZeroingResult
    {
        Succeeded = 0,
        Failed = 1,
        Canceled = 2
    };
    Q_ENUM(ZeroingResult)

    PowerCalibrationKeeper(utils::Association<PowerSensorsCollection> sensors, QObject* parent);
    ~PowerCalibrationKeeper() override;

    BasicPowerCalibrationConfig* configuration() { return m_configuration.get(); }
    const BasicPowerCalibrationConfig* configuration() const { return m_configuration.get(); }
    // The sensor a calibration of the analyzer port (from 0; -1 for none) uses: the configuration's
    // while it is connected, else the one `calibrationPowerSensor` finds. Null for none.
    PowerSensorDeviceView* resolvePowerSensor(int port = -1) const;
    // Zeroes the configuration's sensor with its analyzer; ignored without either or while one runs.
    void performZeroing();
    bool zeroingInProgress() const { return m_zeroing.inProgress(); }
    // The analyzer, or null to release it.
    void setVnaDeviceView(devices::VnaBase* vna);

signals:
    void zeroingInProgressChanged();
    void zeroingCompleted(dud::core::PowerCalibrationKeeper::ZeroingResult result,
                          const QString& errorMessage);

private:
    utils::Association<PowerSensorsCollection> m_sensors;
    std::unique_ptr<BasicPowerCalibrationConfig> m_configuration;
    PowerSensorZeroingController m_zeroing;
};

} // namespace dud::core
