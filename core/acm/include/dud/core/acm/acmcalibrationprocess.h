// One automatic calibration of one channel with a calibration module: the module's kits from its
// characterization, the calibration controller that measures the module's standards one after
// another and makes the corrector, the detection of the module's orientation, seven states and
// the errors of its operations.
#pragma once

#include <dud/core/acm/acmautoorienter.h>
#include <dud/core/acm/acmcalibrationkitpool.h>
#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>
#include <dud/utils/future/task.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace dud::core {

// Carries one calibration from its configuration to the corrected channel, as a state machine
// around three members it owns: a kit pool, a calibration controller and an orienter. Reading the
// kits, finding the orientation and measuring are asynchronous, so callers learn of progress
// through stateChanged, errorOccurred and orientationDetected rather than from return values. The
// characterization check and the measurement steps run as static tasks, each with a guarded
// pointer to the process and its own copy of the Config. Orientation and measurement have separate
// tasks and generation counters.
class AcmCalibrationProcess : public QObject
{
    Q_OBJECT

public:
    enum class State : std::uint32_t
    {
        Idle = 0,
        FetchingKit = 1,
        ReadyToMeasure = 2,
        DetectingOrientation = 3,
        Measuring = 4,
        ReadyToApply = 5,
        Completed = 6,
    };
    // Registers the enumeration with Qt's meta-object system, so that its names can be looked up
    // at run time; it has to follow the enum.
    Q_ENUM(State)

    enum class ErrorCode
    {
        // Starts at 1 because std::error_code treats 0 as success. The other values follow by
        // position, up to 16 for the last, so an insertion in the middle renumbers those after it.
        UnknownError = 1,
        NoAcmDevice,
        NoVnaDevice,
        NoChannel,
        KitNotConfigured,
        AcmDeviceError,
        ChooseCalibrationFailed,
        MeasurementCreationFailed,
        CorrectorCreationFailed,
        InvalidMeasurement,
        OperationInProgress,
        ChannelConfigurationChanged,
        OrientationFailed,
        CharacterizationEmpty,
        CharacterizationReadFailed,
        StimulusOutsideCharacterization,
    };
    using Error = utils::EnumError<ErrorCode>;

    struct Config
    {
        struct PortRelation
        {
            std::uint32_t acmPort = 0;
            std::int32_t vnaPort = 0;
            friend bool operator==(const PortRelation&, const PortRelation&) = default;
        };
        using PortRelations = std::vector<PortRelation>;

        // Device, analyzer and channel are optional because a default Config names none of them;
        // test each before use.
        std::optional<AcmDeviceAssociation> acmDevice;
        std::optional<utils::Association<const devices::VnaBase>> vnaDevice;
        std::optional<utils::Association<Channel>> channel;
        PortRelations portRelations;
        // A position in portRelations, not a port number: with analyzer ports 1, 2, 3 and index 2,
        // the source is port 3.
        std::optional<std::uint32_t> sourcePortRelationIndex;
        // The same default as the kit pool's SetupRequest, so both sides mean the factory
        // characterization when nothing is chosen.
        std::uint32_t characterizationIndex = devices::IAcmDevice::kFactoryCharacterization;
        CalibrationType calibrationType = CalibrationType::FullNPort;
        bool autoOrientation = false;
    };

    // One standard of a run: the module ports switched to the state and the analyzer ports joined
    // to them, position by position.
    struct MeasurementStep
    {
        devices::acm::PortState state = devices::acm::PortState::Short;
        // Parallel to vnaPorts and of equal length: {1, 2} beside {3, 4} joins module port 1 to
        // analyzer port 3, and 2 to 4.
        std::vector<std::uint32_t> acmPorts;
        std::vector<std::int32_t> vnaPorts;
        friend bool operator==(const MeasurementStep&, const MeasurementStep&) = default;
    };
    using OfferedPortStates = std::map<unsigned, std::vector<devices::acm::PortState>>;

    AcmCalibrationProcess(utils::Association<TriggerControl> triggerControl,
                          utils::Association<ChannelController> channelController,
                          utils::Association<ConnectorCollection> connectors,
                          utils::Association<SystemImpedanceController> impedance, QObject* parent = nullptr);
    ~AcmCalibrationProcess() override;

    static const std::error_category& errorCategory();

    void setup(const Config& config);
    void measure();
    void detectOrientation();
    void applyCorrection();
    void cancelMeasure();
    void cancelCalibration();

