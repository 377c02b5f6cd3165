/*
 * Calibrates a VNA channel with the standards inside an ACM module, from checking the
 * configuration to adding the finished corrector to the channel's measurement. A successful
 * setup() leads to ReadyToMeasure; measure() then chains a characterization check, the loading of
 * kits when the pool holds none, and a coroutine that switches the module and measures one
 * standard after another, ending in ReadyToApply for applyCorrection(). Orientation detection is
 * an optional detour that rewrites the ACM ports and goes on to measure() by itself. The check and
 * the steps share one task member and one generation counter, and a finish handler whose
 * generation is out of date does nothing. A failed run drops the kits and returns to
 * ReadyToMeasure.
 */
#include <dud/core/acm/acmcalibrationprocess.h>

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/utils/futures.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dud::core {

// Puts the user's settings back on the channel once the module's run of standards ends, however it
// ends (measured, failed or canceled). Between two standards the channel stays as the measurements
// set it up: restoring it and setting it up again at every standard would rebuild all its traces
// (and their views in the diagrams) twice a standard. Outside the unnamed namespace: a coroutine's
// frame holds one.
class PreparedChannelRestorer
{
public:
    PreparedChannelRestorer(CalibrationController* controller, utils::Association<Channel> channel)
        : m_controller(controller), m_channel(channel)
    {
    }
    // Not copyable, because each copy would restore the channel once more when destroyed.
    PreparedChannelRestorer(const PreparedChannelRestorer&) = delete;
    PreparedChannelRestorer& operator=(const PreparedChannelRestorer&) = delete;
    ~PreparedChannelRestorer()
    {
        if (m_controller && m_channel)
            m_controller->restoreChannel(m_channel);
    }

private:
    // Becomes null when the controller is destroyed, so a coroutine frame that outlives the
    // process skips the restore instead of calling into a dead object.
    QPointer<CalibrationController> m_controller;
    utils::Association<Channel> m_channel;
};

namespace {

using CalibrationCode = AcmCalibrationProcess::ErrorCode;
using CalibrationError = AcmCalibrationProcess::Error;
using CalibrationState = AcmCalibrationProcess::State;
using PortState = devices::acm::PortState;
using calibration::ClassType;

// Both opens share one class, and so do both loads; the kit set for the step tells them apart. Any
// state not listed counts as a thru, so a new reflection state needs its own case here.
calibration::ClassType classTypeForPortState(PortState state)
{
    switch (state) {
    case PortState::Short:
        return ClassType::Short;
    case PortState::OpenFirst:
    case PortState::OpenSecond:
        return ClassType::Open;
    case PortState::LoadFirst:
    case PortState::LoadSecond:
        return ClassType::Load;
    default:
        return ClassType::Thru;
    }
}

// a >= b, or the two equal within a relative 1e-12.
bool atLeast(double a, double b)
{
    // Multiplying the difference avoids a division by zero. With b = 1e9 and a lower by 0.0005,
    // 5e8 <= 1e9 holds and the two count as equal; lower by 0.01 gives 1e10 and fails. If one
    // value is 0, only an exact match or a truly larger a passes.
    return a >= b || std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The steps follow the order of the wanted list, not the order in which the module reports its
// states. A state the module does not offer is skipped without an error, so a port with a single
// load simply gets one load step.
void addReflectionSteps(std::vector<AcmCalibrationProcess::MeasurementStep>& plan,
                        const AcmCalibrationProcess::Config::PortRelation& relation,
                        std::initializer_list<PortState> wanted,
                        const AcmCalibrationProcess::OfferedPortStates& offered)
{
    const auto& states = offered.at(relation.acmPort); // a port the module does not list ends the run
    for (const PortState state : wanted) {
        if (std::find(states.begin(), states.end(), state) != states.end())
            plan.push_back({state, {relation.acmPort}, {relation.vnaPort}});
    }
}

// Adds a directed step with a's ports first, so (a, b) and (b, a) are two different steps. Pairs
// that share a port on either side are dropped, which lets callers loop over all relations without
// excluding a relation paired with itself.
void addThruStep(std::vector<AcmCalibrationProcess::MeasurementStep>& plan,
                 const AcmCalibrationProcess::Config::PortRelation& a,
                 const AcmCalibrationProcess::Config::PortRelation& b)
{
    if (a.acmPort != b.acmPort && a.vnaPort != b.vnaPort)
        plan.push_back({PortState::Thru, {a.acmPort, b.acmPort}, {a.vnaPort, b.vnaPort}});
}

} // namespace

const std::error_category& AcmCalibrationProcess::errorCategory()
{
    // One static object for the whole program: std::error_code compares categories by address, so
    // a second instance would make equal codes differ.
    static const MessageTableCategory category(
        "acm calibration process",
        {
            "No ACM device associated with the calibration process.",
            "No VNA device associated with the calibration process.",
            "No channel associated with the calibration process.",
            "The ACM device calibration kit is not configured.",
            "The ACM device reply contains an error.",
            "Failed to choose the calibration type.",
            "Failed to create the measurement.",
            "Failed to create the corrector.",
            "The channel's measurement is invalid for the requested operation.",
            "Cannot start the operation while another operation is still in progress.",
            "The channel configuration changed while a measurement was in progress.",
            "Automatic orientation failed to determine the VNA-to-ACM port mapping.",
            "The selected ACM characterization slot is empty.",
            "The selected ACM characterization could not be read.",
            "The channel stimulus is outside the ACM characterization frequency range.",
        });
    return category;
}

std::error_code make_error_code(AcmCalibrationProcess::ErrorCode code)
{
    return {static_cast<int>(code), AcmCalibrationProcess::errorCategory()};
}

AcmCalibrationProcess::AcmCalibrationProcess(utils::Association<TriggerControl> triggerControl,
                                             utils::Association<ChannelController> channelController,
                                             utils::Association<ConnectorCollection> connectors,
                                             utils::Association<SystemImpedanceController> impedance,
                                             QObject* parent)
    : QObject(parent), m_channelController(channelController), m_kitPool(connectors),
      m_calibrationController(triggerControl, connectors), m_impedance(impedance),
      m_autoOrienter(triggerControl)
{
    // measure() returns long before the kits are loaded; these connections are what carries a
    // pending measurement on, or ends it, once the pool reports.
    connect(&m_kitPool, &AcmCalibrationKitPool::setupCompleted, this,
            &AcmCalibrationProcess::onKitPoolSetupCompleted);
    connect(&m_kitPool, &AcmCalibrationKitPool::setupErrorOccurred, this,
            &AcmCalibrationProcess::onKitPoolSetupErrorOccurred);
    // The controller never keeps a kit the pool no longer holds.
    connect(&m_kitPool, &AcmCalibrationKitPool::kitsDropped, this,
            [this] { m_calibrationController.setCalibrationKit(std::nullopt); });
}

AcmCalibrationProcess::~AcmCalibrationProcess()
{
    QObject::disconnect(m_stimulusConnection);
    // Both tasks are let go while the pool and the controller their steps work with still exist.
    // The kit is then taken from the controller, which was given a plain pointer to a kit held by
    // the pool.
    m_orientationTask = {};
    m_runTask = {};
    m_calibrationController.setCalibrationKit(std::nullopt);
}

// One port leaves no pair for a thru, so a full N-port calibration of a single relation becomes a
// one-port one. The plan, the kit request and the controller all have to use this type rather than
// the configured one, or they would disagree.
CalibrationType AcmCalibrationProcess::effectiveCalibrationType(const Config& config)
{
    if (config.calibrationType == CalibrationType::FullNPort && config.portRelations.size() == 1)
        return CalibrationType::FullOnePort;
    return config.calibrationType;
}

std::vector<int> AcmCalibrationProcess::calibrationVnaPorts(const Config& config)
{
    std::vector<int> ports;
    for (const auto& relation : config.portRelations)
        ports.push_back(relation.vnaPort);
    // Puts the source port first by a swap, not a rotation: ports {1, 2, 3} with index 2 become
    // {3, 2, 1}. An unset or out-of-range index leaves the order alone, and the range test also
    // keeps ports[0] from being touched when the list is empty.
    if (config.sourcePortRelationIndex && *config.sourcePortRelationIndex < ports.size())
        std::swap(ports[0], ports[*config.sourcePortRelationIndex]);
    return ports;
}

// Turns the configuration into the ordered list of module states to measure, each with the ACM
// ports to switch and the VNA ports to measure. It depends on its arguments alone and talks to no
// device.
std::vector<AcmCalibrationProcess::MeasurementStep>
AcmCalibrationProcess::makeMeasurementPlan(const Config& config, const OfferedPortStates& offered)
{
    std::vector<MeasurementStep> plan;
    const auto& relations = config.portRelations;
    if (relations.empty())
        return plan;
    const auto& first = relations.front();
    const auto& last = relations.back();
    switch (effectiveCalibrationType(config)) {
    case CalibrationType::FullOnePort:
    case CalibrationType::FullNPort:
        // Reflections come first for every port, then thrus in both directions for every pair. Two
        // ports with all five reflection states offered give 2 * 5 + 2 = 12 steps; three ports
        // give 3 * 5 + 6 = 21.
        for (const auto& r : relations) {
            addReflectionSteps(plan, r,
                               {PortState::Short, PortState::LoadFirst, PortState::LoadSecond,
                                PortState::OpenFirst, PortState::OpenSecond},
                               offered);
        }
        for (const auto& a : relations) {
            for (const auto& b : relations)
                addThruStep(plan, a, b);
        }
        break;
    // The response types for reflections measure the first relation only; further relations are
    // ignored.
    case CalibrationType::ResponseShort:
        addReflectionSteps(plan, first, {PortState::Short}, offered);
        break;
    case CalibrationType::ResponseOpen:
        addReflectionSteps(plan, first, {PortState::OpenFirst, PortState::OpenSecond}, offered);
        break;
    case CalibrationType::ResponseThru:
        // An unset index does not compare equal to 0, so it takes the second branch, just like any
        // index other than 0: the thru then runs from the last relation to the first. With a
        // single relation both ends are the same and no step is added.
        if (config.sourcePortRelationIndex == 0u)
            addThruStep(plan, first, last);
        else
            addThruStep(plan, last, first);
        break;
    case CalibrationType::OnePathNPort: {
        // Without a valid source there is no path to measure, and the plan stays empty.
        if (!config.sourcePortRelationIndex || *config.sourcePortRelationIndex >= relations.size())
            break;
        const auto& source = relations[*config.sourcePortRelationIndex];
        addReflectionSteps(plan, source,
                           {PortState::Short, PortState::OpenFirst, PortState::OpenSecond,
                            PortState::LoadFirst, PortState::LoadSecond},
                           offered);
        // Thrus run only from the source outwards. The source meets itself in this loop too, and
        // addThruStep drops that pair: three relations with five reflection states give 5 + 2 = 7
        // steps.
        for (const auto& r : relations)
            addThruStep(plan, source, r);
        break;
    }
    case CalibrationType::ResponseOpenShort:
        addReflectionSteps(plan, first, {PortState::Short, PortState::OpenFirst, PortState::OpenSecond},
                           offered);
        break;
    case CalibrationType::TRL: // a module offers no line standards: nothing to measure
        break;
    }
    return plan;
}

// Matches by VNA port and replaces the ACM port. If VNA port 1 was found on ACM port 2 and VNA
// port 2 on ACM port 1, relations 1-1 and 2-2 become crossed. A relation without a match keeps the
// ACM port it had.
void AcmCalibrationProcess::applyOrientations(Config::PortRelations& relations,
                                              const std::vector<AcmAutoOrienter::Orientation>& orientations)
{
    for (auto& relation : relations) {
        const auto found = std::find_if(orientations.begin(), orientations.end(),
                                        [&](const auto& o) { return o.vnaPort == relation.vnaPort; });
        if (found != orientations.end())
            relation.acmPort = found->acmPort;
    }
}

void AcmCalibrationProcess::setCalibrationState(CalibrationState state)
{
    if (state == m_state)
        return;
    // The member changes before the signal goes out, so a slot that reads the state or calls back
    // into the process already meets the new one. Setting the same state again emits nothing.
    const CalibrationState old = std::exchange(m_state, state);
    emit stateChanged(old, state);
}

bool AcmCalibrationProcess::channelAlive() const
{
    return m_config.channel && m_config.channel->isAlive();
}

void AcmCalibrationProcess::cancelTask(utils::future::Task<RunResult>& task)
{
    // The task leaves the member before it is canceled, so code that runs during the cancel does
    // not find the old task there.
    auto taken = std::move(task);
    taken.cancel();
}

void AcmCalibrationProcess::cancelOrientation()
{
    // Raising the generation first makes the finish handler of this detection return at once. The
    // caller therefore has to release the orientation channel and set the state itself.
    ++m_orientationGeneration;
    auto orientation = std::move(m_orientationTask);
    orientation.cancel();
}

// Returns the process to Idle with an empty configuration. The tasks are canceled before the kits
// go, since a running step uses them, and the generation is raised before that so that no late
// result changes the state afterwards.
void AcmCalibrationProcess::cleanup()
{
    ++m_runGeneration;
    cancelTask(m_runTask);
    cancelOrientation();
    QObject::disconnect(m_stimulusConnection);
    m_orientationChannel.reset();
    m_measurePending = false;
    m_lastError.reset();
    m_config = Config();
    resetKitPool();
    m_calibrationController.cleanupAllChannelData();
    setCalibrationState(CalibrationState::Idle);
}

void AcmCalibrationProcess::resetKitPool()
{
    // The controller has to lose its kit pointer before the pool discards the kits; in the
    // opposite order it would point at a destroyed kit for a moment.
    m_calibrationController.setCalibrationKit(std::nullopt);
    m_kitPool.reset();
}

void AcmCalibrationProcess::setup(const Config& config)
{
    // A new setup cancels whatever still runs and forgets the old configuration. If one of the
    // checks below fails, the state therefore stays Idle. No kits are loaded here; that waits for
    // the first measure().
    cleanup();
    m_config = config;
    if (!m_config.acmDevice || !m_config.acmDevice->isAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoAcmDevice));
        return;
    }
    if (!m_config.vnaDevice || !m_config.vnaDevice->isAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoVnaDevice));
        return;
    }
    if (!channelAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoChannel));
        return;
    }
    const RunResult prepared = prepareCalibrationController();
    if (!prepared) {
        emit errorOccurred(prepared.error());
        return;
    }
    setCalibrationState(CalibrationState::ReadyToMeasure);
}

