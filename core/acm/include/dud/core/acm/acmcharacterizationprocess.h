// One user characterization of an ACM module: with the module's ports cabled to ports of the
// selected analyzer, it reads what the module offers, detects on request which analyzer port each
// module port is cabled to, measures the module's standards through a calibrated channel and
// writes the measured characterization into a user slot of the module.
#pragma once

#include <dud/core/acm/acmautoorienter.h>
#include <dud/core/acm/acmcharacterizationsession.h>
#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>
#include <dud/utils/future/task.h>
#include <dud/utils/range.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace dud::core {

// Drives a characterization as a state machine over asynchronous tasks. The caller passes a Config
// to setup(), may ask for detectOrientation(), then calls measure() and finally apply(), which
// writes what the measurement left in m_measuredSession. These calls return nothing: outcomes
// arrive through stateChanged, errorOccurred, orientationDetected and progressChanged. The work
// itself sits in static task functions that get a weak pointer and their own copy of the Config,
// and the handle methods take their results back into the object. The accessors whose names start
// with "last" give details that an error code alone cannot carry.
class AcmCharacterizationProcess : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        // The module port comes first here, whereas AcmCharacterizationRecords::PortRelation
        // starts with the analyzer port. The initializer {0, 2} therefore means module port 0 on
        // analyzer port 2 here, but analyzer port 0 with module port 2 there; convert between the
        // two by member name.
        struct PortRelation
        {
            std::uint32_t acmPort = 0;
            std::int32_t vnaPort = 0;
            friend bool operator==(const PortRelation&, const PortRelation&) = default;
        };
        using PortRelations = std::vector<PortRelation>;

        std::optional<AcmDeviceAssociation> acmDevice;
        std::optional<utils::Association<Channel>> channel;
        PortRelations portRelations;
        std::uint32_t characterizationIndex = 0;
        std::int32_t orientation = 0; // AcmCharacterizationEnums::Orientation: Manual 0, Auto 1
        std::string analyzerName;
        std::string locationName;
        std::string operatorName;
        std::map<unsigned, devices::acm::ConnectorInfo> connectors;
    };

    enum class State : std::uint32_t
    {
        Idle = 0,
        ReadyToMeasure = 1,
        DetectingOrientation = 2,
        Initializing = 3,
        Measuring = 4,
        ReadyToApply = 5,
        Writing = 6,
        Completed = 7,
    };
    Q_ENUM(State)

    enum class OrientationFollowUp : std::uint32_t
    {
        None = 0,
        // Travels from startOrientation() to handleOrientationResult(), so that the handler can
        // tell a detection requested on its own from one that has to go on into the measurement.
        Measure = 1,
    };

    struct Progress
    {
        enum class Stage : std::uint32_t
        {
            Measuring = 0,
            Writing = 1,
        };
        Stage stage = Stage::Measuring;
        // A share is (value - minimum) / (maximum - minimum): with 0, 200 and 50 it is a quarter.
        // In a default-constructed Progress both limits are 0.0, so check that they differ before
        // dividing.
        double minimum = 0.0;
        double maximum = 0.0;
        double value = 0.0;
        std::vector<unsigned> acmPorts;
        devices::acm::PortState portState = devices::acm::PortState::None;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    struct ModuleCapabilities
    {
        std::map<unsigned, std::vector<devices::acm::PortState>> portStates;
        bool checkSupported = false;
        std::vector<devices::acm::PortPair> checkReflectionPairs;
        std::uint32_t acmPortCount = 0;
        devices::acm::CharacterizationLimits limits;
        // Empty when there is no characterization to report, which differs from one that is
        // present but has empty fields.
        std::optional<devices::acm::CharacterizationData> existingCharacterization;
    };

    enum class ErrorCode : std::uint32_t
    {
        // Starts at 1 because a std::error_code with value 0 counts as success. The codes below
        // are numbered implicitly up to PortsNotCalibrated at 15, so inserting one in the middle
        // shifts those after it.
        Unknown = 1,
        NoAcmDevice,
        NoChannel,
        CharacterizationNotWritable,
        NoPorts,
        Busy,
        DeviceError,
        LimitsViolated,
        GridMismatch,
        MeasurementFailed,
        ConfigurationChanged,
        TemperatureReadFailed,
        WriteFailed,
        OrientationFailed,
        PortsNotCalibrated,
    };
    using Error = utils::EnumError<ErrorCode>;

    // Two analyzer ports joined through one thru of the module.
    struct VnaPortPair
    {
        // Equality respects the order of the ports: {1, 2} and {2, 1} compare unequal although
        // they join the same two ports.
        std::int32_t first = 0;
        std::int32_t second = 0;
        friend bool operator==(const VnaPortPair&, const VnaPortPair&) = default;
    };

    class WriteProgressObserver : public devices::IAcmDevice::IWatcher::IObserver
    {
    public:
        WriteProgressObserver(QPointer<AcmCharacterizationProcess> weak, AcmCharacterizationProcess* process)
            : m_weak(std::move(weak)), m_process(process)
        {}
        void writeProgress(const devices::acm::WriteProgress& progress) override;

    private:
        // Becomes null when the process is destroyed, while m_process keeps its old address. The
        // plain pointer may therefore be followed only while this one is not null.
        QPointer<AcmCharacterizationProcess> m_weak;
        AcmCharacterizationProcess* m_process;
    };

    AcmCharacterizationProcess(utils::Association<TriggerControl> triggerControl,
                               utils::Association<ChannelController> channelController,
                               QObject* parent = nullptr);
    ~AcmCharacterizationProcess() override;

    // std::error_code compares categories by address, so each call has to return the same object.
    static const std::error_category& errorCategory();
    // The text of a code; "Unrecognized error code." for a value outside the table.
    static const char* errorMessage(ErrorCode code);

    State state() const { return m_state; }
    const Config& config() const { return m_config; }
    // This and the next two accessors return references to members, so a list that must survive
    // another run has to be copied.
    const std::vector<devices::acm::PortPair>& lastSkippedThruPairs() const { return m_lastSkippedThruPairs; }
    const std::vector<int>& lastUncalibratedVnaPorts() const { return m_lastUncalibratedVnaPorts; }
    const std::vector<unsigned>& lastUnresolvedAcmPorts() const { return m_lastUnresolvedAcmPorts; }
    utils::Range<double> measurementFrequencyRange() const { return m_measurementFrequencyRange; }
    double measurementTemperature() const { return m_measurementTemperature; }
    std::int64_t measurementTime() const { return m_measurementTime; }
    bool orientationApplied() const { return m_orientationApplied; }
    bool hasMeasuredSession() const { return m_measuredSession.has_value(); }

    void setup(const Config& config);
    void measure();
    void detectOrientation();
    void apply();
    void cancel();

    // The analyzer ports (and, when every port is covered, the ports of thru pairs) that no active
    // user calibration of the channel covers; every port when the user correction is off.
    static std::vector<int> uncalibratedVnaPorts(const Channel& channel, std::span<const int> vnaPorts,
                                                 std::span<const VnaPortPair> thruPairs);
    // The pairs whose two transmissions the channel's measure plan cannot deliver.
    static std::vector<VnaPortPair> unmeasurableThruPairs(const Channel& channel,
                                                          std::span<const VnaPortPair> thruPairs);

signals:
    // The argument types are written with their full scope because moc records signatures as text,
    // and string-based connections and queued delivery look types up by that text.
    void stateChanged(dud::core::AcmCharacterizationProcess::State oldState,
                      dud::core::AcmCharacterizationProcess::State newState);
    void errorOccurred(dud::core::AcmCharacterizationProcess::Error error);
    void orientationDetected(dud::core::AcmCharacterizationProcess::Config::PortRelations relations);
    void progressChanged(dud::core::AcmCharacterizationProcess::Progress progress);

private:
    using RunResult = std::expected<void, Error>;
    using OrientationResult = AcmAutoOrienter::Result;

    void setProcessState(State state);
    void reportError(ErrorCode code);
    void subscribeToDevice();
    void unsubscribeFromDevice();
    void onConfigurationChanged();

    void runMeasurement();
    // Static, because the process can be destroyed while the task is still pending. The weak
    // pointer then reads null and has to be tested after each wait before it is used. The Config
    // is a copy, so a later setup() cannot change a run halfway.
    static utils::future::Task<RunResult> makeMeasurementTask(QPointer<AcmCharacterizationProcess> process,
                                                              Config config);
    // Has to run before the measurement switches any port. Captured later, m_initialPortStates
    // would hold states set by the run, and restoreAcmPortStates() would put those back instead of
    // the module's earlier ones.
    static utils::future::Task<RunResult>
    captureInitialPortStates(QPointer<AcmCharacterizationProcess> process, Config config);
    // RunResult carries no value on success, so the measured data has to reach the object through
    // members such as m_measuredSession.
    void handleMeasureResult(RunResult result);
    void restoreAcmPortStates();

    static utils::future::Task<std::expected<ModuleCapabilities, Error>>
    readModuleCapabilities(QPointer<AcmCharacterizationProcess> process, Config config);
    void startOrientation(OrientationFollowUp followUp);
    void handleOrientationResult(OrientationResult result, OrientationFollowUp followUp);
    void applyOrientations(const std::vector<AcmAutoOrienter::Orientation>& orientations);

    void runWrite();
    static utils::future::Task<RunResult> makeWriteTask(QPointer<AcmCharacterizationProcess> process,
                                                        Config config);
    void handleWriteResult(RunResult result);
    void reportWriteProgress(unsigned slot, unsigned long long written, unsigned long long total);

    State m_state = State::Idle;
    Config m_config;
    utils::Association<TriggerControl> m_triggerControl;
    utils::Association<ChannelController> m_channelController;
    AcmAutoOrienter m_orienter;
    // Declared after m_orienter and thus destroyed before it, so a pending detection does not
    // outlast the orienter it may refer to.
    utils::future::Task<OrientationResult> m_orientationTask;
    std::unique_ptr<WriteProgressObserver> m_writeProgressObserver;
    // Declared after the observer and thus destroyed first. With the order reversed, the watcher
    // could still exist when the observer it reports to is gone.
    std::unique_ptr<devices::IAcmDevice::IWatcher> m_watcher;
    std::uint64_t m_runGeneration = 0;
    // Measurement and write tasks have the same type and share this member, so it holds one run at
    // a time.
    utils::future::Task<RunResult> m_runTask;
    QMetaObject::Connection m_configurationConnection;
    bool m_orientationApplied = false;
    std::map<unsigned, devices::acm::PortState> m_initialPortStates;
    std::optional<AcmCharacterizationSession> m_measuredSession;
    // Zero is also the value before any measurement, as it is for the time and the frequency
    // range, so these fields alone do not show that a result exists.
    double m_measurementTemperature = 0.0;
    std::int64_t m_measurementTime = 0;
    utils::Range<double> m_measurementFrequencyRange{0.0, 0.0};
    std::vector<int> m_lastUncalibratedVnaPorts;
    std::vector<unsigned> m_lastUnresolvedAcmPorts;
    std::vector<devices::acm::PortPair> m_lastSkippedThruPairs;
    // Shared ownership keeps this channel alive for as long as it is held here, whatever other
    // owners do.
    std::shared_ptr<Channel> m_detachedChannel;
};

// Declared in the namespace that encloses the class so that an unqualified call with an ErrorCode
// finds it by argument-dependent lookup.
std::error_code make_error_code(AcmCharacterizationProcess::ErrorCode code);
using AcmCharacterizationProcessError = AcmCharacterizationProcess::Error;

} // namespace dud::core

// Must stand outside any namespace because the macro specializes a Qt template. It lets Progress
// be stored in a QVariant.
Q_DECLARE_METATYPE(dud::core::AcmCharacterizationProcess::Progress)
