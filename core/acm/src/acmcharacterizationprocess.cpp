/*
 * Runs a user characterization of an ACM module: measures its ports and port pairs through
 * calibrated VNA ports, then writes the result into a module slot. setup() must accept a
 * configuration first; measure() optionally finds the port orientation, then fills a session step
 * by step, and apply() turns that session into the written record. The long work sits in
 * coroutines whose results return through onFinished callbacks, which move m_state and emit
 * errors. m_measuredSession carries the data from measuring to writing, and m_initialPortStates
 * holds what is put back on the module afterwards.
 */
#include <dud/core/acm/acmcharacterizationprocess.h>

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/futures.h>
#include <dud/utils/leapseconds.h>

#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

namespace dud::core {

namespace {

// Receives the warnings about port states that could not be restored, since those failures raise
// no errorOccurred signal.
Q_LOGGING_CATEGORY(characterizationLog, "dud.core.calibration.acm.characterization")

using CharacterizationCode = AcmCharacterizationProcess::ErrorCode;
using CharacterizationError = AcmCharacterizationProcess::Error;
using CharacterizationState = AcmCharacterizationProcess::State;
using Config = AcmCharacterizationProcess::Config;
using Progress = AcmCharacterizationProcess::Progress;
using VnaPortPair = AcmCharacterizationProcess::VnaPortPair;
using Session = AcmCharacterizationSession;
using devices::acm::PortPair;
using devices::acm::PortState;

// Indexed by error code minus one in errorMessage(), so the order must follow the ErrorCode
// values. A new code needs its text at the matching place; the two adjacent literals about the
// sweep grid form one entry.
constexpr const char* messages[] = {
    "Unknown error code.",
    "No ACM device associated with the characterization process.",
    "No channel associated with the characterization process.",
    "Only user characterizations are writable.",
    "The characterization session includes no ports.",
    "Cannot start the operation while another operation is still in progress.",
    "The ACM device reply contains an error.",
    "The sweep does not satisfy the characterization limits.",
    "The sweep grid differs from the one this characterization was written on. Only a characterization "
    "of every port and pair may change it.",
    "A characterization measurement failed.",
    "The channel configuration changed while a measurement was in progress.",
    "Failed to read the ACM temperature before writing.",
    "Failed to write the characterization into the module.",
    "Automatic orientation failed to determine the VNA-to-ACM port mapping.",
    "The calibration of the selected VNA ports does not cover this connection.",
};

// Lets ErrorCode values travel as std::error_code. The text comes from errorMessage(), so both
// ways of asking for a message give the same wording.
class CharacterizationCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "acm characterization process"; }
    std::string message(int value) const override
    {
        return AcmCharacterizationProcess::errorMessage(
            static_cast<AcmCharacterizationProcess::ErrorCode>(value));
    }
};

// Describes the channel's sweep as start, stop and point count segments. Linear and segmented
// sweeps fit this form; any other distribution returns UnrepresentableSweep, which the measurement
// task reports as LimitsViolated.
std::expected<Session::FrequencyPlan, Session::Error> makeFrequencyPlan(const StimulusFrequencyPoints& points)
{
    Session::FrequencyPlan plan;
    switch (points.distribution()) {
    case vna::DistributionType::Linear:
        // Guards at(0) and at(size - 1) below, because size - 1 would wrap around for an empty
        // sweep.
        if (points.size() < 1)
            return std::unexpected(Session::Error(Session::ErrorCode::UnrepresentableSweep));
        // A linear sweep becomes one segment: 201 points from 1 GHz to 2 GHz give {1e9, 2e9, 201}.
        plan.segments.push_back(
            {points.at(0), points.at(points.size() - 1), static_cast<std::uint32_t>(points.size())});
        return plan;
    case vna::DistributionType::Segment:
        for (const auto& segment : points.segments())
            plan.segments.push_back(
                {segment.start, segment.stop, static_cast<std::uint32_t>(segment.points)});
        return plan;
    default:
        return std::unexpected(Session::Error(Session::ErrorCode::UnrepresentableSweep));
    }
}

// Plans every selected ACM port and each unordered pair once, because j starts after i. ACM ports
// 1, 2, 3 give the pairs 1-2, 1-3 and 2-3; a single port gives no thru at all.
Session::PathSet makePathSet(const Config::PortRelations& relations)
{
    Session::PathSet paths;
    for (std::size_t i = 0; i < relations.size(); ++i) {
        paths.ports.push_back(relations[i].acmPort);
        for (std::size_t j = i + 1; j < relations.size(); ++j)
            paths.thruPairs.push_back({relations[i].acmPort, relations[j].acmPort});
    }
    return paths;
}

// Looks up the VNA port wired to an ACM port in the configured relations. The first match wins,
// and 0 means that no relation names the port.
std::int32_t vnaPortForAcmPort(const Config& config, unsigned acmPort)
{
    for (const auto& relation : config.portRelations) {
        if (relation.acmPort == acmPort)
            return relation.vnaPort;
    }
    return 0;
}

// Reverse lookup of vnaPortForAcmPort(), with the same 0 for a port without a relation.
unsigned acmPortForVnaPort(const Config& config, std::int32_t vnaPort)
{
    for (const auto& relation : config.portRelations) {
        if (relation.vnaPort == vnaPort)
            return relation.acmPort;
    }
    return 0;
}