// Gives the controller its VNA device and then has it choose the calibration for the channel. It
// runs in setup() and again when kits arrive, and repeats the checks for life because device or
// channel can vanish while the pool is loading.
AcmCalibrationProcess::RunResult AcmCalibrationProcess::prepareCalibrationController()
{
    if (!m_config.vnaDevice || !m_config.vnaDevice->isAlive())
        return std::unexpected(CalibrationError(CalibrationCode::NoVnaDevice));
    if (!channelAlive())
        return std::unexpected(CalibrationError(CalibrationCode::NoChannel));
    const std::vector<int> ports = calibrationVnaPorts(m_config);
    const CalibrationType type = effectiveCalibrationType(m_config);
    if (auto set = m_calibrationController.setVnaDevice(*m_config.vnaDevice); !set)
        return std::unexpected(CalibrationError(CalibrationCode::NoVnaDevice, set.error()));
    if (auto chosen = m_calibrationController.chooseCalibration(*m_config.channel, type, ports); !chosen)
        return std::unexpected(CalibrationError(CalibrationCode::ChooseCalibrationFailed, chosen.error()));
    return {};
}

// Only starts the loading. The outcome comes back through onKitPoolSetupCompleted() or
// onKitPoolSetupErrorOccurred(), and m_measurePending decides whether a measurement follows.
void AcmCalibrationProcess::setupKitPool()
{
    if (!m_config.acmDevice)
        return;
    resetKitPool();
    AcmCalibrationKitPool::SetupRequest request;
    request.device = *m_config.acmDevice;
    for (const auto& relation : m_config.portRelations)
        request.acmPorts.push_back(relation.acmPort);
    // The index counts relations, while the pool wants the ACM port itself. An unset or
    // out-of-range index leaves the request without a source port.
    if (m_config.sourcePortRelationIndex && *m_config.sourcePortRelationIndex < m_config.portRelations.size())
        request.sourceAcmPort = m_config.portRelations[*m_config.sourcePortRelationIndex].acmPort;
    request.calibrationType = static_cast<std::uint32_t>(effectiveCalibrationType(m_config));
    request.characterizationIndex = m_config.characterizationIndex;
    m_kitPool.setup(std::move(request));
}