    std::optional<Error> lastRunError() const { return m_lastError; }
    State state() const { return m_state; }
    // Refers to the process's own member; copy it if the values must outlast a later change or the
    // process.
    const Config& config() const { return m_config; }

    // The type the controller is asked for: a full calibration of one port is the one-port type.
    static CalibrationType effectiveCalibrationType(const Config& config);
    // The analyzer ports of the relations, the source port first.
    static std::vector<int> calibrationVnaPorts(const Config& config);
    // Static and fed by its arguments alone, so a plan can be computed and compared step by step
    // without a module or channel.
    static std::vector<MeasurementStep> makeMeasurementPlan(const Config& config,
                                                            const OfferedPortStates& offered);
    // The orientations put into the relations: each relation takes the module port found on its
    // analyzer port.
    static void applyOrientations(Config::PortRelations& relations,
                                  const std::vector<AcmAutoOrienter::Orientation>& orientations);

    // For the views and tests that look at the measured data.
    CalibrationController* calibrationController() { return &m_calibrationController; }
    // Owned by the process, so do not delete it. A kit obtained from it is gone after a reset or a
    // failed setup, which the pool announces with kitsDropped.
    AcmCalibrationKitPool* kitPool() { return &m_kitPool; }

signals:
    // The types are fully qualified because Qt's string-based connections and queued arguments
    // match the type names as written.
    void stateChanged(dud::core::AcmCalibrationProcess::State oldState,
                      dud::core::AcmCalibrationProcess::State newState);
    void errorOccurred(dud::core::AcmCalibrationProcess::Error error);
    void orientationDetected(dud::core::AcmCalibrationProcess::Config::PortRelations relations);

private:
    using RunResult = std::expected<void, Error>;
    using OrientationResult = AcmAutoOrienter::Result;

    void setCalibrationState(State state);
    void cleanup();
    RunResult prepareCalibrationController();
    // The pool answers a setup with either setupCompleted or setupErrorOccurred, but a setup that
    // is canceled by a newer one or by a reset sends neither.
    void setupKitPool();
    void resetKitPool();
    void onKitPoolSetupCompleted();
    void onKitPoolSetupErrorOccurred(const AcmCalibrationKitPool::Error& error);
    void failKit(const Error& error);
    // The error in this result belongs to the orienter's own category, so its codes must not be
    // compared with the ErrorCode of this class.
    void handleOrientationResult(const OrientationResult& result);
    void runMeasurementSteps();
    void handleRunResult(const RunResult& result);
    void onStimulusChanged();
    void changeSystemImpedanceIfNeeded(const std::vector<CalibrationPort>& ports);
    void cancelTask(utils::future::Task<RunResult>& task);
    void cancelOrientation();
    bool channelAlive() const;

    // The QPointer becomes null when the process is destroyed, so the task has to test it again
    // after each wait. The Config comes by value, which keeps later changes to m_config out of a
    // running task.
    static utils::future::Task<RunResult> characterizationCheckTask(QPointer<AcmCalibrationProcess> self,
                                                                    Config config);
    static utils::future::Task<RunResult> measurementStepsTask(QPointer<AcmCalibrationProcess> self,
                                                               Config config);

    State m_state = State::Idle;
    std::optional<Error> m_lastError;
    utils::Association<ChannelController> m_channelController;
    Config m_config;
    // Declared before the controller and the run task, and therefore destroyed after both, so the
    // kits outlive them.
    AcmCalibrationKitPool m_kitPool;
    CalibrationController m_calibrationController;
    utils::future::Task<RunResult> m_runTask;
    quint64 m_runGeneration = 0;
    utils::Association<SystemImpedanceController> m_impedance;
    // Kept so that this one connection can be cut without touching others to the same sender.
    QMetaObject::Connection m_stimulusConnection;
    AcmAutoOrienter m_autoOrienter;
    utils::future::Task<OrientationResult> m_orientationTask;
    quint64 m_orientationGeneration = 0;
    bool m_measurePending = false;
    // Shared ownership: the channel object cannot be destroyed while this is set, so holding it
    // longer than needed prolongs the channel's life.
    std::shared_ptr<Channel> m_orientationChannel;
};

// Found by argument-dependent lookup when an ErrorCode is turned into a std::error_code, so it has
// to stay in the namespace that encloses the class.
std::error_code make_error_code(AcmCalibrationProcess::ErrorCode code);
using AcmCalibrationProcessError = AcmCalibrationProcess::Error;

} // namespace dud::core