// Keeps the order of the pair, so two conversions of the same ACM pair compare equal. The filter
// on thru pairs in makeMeasurementTask() depends on that.
VnaPortPair toVnaPortPair(const Config& config, const PortPair& pair)
{
    return {vnaPortForAcmPort(config, pair.first), vnaPortForAcmPort(config, pair.second)};
}

std::vector<VnaPortPair> toVnaPortPairs(const Config& config, const std::vector<PortPair>& pairs)
{
    std::vector<VnaPortPair> result;
    for (const PortPair& pair : pairs)
        result.push_back(toVnaPortPair(config, pair));
    return result;
}

std::vector<PortPair> toAcmPortPairs(const Config& config, const std::vector<VnaPortPair>& pairs)
{
    std::vector<PortPair> result;
    for (const VnaPortPair& pair : pairs)
        result.push_back({acmPortForVnaPort(config, pair.first), acmPortForVnaPort(config, pair.second)});
    return result;
}

// The first argument is the receiving port and the second the driven one, so scatteringOf(2, 1) is
// the transmission from port 1 to port 2.
MeasureParameter scatteringOf(int testPort, int activePort)
{
    return MeasureParameter(constants::scattering(), vna::ScanPorts{testPort, activePort});
}

// The end of a task's future: canceled without an exception, an exception, or a value.
enum class Ending
{
    Value,
    Canceled,
    Failed
};

// Sorts a finished future into one of three endings and fills *value only for Value. A future that
// finished without a result counts as Failed, so callers need not check for that case.
template <class T> Ending endingOf(QFuture<T>& done, T* value)
{
    // Qt also marks a future as canceled when it holds an exception, so isCanceled() alone would
    // report a thrown error as a plain cancel and the caller would stay silent about it.
    if (done.isCanceled() && !utils::hasException(done))
        return Ending::Canceled;
    try {
        // Rethrows an exception stored in the future, which the catch below turns into Failed.
        done.waitForFinished();
        if (done.resultCount() == 0)
            return Ending::Failed;
        *value = done.result();
        return Ending::Value;
    } catch (...) {
        return Ending::Failed;
    }
}

} // namespace

// Maps a code to its text. Codes count from 1, so code 1 reads messages[0] and code 15 reads
// messages[14]; 0 and anything above 15 get the fallback text instead of reading outside the
// array.
const char* AcmCharacterizationProcess::errorMessage(ErrorCode code)
{
    const auto value = static_cast<std::uint32_t>(code);
    if (value >= 1 && value <= std::size(messages))
        return messages[value - 1];
    return "Unrecognized error code.";
}

const std::error_category& AcmCharacterizationProcess::errorCategory()
{
    // std::error_code compares categories by address, so a single shared instance is needed for
    // two equal codes to compare equal.
    static const CharacterizationCategory category;
    return category;
}

std::error_code make_error_code(AcmCharacterizationProcess::ErrorCode code)
{
    return {static_cast<int>(code), AcmCharacterizationProcess::errorCategory()};
}

void AcmCharacterizationProcess::WriteProgressObserver::writeProgress(
    const devices::acm::WriteProgress& progress)
{
    // On the module's thread: only queue the report to the process's thread.
    const devices::acm::WriteProgress copy = progress;
    // The lambda runs after this call has returned, so it captures its own copy of the progress
    // and a weak pointer rather than the reference parameter or this observer.
    QPointer<AcmCharacterizationProcess> weak = m_weak;
    if (!weak)
        return;
    // reportWriteProgress() reads m_state and m_config, which belong to the process's thread. The
    // weak pointer is tested again inside the lambda because the process can be destroyed while
    // the call waits in the queue.
    QMetaObject::invokeMethod(
        m_process,
        [weak, copy] {
            if (weak)
                weak->reportWriteProgress(copy.slot, copy.written, copy.total);
        },
        Qt::QueuedConnection);
}

AcmCharacterizationProcess::AcmCharacterizationProcess(
    utils::Association<TriggerControl> triggerControl,
    utils::Association<ChannelController> channelController, QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl), m_channelController(channelController),
      m_orienter(triggerControl), m_writeProgressObserver(std::make_unique<WriteProgressObserver>(
                                      QPointer<AcmCharacterizationProcess>(this), this))
{
    // Registration lets the signal arguments be stored and copied by queued connections.
    qRegisterMetaType<Progress>();
    qRegisterMetaType<CharacterizationError>();
    qRegisterMetaType<Config::PortRelations>();
}

AcmCharacterizationProcess::~AcmCharacterizationProcess()
{
    // The observer has to leave the watcher while both still exist; the members themselves are
    // destroyed only after this body.
    unsubscribeFromDevice();
    m_detachedChannel.reset();
    QObject::disconnect(m_configurationConnection);
    m_runTask = {};
    m_orientationTask = {};
}

// Updates m_state before emitting, so a slot that reads the state or calls back into the process
// sees the new one. Setting the current state again emits nothing.
void AcmCharacterizationProcess::setProcessState(CharacterizationState state)
{
    if (state == m_state)
        return;
    const CharacterizationState old = std::exchange(m_state, state);
    emit stateChanged(old, state);
}