void AcmCalibrationProcess::failKit(const CalibrationError& error)
{
    // The pending measurement is dropped along with the kit error, so a later completion of the
    // pool cannot start a run nobody is waiting for. The state is set before the signal, which
    // lets a slot see ReadyToMeasure and try again.
    m_measurePending = false;
    m_lastError = error;
    setCalibrationState(CalibrationState::ReadyToMeasure);
    emit errorOccurred(error);
}

void AcmCalibrationProcess::onKitPoolSetupCompleted()
{
    // The pool can report completion and still hold nothing; without this check the run would only
    // fail at its first step.
    if (!m_kitPool.hasKits()) {
        failKit(CalibrationError(CalibrationCode::KitNotConfigured));
        return;
    }
    // Loading takes time, and the user may have closed the channel or activated another one
    // meanwhile. The measurement goes on only if the configured channel is still the active one.
    if (!channelAlive() || !m_channelController ||
        m_channelController->activeChannel() != m_config.channel->get()) {
        failKit(CalibrationError(CalibrationCode::NoChannel));
        return;
    }
    if (const RunResult prepared = prepareCalibrationController(); !prepared) {
        failKit(prepared.error());
        return;
    }
    if (m_measurePending) {
        // Cleared before the run starts, so that one request leads to one run even if the pool
        // reports completion again.
        m_measurePending = false;
        runMeasurementSteps();
    } else {
        setCalibrationState(CalibrationState::ReadyToMeasure);
    }
}

