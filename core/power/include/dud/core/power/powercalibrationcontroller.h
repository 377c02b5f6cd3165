// Measures with a power sensor the source power one port of a channel delivers at every stimulus
// point, and keeps the measured power per channel and port until its owner turns it into a
// power correction.
#pragma once

#include <dud/core/channelset/channel.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>

#include <expected>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace dud::core {

class CalibrationMeasurer;
class PowerCalibrationStep;

struct PowerCalibrationPortData
{
    int port = -1;
    QList<double> frequencies;
    QList<double> measuredPower; // dBm at the sensor
};

struct PowerCalibrationData
{
    std::vector<PowerCalibrationPortData> ports;
};

class PowerCalibrationController : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        Unknown = 1,
        DataUnavailable,
        MeasurementInProgress,
        NoVnaDevice,
        NoPowerSensor,
        InvalidPortIndex,
        MeasurementNotSupported,
    };
    using Error = utils::EnumError<ErrorCode>;
    template <class T> using Result = std::expected<T, Error>;
    using VnaAssociation = utils::Association<const devices::VnaBase>;
    using SensorAssociation = utils::Association<PowerSensorDeviceView>;

    explicit PowerCalibrationController(utils::Association<TriggerControl> triggerControl,
                                        QObject* parent = nullptr);
    ~PowerCalibrationController() override;

    static const std::error_category& errorCategory();

    Result<VnaAssociation> vnaDevice() const;
    Result<void> setVnaDevice(std::optional<VnaAssociation> vna);
    std::optional<SensorAssociation> powerSensor() const { return m_powerSensor; }
    Result<void> setPowerSensor(std::optional<SensorAssociation> sensor);

    // Measures the power at the zero-based port over the channel's stimulus; the future finishes
    // once the data is stored.
    Result<QFuture<void>> performMeasureProcess(utils::Association<Channel> channel, int port);
    Result<PowerCalibrationData> makePowerCalibrationData(utils::Association<Channel> channel) const;
    void finalizeChannelNow(utils::Association<Channel> channel);
    void suppressNextChannelFinalize(utils::Association<Channel> channel);
    void cleanupChannelData(utils::Association<Channel> channel);
    void cleanupAllChannelData();

private:
    struct Records;
    struct StepDeleter
    {
        void operator()(PowerCalibrationStep* step) const;
    };

    utils::Association<TriggerControl> m_triggerControl;
    std::optional<VnaAssociation> m_vnaDevice;
    std::optional<SensorAssociation> m_powerSensor;
    std::unique_ptr<Records> m_records;
    std::vector<std::unique_ptr<PowerCalibrationStep, StepDeleter>> m_activeSteps;
};

std::error_code make_error_code(PowerCalibrationController::ErrorCode code);
using PowerCalibrationControllerError = PowerCalibrationController::Error;

} // namespace dud::core