void AcmCharacterizationProcess::reportError(ErrorCode code)
{
    emit errorOccurred(CharacterizationError(code));
}

// --- Frame ---

void AcmCharacterizationProcess::setup(const Config& config)
{
    // Refused while a task is running, leaving the old configuration untouched. A caller who wants
    // to replace a running measurement has to cancel() first.
    if ((m_runTask.isValid() && !m_runTask.isFinished()) ||
        (m_orientationTask.isValid() && !m_orientationTask.isFinished())) {
        reportError(CharacterizationCode::Busy);
        return;
    }
    // Makes the callback of any earlier orientation request see a different generation and drop
    // its result, which would belong to the old configuration.
    ++m_runGeneration;
    m_runTask = {};
    m_orientationTask = {};
    m_detachedChannel.reset();
    m_measuredSession.reset();
    unsubscribeFromDevice();
    m_orientationApplied = false;
    m_initialPortStates.clear();
    // Stored before the checks, so after a failed check the process is Idle with the rejected
    // configuration in place. Idle makes measure(), detectOrientation() and apply() refuse until a
    // later setup() succeeds.
    m_config = config;
    const auto fail = [this](CharacterizationCode code) {
        setProcessState(CharacterizationState::Idle);
        reportError(code);
    };
    // The coroutines dereference acmDevice without a check of their own, so this test has to come
    // before ReadyToMeasure is entered.
    if (!m_config.acmDevice)
        return fail(CharacterizationCode::NoAcmDevice);
    if (!m_config.channel)
        return fail(CharacterizationCode::NoChannel);
    // The factory slot is read-only for this process. Refusing it here spares the user a whole
    // measurement that could not be written.
    if (m_config.characterizationIndex == devices::IAcmDevice::kFactoryCharacterization)
        return fail(CharacterizationCode::CharacterizationNotWritable);
    if (m_config.portRelations.empty())
        return fail(CharacterizationCode::NoPorts);
    subscribeToDevice();
    setProcessState(CharacterizationState::ReadyToMeasure);
}

void AcmCharacterizationProcess::measure()
{
    if (m_state != CharacterizationState::ReadyToMeasure ||
        (m_runTask.isValid() && !m_runTask.isFinished())) {
        reportError(CharacterizationCode::Busy);
        return;
    }
    // With orientation equal to 1 the port mapping is detected before the first measurement. Once
    // it has been applied, later measurements reuse it until setup() clears the flag.
    if (m_config.orientation == 1 && !m_orientationApplied)
        startOrientation(OrientationFollowUp::Measure);
    else
        runMeasurement();
}

void AcmCharacterizationProcess::detectOrientation()
{
    if (m_state != CharacterizationState::ReadyToMeasure) {
        reportError(CharacterizationCode::Busy);
        return;
    }
    // Runs the detection regardless of the configured orientation value or an earlier result, and
    // returns to ReadyToMeasure instead of measuring.
    startOrientation(OrientationFollowUp::None);
}

void AcmCharacterizationProcess::apply()
{
    // Needs a finished measurement whose session is still held. A failed write keeps both the
    // state and the session, so apply() can be called again without measuring anew.
    if (m_state != CharacterizationState::ReadyToApply || !m_measuredSession ||
        (m_runTask.isValid() && !m_runTask.isFinished())) {
        reportError(CharacterizationCode::Busy);
        return;
    }
    runWrite();
}

// Drops the running work and any measured data, puts the ports back and returns to ReadyToMeasure.
// In ReadyToApply this discards a measurement that was never written.
void AcmCharacterizationProcess::cancel()
{
    // A write that has begun is left to finish; the request is ignored without an error.
    if (m_state == CharacterizationState::Writing)
        return;
    ++m_runGeneration;
    {
        // The local handles end with this block, so the orientation task's handle is released
        // before the detached channel it measures on is reset below.
        auto run = std::move(m_runTask);
        run.cancel();
        auto orientation = std::move(m_orientationTask);
        orientation.cancel();
    }
    m_detachedChannel.reset();
    m_measuredSession.reset();
    QObject::disconnect(m_configurationConnection);
    restoreAcmPortStates();
    // Idle and Completed are kept: the first has no accepted configuration, the second needs a new
    // setup() before measuring again.
    if (m_state != CharacterizationState::Idle && m_state != CharacterizationState::Completed)
        setProcessState(CharacterizationState::ReadyToMeasure);
}

// Asks the device for a watcher that delivers write progress. The answer comes later and a failure
// is ignored, because the write itself does not use the watcher; only the progress reports would
// be absent.
void AcmCharacterizationProcess::subscribeToDevice()
{
    const AcmDeviceAssociation device = *m_config.acmDevice;
    if (!device)
        return;
    utils::onFinished(device->createWatcher(), this,
                      [this](QFuture<std::unique_ptr<devices::IAcmDevice::IWatcher>> done) {
                          if (done.isCanceled() || done.resultCount() == 0)
                              return;
                          // The watcher is a unique_ptr, so it must be taken out of the future
                          // rather than copied with result().
                          auto watcher = done.takeResult();
                          if (!watcher)
                              return;
                          // Detaches the observer from a watcher that is already held, so that one
                          // write is not reported twice.
                          unsubscribeFromDevice();
                          m_watcher = std::move(watcher);
                          m_watcher->addObserver(m_writeProgressObserver.get());
                      });
}