void AcmCalibrationProcess::onKitPoolSetupErrorOccurred(const AcmCalibrationKitPool::Error& error)
{
    failKit(CalibrationError(CalibrationCode::KitNotConfigured, error));
}

void AcmCalibrationProcess::measure()
{
    m_lastError.reset();
    if (!m_config.acmDevice || !m_config.acmDevice->isAlive()) {
        handleRunResult(std::unexpected(CalibrationError(CalibrationCode::NoAcmDevice)));
        return;
    }
    if (!channelAlive()) {
        handleRunResult(std::unexpected(CalibrationError(CalibrationCode::NoChannel)));
        return;
    }
    // A second request is refused without touching the run in progress: the state, the kits and
    // the generation stay as they are, and only the error is recorded and emitted.
    if (m_runTask.isValid() && !m_runTask.isFinished()) {
        const CalibrationError refused(CalibrationCode::OperationInProgress);
        m_lastError = refused;
        emit errorOccurred(refused);
        return;
    }
    setCalibrationState(CalibrationState::FetchingKit);
    // The handler below keeps this number. Once a cancel or a newer run has raised the counter,
    // the two differ and the old result is ignored.
    const quint64 generation = ++m_runGeneration;
    m_runTask = characterizationCheckTask(QPointer<AcmCalibrationProcess>(this), m_config);
    m_runTask.start();
    utils::onFinished(m_runTask.future(), this, [this, generation](QFuture<RunResult> done) {
        if (generation != m_runGeneration)
            return;
        // A stored exception also marks a future canceled: look for it first.
        if (done.isCanceled() && !utils::hasException(done)) {
            // Reached only when the task was canceled without the generation being raised; the
            // process's own cancel paths set the state themselves.
            if (m_state == CalibrationState::FetchingKit)
                setCalibrationState(CalibrationState::ReadyToMeasure);
            return;
        }
        RunResult result;
        try {
            // Rethrows an exception stored in the future, which the catch below turns into an
            // ordinary error. A future can also finish without any result, hence the count is
            // tested before result() is called.
            done.waitForFinished();
            result = done.resultCount() > 0
                         ? done.result()
                         : RunResult(std::unexpected(CalibrationError(CalibrationCode::UnknownError)));
        } catch (...) {
            // The check ends like the steps do when something throws.
            result = std::unexpected(CalibrationError(CalibrationCode::UnknownError));
        }
        if (!result) {
            handleRunResult(result);
        } else if (m_kitPool.hasKits()) {
            // Kits from an earlier successful run are still in the pool and are used again, which
            // saves loading them. Otherwise the flag is set before loading starts, since the
            // completion slot reads it.
            runMeasurementSteps();
        } else {
            m_measurePending = true;
            setupKitPool();
        }
    });
}

