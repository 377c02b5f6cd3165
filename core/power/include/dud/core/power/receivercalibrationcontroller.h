// Measures, per channel, the raw reference receiver of a port together with the power sensor's
// reading there, or the raw test receiver of a port while another port is the source, and keeps
// every finished measurement until the receiver calibration turns them into correction tables.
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

#include <complex>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace dud::core {

class CalibrationMeasurer;
class ReceiverCalibrationStep;

enum class ReceiverMeasurementType
{
    ReferenceReceiver = 0,
    TestReceiver = 1,
    SourcePower = 2,
};

struct ReceiverCalibrationPortData
{
    int portIndex = -1;
    QList<double> abscissaValues;
    QList<std::complex<double>> receiverValues; // raw, uncorrected
    QList<double> measuredPower;                // dBm at the sensor; reference entries only
    ReceiverMeasurementType measurementType = ReceiverMeasurementType::ReferenceReceiver;
};

struct ReceiverCalibrationData
{
    QList<ReceiverCalibrationPortData> portData;
};

class ReceiverCalibrationController : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        Unknown = 1,
        DataUnavailable,
        MeasurementInProgress,
        NoVnaDevice,
        InvalidPortIndex,
        ReceiverMeasurementNotSupported,
    };
    using Error = utils::EnumError<ErrorCode>;
    template <class T> using Result = std::expected<T, Error>;
    using VnaAssociation = utils::Association<const devices::VnaBase>;

    explicit ReceiverCalibrationController(utils::Association<TriggerControl> triggerControl,
                                           QObject* parent = nullptr);
    ~ReceiverCalibrationController() override;

    static const std::error_category& errorCategory();

    Result<void> setVnaDevice(std::optional<VnaAssociation> vna);
    Result<VnaAssociation> vnaDevice() const;
    bool isVnaConnected() const;
    // Kept for reference measurements; collected data and running measurements stay.
    void setPowerSensor(PowerSensorDeviceView* sensor) { m_powerSensor = sensor; }
    PowerSensorDeviceView* powerSensor() const { return m_powerSensor; }

    // Measures one receiver over the channel's stimulus; the future finishes once the entry is
    // stored and ends cancelled (or with the failure) otherwise.
    Result<QFuture<void>> performMeasureProcess(utils::Association<Channel> channel, int portIndex,
                                                int sourcePortIndex, ReceiverMeasurementType type);
    Result<ReceiverCalibrationData> makeCalibrationData(utils::Association<Channel> channel) const;
    void finalizeChannelNow(utils::Association<Channel> channel);
    void suppressNextChannelFinalize(utils::Association<Channel> channel);
    void cleanupChannelData(utils::Association<Channel> channel);
    void cleanupAllChannelData();

private:
    struct Records;
    struct StepDeleter
    {
        void operator()(ReceiverCalibrationStep* step) const;
    };

    utils::Association<TriggerControl> m_triggerControl;
    std::optional<VnaAssociation> m_vnaDevice;
    QPointer<PowerSensorDeviceView> m_powerSensor;
    std::unique_ptr<Records> m_records;
    std::vector<std::unique_ptr<ReceiverCalibrationStep, StepDeleter>> m_liveSteps;
};

std::error_code make_error_code(ReceiverCalibrationController::ErrorCode code);
using ReceiverCalibrationControllerError = ReceiverCalibrationController::Error;

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::ReceiverMeasurementType)