// Removes the observer before releasing the watcher, and does nothing when no watcher has arrived
// yet.
void AcmCharacterizationProcess::unsubscribeFromDevice()
{
    if (!m_watcher)
        return;
    m_watcher->removeObserver(m_writeProgressObserver.get());
    m_watcher.reset();
}

// Ends a running measurement when the channel's stimulus setup changes, since steps taken before
// and after the change would not share one sweep.
void AcmCharacterizationProcess::onConfigurationChanged()
{
    // One change is enough to end the run, so further notifications are cut off before anything
    // else happens.
    QObject::disconnect(m_configurationConnection);
    if (!m_runTask.isValid() || m_runTask.isFinished())
        return;
    {
        auto run = std::move(m_runTask);
        run.cancel();
    }
    // A canceled task ends without an error message in runMeasurement(), so the reason is passed
    // on by hand here to reach the user.
    handleMeasureResult(std::unexpected(CharacterizationError(CharacterizationCode::ConfigurationChanged)));
}

// --- Port checks ---

std::vector<int> AcmCharacterizationProcess::uncalibratedVnaPorts(const Channel& channel,
                                                                  std::span<const int> vnaPorts,
                                                                  std::span<const VnaPortPair> thruPairs)
{
    // Without a ratio measurement or with user correction switched off, no port counts as
    // calibrated and the whole list is returned.
    const auto* measurement = dynamic_cast<const RatioMeasurement*>(channel.measurement());
    if (!measurement || !measurement->isUserCorrectionEnabled())
        return {vnaPorts.begin(), vnaPorts.end()};
    const CorrectionManager* corrections = measurement->correctionManager();
    const auto covered = [&](int test, int active) {
        return corrections && corrections->activeCorrectorForPorts(vna::ScanPorts{test, active}) != nullptr;
    };
    // Reflection coverage is tested first for each port, by asking for a corrector from the port
    // to itself.
    std::vector<int> result;
    for (const int port : vnaPorts) {
        if (!covered(port, port))
            result.push_back(port);
    }
    // Thru pairs matter only once every port has passed alone. With ports 1, 2, 3 covered but 3 to
    // 2 missing, the result is {2, 3}; if port 1 alone lacks reflection, the result is just {1}.
    if (result.empty()) {
        for (const VnaPortPair& pair : thruPairs) {
            if (covered(pair.first, pair.second) && covered(pair.second, pair.first))
                continue;
            // A pair may share a port with one already reported, so the search keeps each port
            // from being added twice by this loop.
            for (const int port : {pair.first, pair.second}) {
                if (std::find(result.begin(), result.end(), port) == result.end())
                    result.push_back(port);
            }
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<VnaPortPair>
AcmCharacterizationProcess::unmeasurableThruPairs(const Channel& channel,
                                                  std::span<const VnaPortPair> thruPairs)
{
    // A channel without a measurement can measure nothing, so all pairs come back as unmeasurable.
    const Measurement* measurement = channel.measurement();
    if (!measurement)
        return {thruPairs.begin(), thruPairs.end()};
    const SupportedMeasureParameters& supported = measurement->supportedMeasureParams();
    std::vector<VnaPortPair> result;
    for (const VnaPortPair& pair : thruPairs) {
        // A thru is measured in both directions, so a pair supported in only one of them is
        // rejected.
        const bool measurable = supported.contains(scatteringOf(pair.first, pair.second)) &&
                                supported.contains(scatteringOf(pair.second, pair.first));
        if (!measurable)
            result.push_back(pair);
    }
    return result;
}

// --- Capabilities and orientation ---

utils::future::Task<std::expected<AcmCharacterizationProcess::ModuleCapabilities, CharacterizationError>>
AcmCharacterizationProcess::readModuleCapabilities(QPointer<AcmCharacterizationProcess> process,
                                                   Config config)
{
    using Result = std::expected<ModuleCapabilities, CharacterizationError>;
    const AcmDeviceAssociation device = *config.acmDevice;
    ModuleCapabilities capabilities;
    // The process may be destroyed during any co_await, so the weak pointer is tested after each
    // one before the reply is used.
    auto states = co_await device->supportedPortStates();
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    if (!states)
        co_return Result(std::unexpect,
                         CharacterizationError(CharacterizationCode::DeviceError, std::move(states.error())));
    capabilities.portStates = std::move(*states);
    auto check = co_await device->isCheckSupported();
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    if (!check)
        co_return Result(std::unexpect,
                         CharacterizationError(CharacterizationCode::DeviceError, std::move(check.error())));
    capabilities.checkSupported = *check;
    auto pairs = co_await device->checkReflectionPairs();
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    if (!pairs)
        co_return Result(std::unexpect,
                         CharacterizationError(CharacterizationCode::DeviceError, std::move(pairs.error())));
    capabilities.checkReflectionPairs = std::move(*pairs);
    auto count = co_await device->portCount();
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    if (!count)
        co_return Result(std::unexpect,
                         CharacterizationError(CharacterizationCode::DeviceError, std::move(count.error())));
    capabilities.acmPortCount = *count;
    auto limits = co_await device->characterizationLimits();
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    if (!limits)
        co_return Result(std::unexpect,
                         CharacterizationError(CharacterizationCode::DeviceError, std::move(limits.error())));
    capabilities.limits = *limits;
    // Unlike the requests above, a failed read here is no error: the slot is treated as holding no
    // earlier characterization.
    auto existing = co_await device->characterizationData(config.characterizationIndex);
    if (!process)
        co_return Result(std::unexpect, CharacterizationCode::NoChannel);
    // A record whose sizes disagree is no grid to add thrus to: it counts as none.
    if (existing && isConsistentCharacterization(*existing))
        capabilities.existingCharacterization = std::move(*existing);
    co_return capabilities;
}

void AcmCharacterizationProcess::startOrientation(OrientationFollowUp followUp)
{
    if (!m_config.acmDevice) {
        reportError(CharacterizationCode::NoAcmDevice);
        return;
    }
    if (!m_config.channel) {
        reportError(CharacterizationCode::NoChannel);
        return;
    }
    // The orienter measures on a channel created for this purpose, not on the configured one. It
    // is held in a member because it must exist until the orientation ends.
    m_detachedChannel = m_channelController ? m_channelController->createDetachedChannel() : nullptr;
    if (!m_detachedChannel) {
        reportError(CharacterizationCode::NoChannel);
        return;
    }
    m_lastUnresolvedAcmPorts.clear();
    setProcessState(CharacterizationState::DetectingOrientation);
    std::vector<unsigned> acmPorts;
    for (const auto& relation : m_config.portRelations)
        acmPorts.push_back(relation.acmPort);
    // The callback compares this number with m_runGeneration. setup(), cancel() and a newer
    // orientation request each raise the counter, so a late result cannot change the mapping or
    // the state.
    const std::uint64_t generation = ++m_runGeneration;
    m_orientationTask = m_orienter.requestOrientationForAcmPorts(
        *m_config.acmDevice, m_detachedChannel.get(), std::move(acmPorts),
        {AcmAutoOrienter::DefaultServicePointCount, AcmAutoOrienter::DefaultMinReflectionMagnitude,
         AcmAutoOrienter::DefaultShortLoadDeltaThresholdDb});
    m_orientationTask.start();
    utils::onFinished(m_orientationTask.future(), this,
                      [this, generation, followUp](QFuture<OrientationResult> done) {
                          if (generation != m_runGeneration)
                              return;
                          OrientationResult result;
                          switch (endingOf(done, &result)) {
                          case Ending::Value:
                              handleOrientationResult(std::move(result), followUp);
                              break;
                          case Ending::Canceled:
                              // A cancel only returns to ReadyToMeasure; the Failed case below
                              // does the same but also reports an error.
                              m_detachedChannel.reset();
                              setProcessState(CharacterizationState::ReadyToMeasure);
                              break;
                          case Ending::Failed:
                              m_detachedChannel.reset();
                              setProcessState(CharacterizationState::ReadyToMeasure);
                              reportError(CharacterizationCode::OrientationFailed);
                              break;
                          }
                      });
}

void AcmCharacterizationProcess::handleOrientationResult(OrientationResult result,
                                                         OrientationFollowUp followUp)
{
    m_detachedChannel.reset();
    // On success the signal carries the updated relations before any measurement starts. With the
    // Measure follow-up the state goes straight from DetectingOrientation to Initializing, without
    // passing through ReadyToMeasure.
    if (result) {
        applyOrientations(*result);
        emit orientationDetected(m_config.portRelations);
        if (followUp == OrientationFollowUp::Measure)
            runMeasurement();
        else
            setProcessState(CharacterizationState::ReadyToMeasure);
        return;
    }
    // After a failure the partial findings go into a copy, so m_config keeps its mapping. If the
    // relations are ACM 1 to VNA 1 and ACM 2 to VNA 2, and only ACM 1 was found at VNA 2, the
    // signal carries 1 to 2 and 2 to 2, and ACM 2 is listed as unresolved.
    Config::PortRelations relations = m_config.portRelations;
    const auto& incomplete = m_orienter.lastIncompleteOrientations();
    for (auto& relation : relations) {
        const auto found = std::find_if(incomplete.begin(), incomplete.end(),
                                        [&](const auto& o) { return o.acmPort == relation.acmPort; });
        if (found != incomplete.end())
            relation.vnaPort = found->vnaPort;
        else
            m_lastUnresolvedAcmPorts.push_back(relation.acmPort);
    }
    if (!incomplete.empty())
        emit orientationDetected(relations);
    // Emitted after the state change, so a slot reacting to the error can already call measure()
    // again.
    setProcessState(CharacterizationState::ReadyToMeasure);
    emit errorOccurred(
        CharacterizationError(CharacterizationCode::OrientationFailed, std::move(result.error())));
}

void AcmCharacterizationProcess::applyOrientations(
    const std::vector<AcmAutoOrienter::Orientation>& orientations)
{
    // Relations without a detected orientation keep the VNA port they were configured with.
    for (auto& relation : m_config.portRelations) {
        const auto found = std::find_if(orientations.begin(), orientations.end(),
                                        [&](const auto& o) { return o.acmPort == relation.acmPort; });
        if (found != orientations.end())
            relation.vnaPort = found->vnaPort;
    }
    m_orientationApplied = true;
}

// --- Measurement ---

void AcmCharacterizationProcess::runMeasurement()
{
    // These values describe one run only; clearing them keeps a run that fails early from showing
    // the ports, range or temperature of the previous one.
    m_lastUncalibratedVnaPorts.clear();
    m_lastSkippedThruPairs.clear();
    m_measurementFrequencyRange = {0.0, 0.0};
    m_measurementTemperature = 0.0;
    m_measurementTime = 0;
    setProcessState(CharacterizationState::Initializing);
    const QPointer<Channel> channel = m_config.channel ? m_config.channel->get() : nullptr;
    QObject::disconnect(m_configurationConnection);
    if (channel) {
        // Connected before the task starts, so a stimulus change during the preparation steps ends
        // the run as well.
        m_configurationConnection = connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged,
                                            this, &AcmCharacterizationProcess::onConfigurationChanged);
    }
    m_runTask = makeMeasurementTask(QPointer<AcmCharacterizationProcess>(this), m_config);
    m_runTask.start();
    // Shared by the canceled and failed endings, which bring no RunResult that
    // handleMeasureResult() could work on.
    const auto cleanUp = [this] {
        QObject::disconnect(m_configurationConnection);
        m_measuredSession.reset();
        restoreAcmPortStates();
        setProcessState(CharacterizationState::ReadyToMeasure);
    };
    utils::onFinished(m_runTask.future(), this, [this, channel, cleanUp](QFuture<RunResult> done) {
        RunResult result;
        switch (endingOf(done, &result)) {
        case Ending::Value:
            // The sweep has been taken, so later stimulus changes no longer concern this run.
            QObject::disconnect(m_configurationConnection);
            // A channel gone meanwhile ends the run as an error (the result is of no use).
            handleMeasureResult(channel ? std::move(result)
                                        : RunResult(std::unexpect, CharacterizationCode::NoChannel));
            break;
        case Ending::Canceled:
            cleanUp();
            break;
        case Ending::Failed:
            cleanUp();
            reportError(CharacterizationCode::Unknown);
            break;
        }
    });
}

utils::future::Task<AcmCharacterizationProcess::RunResult>
AcmCharacterizationProcess::captureInitialPortStates(QPointer<AcmCharacterizationProcess> process,
                                                     Config config)
{
    const AcmDeviceAssociation device = *config.acmDevice;
    for (const auto& relation : config.portRelations) {
        // A port whose state cannot be read is skipped without failing the run; it then has no
        // entry and is not restored later.
        auto state = co_await device->portState(relation.acmPort);
        if (!process)
            co_return RunResult(std::unexpect, CharacterizationCode::NoChannel);
        if (state)
            process->m_initialPortStates[relation.acmPort] = *state;
    }
    co_return RunResult();
}

utils::future::Task<AcmCharacterizationProcess::RunResult>
AcmCharacterizationProcess::makeMeasurementTask(QPointer<AcmCharacterizationProcess> process, Config config)
{
    // The task works in phases: read the module, build the plan, check the calibration, create the
    // session, then switch and measure step by step. The channel is held weakly because it can be
    // removed during any wait, which alive() checks together with the process.
    const QPointer<Channel> channel = config.channel ? config.channel->get() : nullptr;
    const AcmDeviceAssociation device = *config.acmDevice;
    const auto alive = [&] { return process && channel; };
    const auto fail = [](CharacterizationCode code) { return RunResult(std::unexpect, code); };

    auto capabilities = co_await readModuleCapabilities(process, config);
    if (!alive())
        co_return fail(CharacterizationCode::NoChannel);
    if (!capabilities)
        co_return RunResult(std::unexpect, std::move(capabilities.error()));
    auto captured = co_await captureInitialPortStates(process, config);
    if (!alive())
        co_return fail(CharacterizationCode::NoChannel);
    if (!captured)
        co_return captured;

    // The data are requested in the corrected domain, so the channel's calibration has already
    // been applied to them. That is why the ports must pass uncalibratedVnaPorts() below.
    CalibrationMeasurer measurer(process->m_triggerControl.get(), channel.data(),
                                 CalibrationMeasurer::DataDomain::Corrected);
    const std::unique_ptr<StimulusFrequencyPoints> frequencies = measurer.frequencies();
    if (!frequencies)
        co_return fail(CharacterizationCode::NoChannel);
    auto plan = makeFrequencyPlan(*frequencies);
    if (!plan)
        co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::LimitsViolated,
                                                                 std::move(plan.error())));

    // Pairs the channel cannot measure are dropped rather than treated as an error. Their ports
    // stay in the path set, and the skipped pairs are kept in ACM numbering for the caller.
    Session::PathSet paths = makePathSet(config.portRelations);
    const std::vector<VnaPortPair> unmeasurable =
        unmeasurableThruPairs(*channel, toVnaPortPairs(config, paths.thruPairs));
    std::erase_if(paths.thruPairs, [&](const PortPair& pair) {
        return std::find(unmeasurable.begin(), unmeasurable.end(), toVnaPortPair(config, pair)) !=
               unmeasurable.end();
    });
    process->m_lastSkippedThruPairs = toAcmPortPairs(config, unmeasurable);

    std::vector<int> vnaPorts;
    for (const auto& relation : config.portRelations)
        vnaPorts.push_back(relation.vnaPort);
    // Built after the filter, so a skipped pair does not demand a thru calibration.
    const std::vector<VnaPortPair> thruVnaPairs = toVnaPortPairs(config, paths.thruPairs);
    std::vector<int> uncalibrated = uncalibratedVnaPorts(*channel, vnaPorts, thruVnaPairs);
    if (!uncalibrated.empty()) {
        process->m_lastUncalibratedVnaPorts = std::move(uncalibrated);
        co_return fail(CharacterizationCode::PortsNotCalibrated);
    }

    // From here on the session decides which steps are measured, from the sweep, the paths, the
    // module's abilities and any record already in the slot.
    Session::Setup setup;
    setup.frequencyPlan = std::move(*plan);
    setup.pathSet = std::move(paths);
    setup.portStates = capabilities->portStates;
    setup.checkSupported = capabilities->checkSupported;
    setup.checkReflectionPairs = capabilities->checkReflectionPairs;
    setup.limits = capabilities->limits;
    setup.acmPortCount = capabilities->acmPortCount;
    setup.existingCharacterization = capabilities->existingCharacterization;
    auto session = Session::create(std::move(setup));
    if (!session) {
        // A grid that differs from the stored record has its own code because the user can resolve
        // it by measuring every port and pair; other refusals are reported as LimitsViolated.
        if (session.error().value() == Session::ErrorCode::GridMismatch)
            co_return fail(CharacterizationCode::GridMismatch);
        co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::LimitsViolated,
                                                                 std::move(session.error())));
    }
    if (frequencies->size() > 0)
        process->m_measurementFrequencyRange = {frequencies->at(0), frequencies->at(frequencies->size() - 1)};
    // Moved into the process because the session has to outlive this task: apply() builds the
    // record from it.
    process->m_measuredSession = std::move(*session);
    process->setProcessState(CharacterizationState::Measuring);

    const std::size_t stepCount = process->m_measuredSession->stepCount();
    const utils::Segment allPoints(0, frequencies->size());
    for (std::size_t i = 0; i < stepCount; ++i) {
        const Session::MeasureStep step = process->m_measuredSession->step(i);
        // Each step reports twice. With 5 steps the first one sends 0 of 5 with its ports and
        // state, then 1 of 5 with no ports once its data are accepted.
        emit process->progressChanged({Progress::Stage::Measuring, 0.0, static_cast<double>(stepCount),
                                       static_cast<double>(i), step.ports, step.portState});
        std::expected<void, AcmDeviceError> switched;
        // One port and several ports use different device calls. Either one must finish before the
        // sweep starts, or the data would belong to the previous state.
        if (step.ports.size() == 1)
            switched = co_await device->setPortState(step.portState, step.ports.front());
        else
            switched = co_await device->setPortsState(step.portState, step.ports);
        if (!alive())
            co_return fail(CharacterizationCode::NoChannel);
        if (!switched)
            co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::DeviceError,
                                                                     std::move(switched.error())));

        // Directions are given in ACM ports, while the channel measures VNA ports, so both ends
        // are translated through the relations.
        std::vector<MeasureParameter> parameters;
        for (const auto& direction : step.directions) {
            parameters.push_back(scatteringOf(vnaPortForAcmPort(config, direction.receivePort),
                                              vnaPortForAcmPort(config, direction.sourcePort)));
        }
        // Finalizing is held back for every step and done once by finalizeNow() after the last
        // one.
        measurer.suppressNextFinalize();
        co_await measurer.requestMeasure(parameters);
        // cancel() can drop the session while the sweep is awaited, so it is tested along with the
        // process and the channel before use.
        if (!alive() || !process->m_measuredSession)
            co_return fail(CharacterizationCode::NoChannel);
        // The tables follow the order of step.directions, one per direction and each covering the
        // full sweep, because submitMeasurement() receives no other label than the step index.
        std::vector<Session::Values> tables;
        for (const MeasureParameter& parameter : parameters) {
            const QList<std::complex<double>> data = measurer.takeData(parameter, allPoints);
            tables.emplace_back(data.begin(), data.end());
        }
        auto submitted = process->m_measuredSession->submitMeasurement(i, std::move(tables));
        if (!submitted)
            co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::MeasurementFailed,
                                                                     std::move(submitted.error())));
        emit process->progressChanged({Progress::Stage::Measuring,
                                       0.0,
                                       static_cast<double>(stepCount),
                                       static_cast<double>(i + 1),
                                       {},
                                       PortState::None});
    }

    // Read after the last step and kept with the time for the header, so the record describes the
    // measurement and not the later write. A failed read ends the run as an error, and
    // handleMeasureResult() then drops the measured data.
    auto temperature = co_await device->temperature();
    if (!alive())
        co_return fail(CharacterizationCode::NoChannel);
    if (!temperature)
        co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::TemperatureReadFailed,
                                                                 std::move(temperature.error())));
    process->m_measurementTemperature = *temperature;
    process->m_measurementTime = utils::LeapSeconds::nowUtcTicks();
    measurer.finalizeNow();
    co_return RunResult();
}