// Takes the guarded pointer and the configuration by value: the coroutine's frame keeps its own
// copies, so neither a destroyed process nor a cleared m_config can pull them away while it is
// suspended.
utils::future::Task<AcmCalibrationProcess::RunResult>
AcmCalibrationProcess::characterizationCheckTask(QPointer<AcmCalibrationProcess> self, Config config)
{
    const AcmDeviceAssociation device = *config.acmDevice;
    const auto data =
        consistentCharacterization(co_await device->characterizationData(config.characterizationIndex));
    // Anything may have happened during the wait, so process and channel are tested again before
    // use. This comes ahead of the read error: with the channel gone, the missing channel is what
    // gets reported.
    if (!self || !config.channel || !config.channel->isAlive())
        co_return std::unexpected(CalibrationError(CalibrationCode::NoChannel));
    if (!data) {
        const bool empty = data.error().value() == devices::IAcmDevice::ErrorCode::EmptySlot;
        co_return std::unexpected(CalibrationError(empty ? CalibrationCode::CharacterizationEmpty
                                                         : CalibrationCode::CharacterizationReadFailed,
                                                   data.error()));
    }
    const Measurement* measurement = (*config.channel)->measurement();
    const auto range = measurement ? measurement->stimulusKeeper()->frequencyRange() : std::nullopt;
    // A channel without a measurement, or a stimulus without a frequency range, has nothing to
    // compare and passes. Equal ends pass too: with data from 100 kHz to 9 GHz, a sweep over
    // exactly that range is accepted, while one up to 10 GHz is refused.
    if (range) {
        const bool inside =
            atLeast(range->min, data->minFrequency) && atLeast(data->maxFrequency, range->max);
        if (!inside)
            co_return std::unexpected(CalibrationError(CalibrationCode::StimulusOutsideCharacterization));
    }
    co_return RunResult();
}

