// The error-coded calibration service that works channel by channel without a user interface:
// choose a calibration type and ports, measure one class of standard at a time through the
// channel's measurer into the channel's data pool, and make a corrector from it. The remote
// commands and the calibration with a calibration module drive it.
#pragma once

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>
#include <netcalc/calibration/calibrationdatapool.h>

#include <QFuture>
#include <QObject>

#include <expected>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dud::core {

class IStandardMeasureStep;

class CalibrationController : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        Unknown = 1,
        DataUnavailable,
        NoVnaDevice,
        NoCalibrationKit,
        InvalidPortIndices,
        InvalidPortCount,
        InvalidClassType,
        NoSuitableConnector,
        NoSuitableStandard,
        SubclassMismatch,
        MeasurementInProgress,
        InvalidChannelMeasurement,
        ErrorTermsCalculationFailed,
        // A standard the method needs was not measured.
        CalibrationIncomplete,
        // The standards measured alike, so the error terms cannot be solved from them.
        StandardsAlike,
    };

    using Error = utils::EnumError<ErrorCode>;
    template <class T> using Result = std::expected<T, Error>;

    CalibrationController(utils::Association<TriggerControl> triggerControl,
                          utils::Association<ConnectorCollection> connectors, QObject* parent = nullptr);
    ~CalibrationController() override;

    static const std::error_category& errorCategory();

    Result<void> setVnaDevice(std::optional<utils::Association<const devices::VnaBase>> vna);
    Result<utils::Association<const devices::VnaBase>> vnaDevice() const;
    Result<void> setCalibrationKit(std::optional<utils::Association<const ICalibrationKit>> kit);
    Result<utils::Association<const ICalibrationKit>> calibrationKit() const;

    Result<void> chooseCalibration(utils::Association<Channel> channel, CalibrationType type,
                                   const std::vector<int>& ports);
    Result<CalibrationType> choosenCalibrationType(utils::Association<Channel> channel) const;
    Result<std::vector<int>> choosenCalibrationPorts(utils::Association<Channel> channel) const;
    Result<int> subclassIndex(utils::Association<Channel> channel) const;
    Result<void> setSubclassIndex(utils::Association<Channel> channel, int index);
    Result<PortPreset> portPreset(utils::Association<Channel> channel) const;

    Result<QFuture<void>> performMeasureProcess(utils::Association<Channel> channel,
                                                calibration::ClassType classType,
                                                const std::vector<int>& ports,
                                                CalibrationEnums::TriggerSource triggerSource);
    Result<std::unique_ptr<ICorrector>> makeCorrector(utils::Association<Channel> channel) const;
    // For a run of measurements one after another: the next measurement of the channel leaves it as
    // the measurements set it up (their traces, the calibration's correction states), for the one after
    // it, instead of putting the user's settings back in between. The run ends with restoreChannel.
    void keepChannelPreparedAfterNextMeasurement(utils::Association<Channel> channel);
    // Ends a run of measurements: a measurement under way is canceled, and a channel left prepared gets
    // the user's settings back.
    void restoreChannel(utils::Association<Channel> channel);

    void cleanupChannelData(utils::Association<Channel> channel);
    void cleanupAllChannelData();

    // The channel's data pool (none without a record); for the views and tests that read it.
    const calibration::CalibrationDataPool* dataPool(utils::Association<Channel> channel) const;

private:
    static constexpr CalibrationType DefaultCalibrationType = CalibrationType::FullOnePort;
    static constexpr int DefaultSubclassIndex = 0;

    struct StepDeleter
    {
        void operator()(IStandardMeasureStep* step) const;
    };
    using StepPointer = std::unique_ptr<IStandardMeasureStep, StepDeleter>;

    struct DataForChannel
    {
        DataForChannel(TriggerControl* triggerControl, Channel* channel);
        DataForChannel(const DataForChannel&) = delete;
        DataForChannel& operator=(const DataForChannel&) = delete;

        CalibrationType type = DefaultCalibrationType;
        std::vector<int> ports;
        int subclassIndex = DefaultSubclassIndex;
        std::unique_ptr<PortPreset> portPreset; // the pool's impedance provider points at it
        calibration::CalibrationDataPool dataPool;
        std::unique_ptr<CalibrationMeasurer> measurer;
    };

    DataForChannel& dataForChannel(utils::Association<Channel> channel);
    const DataForChannel* findData(const Channel* channel) const;
    Result<void> checkPorts(const std::vector<int>& ports) const;
    Result<StepPointer> makeReflectionMeasureStep(utils::Association<const ICalibrationKit> kit,
                                                  const calibration::ClassType& classType,
                                                  const std::vector<int>& ports, DataForChannel& data);
    // The thru from the kit's SOLT family: the path from the first port to the last, or with
    // bothDirections both paths in one acquisition.
    Result<StepPointer> makeOnePathMeasureStep(utils::Association<const ICalibrationKit> kit,
                                               const std::vector<int>& ports, DataForChannel& data,
                                               bool bothDirections = false);
    // The thru, reflect and line of a thru-reflect-line calibration, from the kit's TRL family.
    Result<StepPointer> makeTrlMeasureStep(utils::Association<const ICalibrationKit> kit,
                                           calibration::ClassType classType, const std::vector<int>& ports,
                                           DataForChannel& data);
    Result<const ConnectorWrapper*> findConnector(const GenderedSpecBasedConnector* connector) const;
    void disconnectChannel(Channel* channel);
    void onFrequencyPointsChanged(Channel* channel);

    std::optional<utils::Association<const devices::VnaBase>> m_vna;
    std::optional<utils::Association<const ICalibrationKit>> m_kit;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ConnectorCollection> m_connectors;
    std::unordered_map<Channel*, std::unique_ptr<DataForChannel>> m_channelData;
    std::vector<StepPointer> m_runningSteps;
};

std::error_code make_error_code(CalibrationController::ErrorCode code);
using CalibrationControllerError = CalibrationController::Error;

} // namespace dud::core