// On success the session stays and the ports are not yet restored; that follows with a write or a
// cancel. On failure everything is undone first and the error comes last, so slots see a process
// ready for another try.
void AcmCharacterizationProcess::handleMeasureResult(RunResult result)
{
    if (result) {
        setProcessState(CharacterizationState::ReadyToApply);
        return;
    }
    m_measuredSession.reset();
    restoreAcmPortStates();
    setProcessState(CharacterizationState::ReadyToMeasure);
    emit errorOccurred(std::move(result.error()));
}

void AcmCharacterizationProcess::restoreAcmPortStates()
{
    if (!m_config.acmDevice || !*m_config.acmDevice) {
        m_initialPortStates.clear();
        return;
    }
    const AcmDeviceAssociation device = *m_config.acmDevice;
    for (const auto& [port, state] : m_initialPortStates) {
        // Only reflection states are put back; a port that was in any other state keeps what the
        // last step left.
        if (!devices::acm::isReflection(state))
            continue;
        // Not awaited; a failure is only logged.
        utils::onValue(device->setPortsState(state, {port}), this, [port = port](const auto& reply) {
            if (!reply) {
                qCWarning(characterizationLog).noquote()
                    << "Failed to restore the state of ACM port" << port << ":"
                    << QString::fromStdString(reply.error().message());
            }
        });
    }
    // Clearing makes a second call do nothing, for instance a cancel() after a failed write.
    m_initialPortStates.clear();
}