void AcmCalibrationProcess::runMeasurementSteps()
{
    setCalibrationState(CalibrationState::Measuring);
    if (!channelAlive()) {
        handleRunResult(std::unexpected(CalibrationError(CalibrationCode::NoChannel)));
        return;
    }
    // Chosen anew for each run. When the kits are reused, the pool's completion slot is not
    // involved, and this is the only place that prepares the controller again.
    const auto chosen = m_calibrationController.chooseCalibration(
        *m_config.channel, effectiveCalibrationType(m_config), calibrationVnaPorts(m_config));
    if (!chosen) {
        handleRunResult(
            std::unexpected(CalibrationError(CalibrationCode::ChooseCalibrationFailed, chosen.error())));
        return;
    }
    // The old connection goes first, so a change of the stimulus is never handled twice. The new
    // one lasts only as long as the run.
    QObject::disconnect(m_stimulusConnection);
    if (Measurement* measurement = (*m_config.channel)->measurement()) {
        m_stimulusConnection = connect(measurement->stimulusKeeper(), &StimulusKeeper::configurationChanged,
                                       this, &AcmCalibrationProcess::onStimulusChanged);
    }
    const quint64 generation = ++m_runGeneration;
    m_runTask = measurementStepsTask(QPointer<AcmCalibrationProcess>(this), m_config);
    m_runTask.start();
    utils::onFinished(m_runTask.future(), this, [this, generation](QFuture<RunResult> done) {
        if (generation != m_runGeneration)
            return;
        QObject::disconnect(m_stimulusConnection);
        if (done.isCanceled() && !utils::hasException(done)) {
            if (m_state == CalibrationState::Measuring)
                setCalibrationState(CalibrationState::ReadyToMeasure);
            return;
        }
        try {
            done.waitForFinished();
            handleRunResult(done.resultCount() > 0 ? done.result()
                                                   : RunResult(std::unexpected(
                                                         CalibrationError(CalibrationCode::UnknownError))));
        } catch (...) {
            // Exceptions from the steps end here, among them the one makeMeasurementPlan raises
            // for an ACM port the module does not list. The state test keeps the error from
            // overriding a state that has already moved on.
            if (m_state == CalibrationState::Measuring) {
                const CalibrationError error(CalibrationCode::UnknownError);
                m_lastError = error;
                resetKitPool();
                setCalibrationState(CalibrationState::ReadyToMeasure);
                emit errorOccurred(error);
            }
        }
    });
}

// Measures the plan step by step: pick the kit, switch the module, measure, wait. Each wait can
// outlast the process or the channel, so alive() is asked again before self or the channel is
// used.
utils::future::Task<AcmCalibrationProcess::RunResult>
AcmCalibrationProcess::measurementStepsTask(QPointer<AcmCalibrationProcess> self, Config config)
{
    const AcmDeviceAssociation device = *config.acmDevice;
    const auto alive = [&] { return self && config.channel && config.channel->isAlive(); };
    auto offered = co_await device->supportedPortStates();
    if (!alive())
        co_return std::unexpected(CalibrationError(CalibrationCode::NoChannel));
    if (!offered)
        co_return std::unexpected(CalibrationError(CalibrationCode::AcmDeviceError, offered.error()));
    const std::vector<MeasurementStep> plan = makeMeasurementPlan(config, *offered);
    // Created after the early exits above, so a run that fails before its first step has no
    // settings to put back.
    const PreparedChannelRestorer restorer(&self->m_calibrationController, *config.channel);
    for (std::size_t index = 0; index < plan.size(); ++index) {
        const MeasurementStep& step = plan[index];
        if (!alive())
            co_return std::unexpected(CalibrationError(CalibrationCode::NoChannel));
        // Kits are looked up by ACM ports and state together, so the pool must have been set up
        // for the same relations as the plan.
        const auto kit = self->m_kitPool.kit({step.acmPorts, static_cast<std::int32_t>(step.state)});
        if (!kit)
            co_return std::unexpected(CalibrationError(CalibrationCode::KitNotConfigured));
        const ICalibrationKit* kitPointer = &kit->get();
        if (auto set = self->m_calibrationController.setCalibrationKit(kitPointer); !set)
            co_return std::unexpected(CalibrationError(CalibrationCode::KitNotConfigured, set.error()));
        std::vector<unsigned> ports(step.acmPorts.begin(), step.acmPorts.end());
        // The switch is awaited before the measurement is created; otherwise the sweep could start
        // while the module still shows the previous standard.
        auto switched = co_await device->setPortsState(step.state, std::move(ports));
        if (!alive())
            co_return std::unexpected(CalibrationError(CalibrationCode::NoChannel));
        if (!switched)
            co_return std::unexpected(CalibrationError(CalibrationCode::AcmDeviceError, switched.error()));
        const std::vector<int> vnaPorts(step.vnaPorts.begin(), step.vnaPorts.end());
        // The last standard's measurement puts the user's settings back itself, and ends once they
        // are in force.
        if (index + 1 < plan.size())
            self->m_calibrationController.keepChannelPreparedAfterNextMeasurement(*config.channel);
        auto measuring = self->m_calibrationController.performMeasureProcess(
            *config.channel, classTypeForPortState(step.state), vnaPorts,
            CalibrationEnums::TriggerSource::Internal);
        if (!measuring)
            co_return std::unexpected(
                CalibrationError(CalibrationCode::MeasurementCreationFailed, measuring.error()));
        // Keeps the steps strictly one after another: the module is not switched again until this
        // standard has been measured.
        co_await *measuring;
    }
    co_return RunResult();
}

// Standards measured with different stimulus settings cannot be combined, so a change ends the
// run. It disconnects first, so that several changes in a row are reported once. As the raised
// generation silences the finish handler, the error is passed on directly from here.
void AcmCalibrationProcess::onStimulusChanged()
{
    QObject::disconnect(m_stimulusConnection);
    if (!m_runTask.isValid() || m_runTask.isFinished())
        return;
    ++m_runGeneration;
    cancelTask(m_runTask);
    handleRunResult(std::unexpected(CalibrationError(CalibrationCode::ChannelConfigurationChanged)));
}

// Common end of the check and of the steps. Success keeps the kits for another run; a failure
// drops them, so the next measure() loads them afresh. The signal comes last, when kits and state
// are already settled.
void AcmCalibrationProcess::handleRunResult(const RunResult& result)
{
    if (result) {
        setCalibrationState(CalibrationState::ReadyToApply);
        return;
    }
    m_lastError = result.error();
    resetKitPool();
    setCalibrationState(CalibrationState::ReadyToMeasure);
    emit errorOccurred(result.error());
}

// Each failure returns before the state changes, so the measured data stays and the call can be
// repeated.
void AcmCalibrationProcess::applyCorrection()
{
    if (!channelAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoChannel));
        return;
    }
    auto corrector = m_calibrationController.makeCorrector(*m_config.channel);
    if (!corrector) {
        emit errorOccurred(CalibrationError(CalibrationCode::CorrectorCreationFailed, corrector.error()));
        return;
    }
    // The corrector can only be attached to a ratio measurement; the cast yields null for any
    // other kind and for a channel without a measurement.
    auto* measurement = dynamic_cast<RatioMeasurement*>((*m_config.channel)->measurement());
    if (!measurement) {
        emit errorOccurred(CalibrationError(CalibrationCode::InvalidMeasurement));
        return;
    }
    measurement->correctionManager()->appendCorrector(std::move(*corrector), true);
    if (const auto preset = m_calibrationController.portPreset(*m_config.channel))
        changeSystemImpedanceIfNeeded(preset->ports);
    // The channel's data goes last, because both the corrector and the port preset are taken from
    // the controller before it.
    m_calibrationController.cleanupChannelData(*m_config.channel);
    setCalibrationState(CalibrationState::Completed);
}

void AcmCalibrationProcess::changeSystemImpedanceIfNeeded(const std::vector<CalibrationPort>& ports)
{
    // Follows the calibration's port impedances only if automatic selection is on; otherwise the
    // user's own values stay. The impedances are purely real here: 50 becomes 50 + 0i.
    if (!m_impedance || !m_impedance->autoSelectImpedance())
        return;
    for (const CalibrationPort& port : ports)
        m_impedance->setImpedance(port.index, std::complex<double>(port.impedance, 0.0));
}