// --- Writing ---

void AcmCharacterizationProcess::runWrite()
{
    setProcessState(CharacterizationState::Writing);
    m_runTask = makeWriteTask(QPointer<AcmCharacterizationProcess>(this), m_config);
    m_runTask.start();
    // Used when the task ends without a result. The session decides the state: with it still held,
    // the write can be tried again.
    const auto settle = [this] {
        setProcessState(m_measuredSession ? CharacterizationState::ReadyToApply
                                          : CharacterizationState::ReadyToMeasure);
    };
    utils::onFinished(m_runTask.future(), this, [this, settle](QFuture<RunResult> done) {
        RunResult result;
        switch (endingOf(done, &result)) {
        case Ending::Value:
            handleWriteResult(std::move(result));
            break;
        case Ending::Canceled:
            settle();
            break;
        case Ending::Failed:
            settle();
            reportError(CharacterizationCode::Unknown);
            break;
        }
    });
}

utils::future::Task<AcmCharacterizationProcess::RunResult>
AcmCharacterizationProcess::makeWriteTask(QPointer<AcmCharacterizationProcess> process, Config config)
{
    if (!process || !process->m_measuredSession)
        co_return RunResult(std::unexpect, CharacterizationCode::Busy);
    // A first report with a total of 0 marks the start of the writing stage before the device has
    // announced any size.
    emit process->progressChanged({Progress::Stage::Writing, 0.0, 0.0, 0.0, {}, PortState::None});
    devices::acm::CharacterizationHeader header;
    header.time = process->m_measurementTime;
    header.temperature = process->m_measurementTemperature;
    // config is this task's own copy, so moving the names out leaves m_config complete for another
    // attempt.
    header.analyzerName = std::move(config.analyzerName);
    header.locationName = std::move(config.locationName);
    header.operatorName = std::move(config.operatorName);
    header.connectors = std::move(config.connectors);
    auto characterization = process->m_measuredSession->makeCharacterization(std::move(header));
    if (!characterization)
        co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::WriteFailed,
                                                                 std::move(characterization.error())));
    const AcmDeviceAssociation device = *config.acmDevice;
    // The session is left in place during the write and released only by handleWriteResult() after
    // success.
    auto written =
        co_await device->writeCharacterization(config.characterizationIndex, std::move(*characterization));
    if (!process)
        co_return RunResult(std::unexpect, CharacterizationCode::Busy);
    if (!written)
        co_return RunResult(std::unexpect, CharacterizationError(CharacterizationCode::WriteFailed,
                                                                 std::move(written.error())));
    co_return RunResult();
}

void AcmCharacterizationProcess::handleWriteResult(RunResult result)
{
    if (result) {
        // Once written, the data are no longer needed. Completed accepts neither measure() nor
        // apply(), so the next run begins with setup().
        m_measuredSession.reset();
        restoreAcmPortStates();
        setProcessState(CharacterizationState::Completed);
        return;
    }
    restoreAcmPortStates();
    // The session is kept here, which is what ReadyToApply requires for another apply().
    setProcessState(CharacterizationState::ReadyToApply);
    emit errorOccurred(std::move(result.error()));
}

void AcmCharacterizationProcess::reportWriteProgress(unsigned slot, unsigned long long written,
                                                     unsigned long long total)
{
    // Reports are queued from the module's thread and can arrive after the write has ended, and
    // the watcher may report other slots too; both kinds are dropped.
    if (m_state != CharacterizationState::Writing || slot != m_config.characterizationIndex)
        return;
    emit progressChanged({Progress::Stage::Writing,
                          0.0,
                          static_cast<double>(total),
                          static_cast<double>(written),
                          {},
                          PortState::None});
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcharacterizationprocess.cpp>