// Stops a check, a kit load, a run or an orientation detection but keeps the configuration, so
// measure() can be called again without setup(). The raised generations silence the finish
// handlers, which is why the state is set here for each case.
void AcmCalibrationProcess::cancelMeasure()
{
    const CalibrationState remembered = m_state;
    ++m_runGeneration;
    cancelTask(m_runTask);
    QObject::disconnect(m_stimulusConnection);
    if (m_state == CalibrationState::Measuring)
        setCalibrationState(CalibrationState::ReadyToMeasure);
    cancelOrientation();
    if (m_state == CalibrationState::DetectingOrientation)
        setCalibrationState(CalibrationState::ReadyToMeasure);
    m_orientationChannel.reset();
    m_measurePending = false;
    if (channelAlive())
        m_calibrationController.cleanupChannelData(*m_config.channel);
    // Uses the state from before the cancel, as m_state may have changed by now. A load cut short
    // may leave the pool incomplete, so it is emptied; a cancel during Measuring keeps its kits.
    if (remembered == CalibrationState::FetchingKit) {
        resetKitPool();
        setCalibrationState(CalibrationState::ReadyToMeasure);
    }
}

// Unlike cancelMeasure(), this also forgets the configuration, so setup() has to come first before
// anything can be measured again.
void AcmCalibrationProcess::cancelCalibration()
{
    cleanup();
}

void AcmCalibrationProcess::detectOrientation()
{
    if (m_state != CalibrationState::ReadyToMeasure) {
        emit errorOccurred(CalibrationError(CalibrationCode::OperationInProgress));
        return;
    }
    if (!m_config.acmDevice || !m_config.acmDevice->isAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoAcmDevice));
        return;
    }
    if (!channelAlive()) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoChannel));
        return;
    }
    // Detection sweeps a detached channel of its own and leaves the user's channel alone. The
    // orienter receives a plain pointer to it, so the task has to be canceled or finished before
    // this channel is released.
    m_orientationChannel = m_channelController ? m_channelController->createDetachedChannel() : nullptr;
    if (!m_orientationChannel) {
        emit errorOccurred(CalibrationError(CalibrationCode::NoChannel));
        return;
    }
    setCalibrationState(CalibrationState::DetectingOrientation);
    std::vector<int> vnaPorts;
    for (const auto& relation : m_config.portRelations)
        vnaPorts.push_back(relation.vnaPort);
    m_orientationTask = m_autoOrienter.requestOrientationForVnaPorts(
        *m_config.acmDevice, m_orientationChannel.get(), std::move(vnaPorts),
        {AcmAutoOrienter::DefaultServicePointCount, AcmAutoOrienter::DefaultMinReflectionMagnitude,
         AcmAutoOrienter::DefaultShortLoadDeltaThresholdDb});
    m_orientationTask.start();
    const quint64 generation = ++m_orientationGeneration;
    utils::onFinished(m_orientationTask.future(), this, [this, generation](QFuture<OrientationResult> done) {
        if (generation != m_orientationGeneration)
            return; // canceled through the process
        if (done.isCanceled() && !utils::hasException(done)) {
            m_orientationChannel.reset();
            if (m_state == CalibrationState::DetectingOrientation)
                setCalibrationState(CalibrationState::ReadyToMeasure);
            return;
        }
        try {
            done.waitForFinished();
            handleOrientationResult(done.result());
        } catch (...) {
            m_orientationChannel.reset();
            // The handler may have left the detecting state before something threw; the error is
            // reported only while detection is still the current operation.
            if (m_state == CalibrationState::DetectingOrientation) {
                setCalibrationState(CalibrationState::ReadyToMeasure);
                emit errorOccurred(CalibrationError(CalibrationCode::OrientationFailed));
            }
        }
    });
}

void AcmCalibrationProcess::handleOrientationResult(const OrientationResult& result)
{
    m_orientationChannel.reset();
    if (!result) {
        setCalibrationState(CalibrationState::ReadyToMeasure);
        emit errorOccurred(CalibrationError(CalibrationCode::OrientationFailed, result.error()));
        return;
    }
    // The relations are updated before the signal, so listeners receive the detected mapping, and
    // measure() then plans with the same ports. A successful detection thus runs straight into a
    // measurement with no further request.
    applyOrientations(m_config.portRelations, *result);
    emit orientationDetected(m_config.portRelations);
    measure();
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcalibrationprocess.cpp>
