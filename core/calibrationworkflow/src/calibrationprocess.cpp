/*
 * Guides a network analyzer calibration as a list of measurement steps that share one data pool,
 * then solves that pool into a corrector. setup() stores ports and frequencies and builds the
 * steps, start() attaches a measurer, and once the whole list is measured the process turns ready
 * and finish() computes the result. Subclasses choose the steps in generateSteps() and the
 * mathematics in finishImpl(). A change of options, ports or stimulus that affects the steps goes
 * through refillSteps(), which replaces the step objects, so step pointers must not be kept across
 * it. Ending a session by finish() or cancel() clears the pool and detaches the measurer.
 */
#include <dud/core/calibrationworkflow/calibrationprocess.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibration/correctors.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/trlcalibration.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace dud::core {

using calibration::CalibrationErrors;
using calibration::ClassType;
using StepVector = std::vector<std::unique_ptr<ICalibrationStep>>;

CalibrationProcessBase::CalibrationProcessBase()
    : m_preset(std::make_unique<PortPreset>()), m_tracker(&m_steps, false)
{
    // The current step is not stored anywhere: it is the row the tracker has active, so the
    // tracker's change signal is relayed as currentStepChanged.
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this,
            &ICalibrationProcess::currentStepChanged);
}

CalibrationProcessBase::~CalibrationProcessBase()
{
    // Drops the stimulus connection while the members still exist; QObject's own disconnect would
    // come only after they are destroyed.
    setMeasurer(nullptr);
}

// Returns silently when a session is already running or isValid() fails, so a caller has to look
// at the in-progress state to learn whether it started.
void CalibrationProcessBase::start(not_null<CalibrationMeasurer*> measurer)
{
    if (m_inProgress || !isValid())
        return;
    // Readings left in the pool would otherwise be mixed with those of the new session.
    if (!m_dataPool.isEmpty())
        m_dataPool.clear();
    // The process takes the measurer before the steps do, so the power baseline is recorded and
    // stimulus changes are followed by the time a step can measure.
    setMeasurer(measurer.get());
    setInProgress(true);
    for (ICalibrationStep* step : m_steps)
        step->setMeasurer(measurer.get());
}

void CalibrationProcessBase::cancel()
{
    if (!m_inProgress)
        return;
    // Has to come before finalize(), which drops the pointer to the measurer.
    if (m_measurer)
        m_measurer->cancel();
    finalize();
}

// Null is returned in three cases: not ready, which leaves the session running; a failed
// calculation, which sets the last error; and a finishImpl() that succeeds with an empty pointer,
// which sets no error. A null result therefore does not imply an error text.
std::unique_ptr<ICorrector> CalibrationProcessBase::finish()
{
    if (!m_ready)
        return nullptr;
    // Must run before finalize(): the calculation reads the pool, and frequencies() yields null
    // once the measurer is detached.
    auto result = finishImpl();
    std::unique_ptr<ICorrector> corrector;
    if (result) {
        corrector = std::move(*result);
    } else {
        setLastError(result.error());
        qWarning().noquote() << "Failed to finish calibration process: " + errorText();
    }
    // Runs after a failed calculation too, so the readings are gone and a retry needs a new
    // start().
    finalize();
    return corrector;
}

void CalibrationProcessBase::setup(const PortPreset& preset,
                                   const std::shared_ptr<vna::IFrequencyPoints>& frequencies,
                                   const SupportedParameterTable& supportedMeasureParameters)
{
    *m_preset = preset;
    m_supported = supportedMeasureParameters;
    m_dataPool.setFrequencies(frequencies);
    // The provider keeps a pointer to the preset object. That is why setup() assigns into
    // *m_preset and does not replace the unique_ptr, which would leave the provider pointing at a
    // destroyed preset.
    m_dataPool.setImpedanceProvider(std::make_unique<PortPresetImpedanceProvider>(m_preset.get()));
    // Subclasses pick their source or common port here by building trial steps, so the preset, the
    // supported parameters and the pool have to be filled in already.
    setupImpl();
    // Some setupImpl() overrides have rebuilt the steps by now; this call covers those that have
    // not, such as the one for transmission normalization.
    refillSteps();
}

bool CalibrationProcessBase::isValid() const
{
    // The empty list is tested explicitly because all_of() is true for an empty range. A
    // generateSteps() that returns nothing thus makes the process invalid.
    if (m_dataPool.pointCount() == 0 || !m_preset->isValid() || !isValidImpl() || m_steps.isEmpty())
        return false;
    return std::all_of(m_steps.begin(), m_steps.end(), [](const ICalibrationStep* step) { return step->isValid(); });
}

void CalibrationProcessBase::selectStep(ICalibrationStep* step)
{
    m_tracker.activateAt(step ? m_steps.indexOf(step) : -1);
}

ICalibrationStep* CalibrationProcessBase::currentStep() const
{
    // Gives null when no row is active and also when the active row lies past the end, for example
    // row 4 in a list of 3 steps.
    const auto row = m_tracker.activeIndex();
    return row && *row < m_steps.size() ? m_steps.at(*row) : nullptr;
}

void CalibrationProcessBase::showPreferred(bool shown)
{
    if (m_preferredShown == shown)
        return;
    // Kept as a member as well as sent to the present steps, because refillSteps() has to apply it
    // to the steps it creates later.
    m_preferredShown = shown;
    for (ICalibrationStep* step : m_steps)
        step->showOnlyPreferred(shown);
    emit showPreferredChanged();
}

void CalibrationProcessBase::enableAutoSelectNextStep(bool enabled)
{
    if (m_autoSelectNextStep == enabled)
        return;
    // The flag is read when a step reports its measurement, so a change takes effect for existing
    // steps without reconnecting them.
    m_autoSelectNextStep = enabled;
    emit autoSelectNextStepChanged();
}

// The values are the ports' own index numbers in preset order, not positions in the ports vector.
// The two are easily confused, and several methods below convert between them.
QList<int> CalibrationProcessBase::allPortIndices() const
{
    QList<int> indices;
    for (const CalibrationPort& port : m_preset->ports)
        indices.append(port.index);
    return indices;
}

QString CalibrationProcessBase::errorText() const
{
    return m_lastError ? errorAsText(*m_lastError) : QString();
}

QString CalibrationProcessBase::errorAsText(CalibrationErrors error)
{
    // Qt looks up a translation by this context together with the exact source text, so editing
    // either one makes the untranslated text appear until the translation files follow.
    static const char* const context = "dud::core::CalibrationProcessBase";
    // There is no default label, which lets a compiler that checks enum switches report a newly
    // added error. A value without a case reaches the return after the switch.
    switch (error) {
    case CalibrationErrors::UnknownError:
        return QCoreApplication::translate(context, "Unknown error");
    case CalibrationErrors::DivisionByZero:
        return QCoreApplication::translate(context, "Division by zero detected: the standards measured alike. "
                                                    "Connect each standard before measuring it");
    case CalibrationErrors::MissingTerms:
        return QCoreApplication::translate(context, "Required terms are missing for the specified port(s)");
    case CalibrationErrors::OnePortNotMeasured:
        return QCoreApplication::translate(context, "Requested one port not measured");
    case CalibrationErrors::ClassNotMeasured:
        return QCoreApplication::translate(context, "Requested class not measured");
    case CalibrationErrors::StandardDataNotMeasured:
        return QCoreApplication::translate(context, "Requested standard data not measured");
    case CalibrationErrors::ThruNotMeasured:
        return QCoreApplication::translate(context, "Requested thru not measured");
    case CalibrationErrors::ActualOnUnknownThru:
        return QCoreApplication::translate(context, "Requested actual on unknown thru");
    case CalibrationErrors::ThruDataNotMeasured:
        return QCoreApplication::translate(context, "Requested thru data nor measured");
    case CalibrationErrors::InternalMathFault:
        return QCoreApplication::translate(context, "Internal math fault");
    case CalibrationErrors::NotAllThruMeasured:
        return QCoreApplication::translate(context, "Not all thru measured for multiport");
    case CalibrationErrors::CannotRestoreEt:
        return QCoreApplication::translate(context, "Can't restore Et");
    case CalibrationErrors::CannotRestoreEl:
        return QCoreApplication::translate(context, "Can't restore El");
    case CalibrationErrors::AdaptedPortNotInList:
        return QCoreApplication::translate(context, "Adapted Port is not included in list of ports");
    case CalibrationErrors::AdapterNeedsTwoPorts:
        return QCoreApplication::translate(
            context,
            "Removal/insertion of the algorithm adapter requires at least two ports for the ER corrector");
    case CalibrationErrors::NotEnoughReflectStandards:
        return QCoreApplication::translate(context,
                                           "Required more than three reflect standards for this calibration");
    case CalibrationErrors::LineNotMeasured:
        return QCoreApplication::translate(context, "No line standard for some frequency points");
    case CalibrationErrors::LineNotUsable:
        return QCoreApplication::translate(
            context, "The line's phase is too close to the thru's at some frequency points");
    case CalibrationErrors::ReflectsDiffer:
        return QCoreApplication::translate(context, "The reflect standards of the ports differ");
    case CalibrationErrors::ThruSignAmbiguous:
        return QCoreApplication::translate(
            context, "The unknown thru's transmission cannot be told from its negative over this sweep: "
                     "start the sweep at a lower frequency, or set the ports' connector types (coaxial "
                     "or waveguide) where they are not set");
    case CalibrationErrors::ThruTurnsTooFast:
        return QCoreApplication::translate(
            context, "The unknown thru's transmission turns too far between neighbouring points for its "
                     "sign to be told: sweep more points over the same band");
    case CalibrationErrors::ThruMediumMisfit:
        return QCoreApplication::translate(
            context, "The unknown thru's phase does not fit the ports' connector types: check the ports' "
                     "connector types (coaxial or waveguide)");
    case CalibrationErrors::StandardsAlike:
        return QCoreApplication::translate(context,
                                           "The standards measured alike: their readings differ no more "
                                           "than the noise. Connect each standard before measuring it");
    case CalibrationErrors::InvalidConfiguration:
        // Two sentences translated separately and joined by a no-break space, so a line is not
        // wrapped between them.
        return QCoreApplication::translate(context, "Invalid configuration.") + QChar(0x00A0) +
               QCoreApplication::translate(
                   context,
                   "Please make sure the DUT gender is selected correctly and check the cal kit definition");
    }
    return QCoreApplication::translate(context, "Unknown error");
}

void CalibrationProcessBase::refillSteps()
{
    // Must precede generateSteps(): the overrides call checkErrors(), which keeps an error that is
    // already stored and would then hide those of the new steps.
    resetLastError();
    // Cuts the old steps off first, so that nothing they emit while being replaced can move the
    // selection or change the ready state.
    for (ICalibrationStep* step : m_steps)
        disconnect(step, nullptr, this, nullptr);
    StepVector steps = generateSteps();
    m_steps.reset(std::move(steps));
    m_tracker.activateFirst();
    for (ICalibrationStep* step : m_steps) {
        // New steps know nothing of the process state, so the display filter and the measurer are
        // handed over again. This lets a running session go on with the rebuilt list; without a
        // measurer the steps get null.
        step->showOnlyPreferred(m_preferredShown);
        step->setMeasurer(m_measurer.data());
        ICalibrationStep* raw = step;
        // Using this as the context object ties the connection to the process and lets the
        // disconnect() at the top of this method remove it along with the others.
        connect(raw, &ICalibrationStep::isMeasuredChanged, this, [this, raw] {
            // The signal also fires when a step loses its measurement, and the selection should
            // move on only when one was gained.
            if (m_autoSelectNextStep && raw->isMeasured())
                selectNextStep();
            updateReady();
        });
    }
    // Readiness belongs to the list as a whole, so it is computed afresh for the new steps before
    // listeners hear of the changed validity.
    updateReady();
    emit validChanged();
}

// Records the first specific error found among the steps, but only if none is stored yet.
void CalibrationProcessBase::checkErrors(const StepVector& steps)
{
    if (m_lastError)
        return;
    for (const auto& step : steps) {
        const auto error = step->error();
        // UnknownError is passed over and the search goes on. Steps reporting nothing,
        // UnknownError and MissingTerms, in that order, give MissingTerms.
        if (error && *error != CalibrationErrors::UnknownError) {
            setLastError(*error);
            return;
        }
    }
}

void CalibrationProcessBase::resetLastError()
{
    if (!m_lastError)
        return;
    m_lastError.reset();
    emit errorTextChanged(QString());
}

void CalibrationProcessBase::setLastError(const CalibrationErrors& error)
{
    // An empty optional compares unequal to a value, so the first error after a reset is stored
    // and announced, while repeating the same one emits nothing.
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit errorTextChanged(errorAsText(error));
}

// Depends on the attached measurer and gives null without one; the finishing methods turn that
// into UnknownError.
std::unique_ptr<StimulusFrequencyPoints> CalibrationProcessBase::frequencies() const
{
    return m_measurer ? m_measurer->frequencies() : nullptr;
}

// Common ending for the multiport and TRL processes, which differ only in the solver they pass in.
std::expected<std::unique_ptr<ICorrector>, CalibrationErrors>
CalibrationProcessBase::fullNPortCorrector(PortsSolver solve) const
{
    std::vector<int> ports;
    for (const CalibrationPort& port : m_preset->ports)
        ports.push_back(port.index);
    // The same port list goes to the solver and to the corrector, so both agree on which ports are
    // covered and in which order.
    auto terms = solve(ports, m_dataPool);
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<FullNPortCorrector>(std::move(points), std::move(*terms), ports);
}

// Adds Short, Open and Load for one port, in the order in which they are offered to the user. The
// steps take a pointer to a non-const pool while this method is const, hence the cast; they refer
// to the process's own pool, so the process must outlive their use of it.
void CalibrationProcessBase::appendReflectionSteps(StepVector& steps, const CalibrationPort& port) const
{
    for (const ClassType type : {ClassType::Short, ClassType::Open, ClassType::Load}) {
        auto step = std::make_unique<ReflectionCalibrationStep>(
            port, type, const_cast<calibration::CalibrationDataPool*>(&m_dataPool), m_supported);
        withKit(step);
        steps.push_back(std::move(step));
    }
}

void CalibrationProcessBase::setMeasurer(CalibrationMeasurer* measurer)
{
    // Setting the same measurer again leaves the recorded power configuration as it was.
    if (m_measurer == measurer)
        return;
    if (m_measurer)
        disconnect(m_measurer.data(), nullptr, this, nullptr);
    m_measurer = measurer;
    // This is the baseline against which onStimulusChanged() compares later, so it has to be taken
    // at the moment of attaching.
    m_powerConfiguration = measurer ? measurer->powerConfiguration() : std::nullopt;
    if (measurer)
        connect(measurer, &CalibrationMeasurer::stimulusConfigurationChanged, this,
                &CalibrationProcessBase::onStimulusChanged);
}

// Decides whether the readings still match the stimulus. If not, the pool is renewed and the steps
// are rebuilt, while the session itself stays in progress.
void CalibrationProcessBase::onStimulusChanged(IStimulus::ConfigurationChange change)
{
    if (!m_measurer)
        return;
    const std::optional<PowerConfiguration> power = m_measurer->powerConfiguration();
    // The power counts as unchanged only if both configurations are known and equivalent. If
    // either or both are absent it counts as different.
    const bool powerDiffers = !(power && m_powerConfiguration && power->isEquivalent(*m_powerConfiguration));
    // A nonzero change matters here only through the power. With a change of 0 the frequency
    // points still have to be compared.
    if (change != 0 && !powerDiffers)
        return;
    auto points = m_measurer->frequencies();
    // The measurer restoring its channel announces the same stimulus again: nothing changed.
    if (!powerDiffers && hasSamePoints(m_dataPool, points.get()))
        return;
    // Becomes the new baseline, so a repeated announcement of the same known power is not taken
    // for another change.
    m_powerConfiguration = power;
    // With a change of 0 the pool receives the new points, for example after going from 201 to
    // 401. Any other change gets this far only because the power differs, so the frequency list is
    // left alone and just the readings are dropped.
    if (change == 0)
        m_dataPool.setFrequencies(std::shared_ptr<vna::IFrequencyPoints>(std::move(points)));
    else
        m_dataPool.clear();
    refillSteps();
}

void CalibrationProcessBase::updateReady()
{
    // Without the test for an empty list, all_of() would report a process with no steps as ready.
    setReady(!m_steps.isEmpty() && std::all_of(m_steps.begin(), m_steps.end(),
                                               [](const ICalibrationStep* step) { return step->isMeasured(); }));
}

void CalibrationProcessBase::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void CalibrationProcessBase::setInProgress(bool inProgress)
{
    if (m_inProgress == inProgress)
        return;
    m_inProgress = inProgress;
    emit inProgressChanged();
}

// Ends a session but keeps the preset and the step list, so start() can be called again without a
// new setup().
void CalibrationProcessBase::finalize()
{
    m_dataPool.clear();
    // The process detaches before the steps do, so stimulus signals can no longer trigger
    // refillSteps() while the loop below walks the list.
    setMeasurer(nullptr);
    setInProgress(false);
    for (ICalibrationStep* step : m_steps) {
        step->setMeasurer(nullptr);
        step->finalize();
    }
    // Comes last because a step that reports a change of its measured state in the loop runs
    // updateReady(); this fixes the final state whatever the steps emitted.
    setReady(false);
}

// Full one-port

StepVector FullOnePortCalibrationProcess::generateSteps()
{
    StepVector steps;
    for (const CalibrationPort& port : portPreset().ports)
        appendReflectionSteps(steps, port);
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors> FullOnePortCalibrationProcess::finishImpl()
{
    // Only the first port is solved. front() needs a non-empty preset, which finish() ensures
    // indirectly: no ports give no steps, and without steps the process does not become ready.
    const std::vector<int> ports{portPreset().ports.front().index};
    auto terms = calibration::calculateFullNPort(ports, dataPool());
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<FullNPortCorrector>(std::move(points), std::move(*terms), ports);
}

// Open-short normalization

StepVector OpenShortNormalizationCalibrationProcess::generateSteps()
{
    StepVector steps;
    // front() below is undefined on an empty vector. The empty list returned here makes the
    // process invalid instead.
    if (portPreset().ports.empty())
        return steps;
    for (const ClassType type : {ClassType::Short, ClassType::Open}) {
        auto step = std::make_unique<ReflectionCalibrationStep>(portPreset().ports.front(), type, &dataPool(),
                                                                supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    }
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors>
OpenShortNormalizationCalibrationProcess::finishImpl()
{
    const int port = portPreset().ports.front().index;
    // The kind given to the solver must match the one given to the corrector below, as it tells
    // how the terms are to be applied.
    auto terms = calibration::calculateReflectionNormalization(port, dataPool(), calibration::OpenShort);
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<ReflectionNormalizationCorrector>(calibration::OpenShort, std::move(points),
                                                              std::move(*terms), port);
}

// Reflection normalization

ReflectionNormalizationCalibrationProcess::ReflectionNormalizationCalibrationProcess(
    ClassType reflectionClass)
    : m_reflectionClass(static_cast<int>(reflectionClass))
{}

void ReflectionNormalizationCalibrationProcess::setMeasureLoad(bool measure)
{
    if (m_measureLoad == measure)
        return;
    m_measureLoad = measure;
    // Rebuilding comes before the signal, so listeners to measureLoadChanged find the new step
    // list in place.
    refillSteps();
    emit measureLoadChanged();
}

StepVector ReflectionNormalizationCalibrationProcess::generateSteps()
{
    StepVector steps;
    if (portPreset().ports.empty())
        return steps;
    const CalibrationPort& port = portPreset().ports.front();
    const auto reflection = static_cast<ClassType>(m_reflectionClass);
    std::vector<ClassType> classes;
    // Open with the load option gives the steps Open, Load. A class other than these two adds no
    // reflection step, and without the load option the list then stays empty and the process is
    // invalid.
    if (reflection == ClassType::Open || reflection == ClassType::Short)
        classes.push_back(reflection);
    if (m_measureLoad)
        classes.push_back(ClassType::Load);
    for (const ClassType type : classes) {
        auto step = std::make_unique<ReflectionCalibrationStep>(port, type, &dataPool(),
                                                                supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    }
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors>
ReflectionNormalizationCalibrationProcess::finishImpl()
{
    // Only the kind of reflection is passed on to the solver; the load option is not, so the
    // solver has just the pool to tell it about a load.
    const auto type =
        static_cast<ClassType>(m_reflectionClass) == ClassType::Open ? calibration::Open : calibration::Short;
    const int port = portPreset().ports.front().index;
    auto terms = calibration::calculateReflectionNormalization(port, dataPool(), type);
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<ReflectionNormalizationCorrector>(type, std::move(points), std::move(*terms),
                                                              port);
}

// Transmission normalization

void TransmissionNormalizationCalibrationProcess::setupImpl()
{
    // The index is a position in the preset's ports, so 0 is the first port. It is set directly,
    // without refillSteps(), because setup() does that next.
    m_sourcePortIndex = portPreset().ports.empty() ? std::nullopt : std::optional<int>(0);
    emit portsChanged();
}

void TransmissionNormalizationCalibrationProcess::setSourcePortIndex(int index)
{
    // Unlike the enhanced response process, -1 is not accepted here: a source once set cannot be
    // deselected.
    if (m_sourcePortIndex == index || index < 0 || index >= static_cast<int>(portPreset().ports.size()))
        return;
    m_sourcePortIndex = index;
    refillSteps();
    emit sourcePortIndexChanged();
}

// Lists the numbers of the ports that have a reference receiver. An entry's place in this list is
// not a valid argument for setSourcePortIndex(): with ports 1, 2, 3 and no receiver on port 2 the
// result is 1, 3, where port 3 is entry 1 but preset position 2. selectSourcePort() takes the
// number and converts it.
QList<int> TransmissionNormalizationCalibrationProcess::ports() const
{
    QList<int> ports;
    for (const CalibrationPort& port : portPreset().ports) {
        if (port.hasReferenceReceiver)
            ports.append(port.index);
    }
    return ports;
}

int TransmissionNormalizationCalibrationProcess::sourcePort() const
{
    const CalibrationPort* source = sourcePortInfo();
    return source ? source->index : -1;
}

void TransmissionNormalizationCalibrationProcess::selectSourcePort(int port)
{
    const auto& ports = portPreset().ports;
    // Translates a port number into its preset position; a number not in the preset is ignored.
    const auto found = std::find_if(ports.begin(), ports.end(), [port](const CalibrationPort& p) { return p.index == port; });
    if (found != ports.end())
        setSourcePortIndex(static_cast<int>(found - ports.begin()));
}

// The pointer refers into the stored preset, so it must not be kept across setup(), which
// overwrites the ports.
const CalibrationPort* TransmissionNormalizationCalibrationProcess::sourcePortInfo() const
{
    if (!m_sourcePortIndex || *m_sourcePortIndex >= static_cast<int>(portPreset().ports.size()))
        return nullptr;
    return &portPreset().ports[static_cast<std::size_t>(*m_sourcePortIndex)];
}

const CalibrationPort* TransmissionNormalizationCalibrationProcess::receiverPortInfo() const
{
    if (!m_sourcePortIndex || portPreset().ports.empty())
        return nullptr;
    // The receiver follows from the source: the last port if the source is the first, otherwise
    // the first port. With two ports, position 0 pairs with 1 and 1 with 0; with three, a source
    // at position 1 pairs with 0.
    return *m_sourcePortIndex == 0 ? &portPreset().ports.back() : &portPreset().ports.front();
}

StepVector TransmissionNormalizationCalibrationProcess::generateSteps()
{
    StepVector steps;
    const CalibrationPort* source = sourcePortInfo();
    const CalibrationPort* receiver = receiverPortInfo();
    if (portPreset().ports.empty() || !dataPool().hasFrequencies() || !source || !receiver)
        return steps;
    // The receiver comes before the source here, in the solver call and in the corrector. Swapping
    // them in one place would address the opposite transmission direction.
    auto step = std::make_unique<OnePathCalibrationStep>(*receiver, *source, &dataPool(),
                                                         supportedMeasureParameters());
    withKit(step);
    steps.push_back(std::move(step));
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors>
TransmissionNormalizationCalibrationProcess::finishImpl()
{
    const CalibrationPort* source = sourcePortInfo();
    const CalibrationPort* receiver = receiverPortInfo();
    // An empty pointer counts as success for finish(), which then returns null without setting an
    // error.
    if (!source || !receiver)
        return std::unique_ptr<ICorrector>();
    auto terms = calibration::calculateTransmissionNormalization(receiver->index, source->index, dataPool());
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<TransmissionNormalizationCorrector>(std::move(points), std::move(*terms),
                                                                receiver->index, source->index);
}

// Enhanced response

StepVector EnhancedResponseCalibrationProcess::stepsForSource(const CalibrationPort& source)
{
    StepVector steps;
    if (portPreset().ports.empty())
        return steps;
    // Full reflection at the source, then one path to every other port. With ports 1, 2, 3 and
    // source 2 that is Short, Open and Load on port 2, then the paths to 1 and 3: five steps.
    appendReflectionSteps(steps, source);
    for (const CalibrationPort& port : portPreset().ports) {
        if (port.index == source.index)
            continue;
        auto step =
            std::make_unique<OnePathCalibrationStep>(port, source, &dataPool(), supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    }
    return steps;
}

bool EnhancedResponseCalibrationProcess::canBeSourcePort(const CalibrationPort& port)
{
    // Builds trial steps just to ask whether they are valid and discards them, leaving the
    // process's own list untouched.
    const StepVector steps = stepsForSource(port);
    return std::all_of(steps.begin(), steps.end(), [](const auto& step) { return step->isValid(); });
}

void EnhancedResponseCalibrationProcess::setupImpl()
{
    m_availableSourcePorts.clear();
    for (const CalibrationPort& port : portPreset().ports) {
        if (canBeSourcePort(port))
            m_availableSourcePorts.append(port.index);
    }
    // Clearing the old choice first keeps setSourcePortIndex() from taking index 0 for no change
    // when the list of ports behind it is new.
    m_sourcePortIndex.reset();
    setSourcePortIndex(m_availableSourcePorts.isEmpty() ? -1 : 0);
}

void EnhancedResponseCalibrationProcess::setSourcePortIndex(int index)
{
    // With nothing selected, -1 is not caught here, so setupImpl() still gets its rebuild and
    // signal when no port qualifies.
    if (m_sourcePortIndex && *m_sourcePortIndex == index)
        return;
    // The index counts within m_availableSourcePorts, not within the preset, and -1 clears the
    // selection.
    if (index < -1 || index >= m_availableSourcePorts.size())
        return;
    m_sourcePortIndex = index == -1 ? std::nullopt : std::optional<int>(index);
    refillSteps();
    emit sourcePortIndexChanged();
}

std::optional<int> EnhancedResponseCalibrationProcess::sourcePort() const
{
    if (!m_sourcePortIndex || *m_sourcePortIndex >= m_availableSourcePorts.size())
        return std::nullopt;
    // Turns the list position into a port number. With ports 1, 2, 3 of which 2 and 3 qualify,
    // index 0 means port 2, which sourcePortInfo() then looks up in the preset.
    return m_availableSourcePorts.at(*m_sourcePortIndex);
}

const CalibrationPort* EnhancedResponseCalibrationProcess::sourcePortInfo() const
{
    const auto source = sourcePort();
    return source ? portPreset().port(*source) : nullptr;
}

std::vector<int> EnhancedResponseCalibrationProcess::receiverPorts() const
{
    std::vector<int> ports;
    const auto source = sourcePort();
    for (const CalibrationPort& port : portPreset().ports) {
        // An int compared with an empty optional is unequal, so without a source all ports are
        // returned.
        if (port.index != source)
            ports.push_back(port.index);
    }
    return ports;
}

StepVector EnhancedResponseCalibrationProcess::generateSteps()
{
    const CalibrationPort* source = sourcePortInfo();
    if (!source)
        return {};
    StepVector steps = stepsForSource(*source);
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors> EnhancedResponseCalibrationProcess::finishImpl()
{
    const auto source = sourcePort();
    if (!source)
        return std::unique_ptr<ICorrector>();
    const std::vector<int> receivers = receiverPorts();
    auto terms = calibration::calculateEnhancedResponse(*source, receivers, dataPool());
    if (!terms)
        return std::unexpected(terms.error());
    auto points = frequencies();
    if (!points)
        return std::unexpected(CalibrationErrors::UnknownError);
    return std::make_unique<EnhancedResponseCorrector>(std::move(points), std::move(*terms), *source,
                                                       receivers);
}

// Full multiport

calibrationstep::TransmissionStandardTypes
FullMultiPortCalibrationProcess::transmissionTypes(bool touchesCommon) const
{
    using Type = calibrationstep::TransmissionStandardType;
    // An unknown thru needs reflection data at both of its ends. When only the common port has
    // reflection steps, the terms of the other ports have to be derived through their thrus to it,
    // so those thrus must be known ones.
    if (m_reduceReflections && touchesCommon)
        return {Type::FlushThru, Type::DefinedThru};
    return {Type::FlushThru, Type::UnknownThru, Type::DefinedThru};
}

// Builds the list for the current reduction flags; common is a preset position. With four ports,
// no reduction takes 12 reflections and 6 thrus, 18 steps in all. Reducing transmissions gives 12
// + 3 = 15, reducing reflections 3 + 6 = 9, and both 3 + 3 = 6.
StepVector FullMultiPortCalibrationProcess::stepsAroundCommonPort(std::optional<int> common)
{
    StepVector steps;
    const auto& ports = portPreset().ports;
    const int n = static_cast<int>(ports.size());
    const auto at = [&ports](int i) -> const CalibrationPort& { return ports[static_cast<std::size_t>(i)]; };
    const auto thru = [&](int i, int j, bool touchesCommon) {
        auto step = std::make_unique<TransmissionCalibrationStep>(at(i), at(j), ClassType::Thru,
                                                                  transmissionTypes(touchesCommon),
                                                                  &dataPool(), supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    };
    const auto allPairs = [&] {
        // Each unordered pair appears once, with the lower position first: four ports give 01, 02,
        // 03, 12, 13, 23.
        for (int i = 0; i + 1 < n; ++i) {
            for (int j = i + 1; j < n; ++j)
                thru(i, j, common && (i == *common || j == *common));
        }
    };
    // Without a reduction no port plays a special role, so this case has to be handled before the
    // check that requires a common port.
    if (!m_reduceReflections && !m_reduceTransmissions) {
        for (const CalibrationPort& port : ports)
            appendReflectionSteps(steps, port);
        allPairs();
        return steps;
    }
    if (!common || *common < 0 || *common >= n)
        return steps;
    if (m_reduceReflections) {
        appendReflectionSteps(steps, at(*common));
    } else {
        for (const CalibrationPort& port : ports)
            appendReflectionSteps(steps, port);
    }
    if (m_reduceTransmissions) {
        // A star of thrus: the common port is the first port of each pair even when its position
        // is higher, unlike in allPairs().
        for (int i = 0; i < n; ++i) {
            if (i != *common)
                thru(*common, i, true);
        }
    } else {
        allPairs();
    }
    return steps;
}

// Judges the port under the present flags, so the list of available ports has to be recomputed
// whenever a flag changes. With no reduction the answer is false and that list is empty.
bool FullMultiPortCalibrationProcess::canBeCommonPort(const CalibrationPort& port)
{
    if (!m_reduceReflections && !m_reduceTransmissions)
        return false;
    const auto& ports = portPreset().ports;
    const auto found =
        std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.index == port.index; });
    if (found == ports.end())
        return false;
    const StepVector steps = stepsAroundCommonPort(static_cast<int>(found - ports.begin()));
    return std::all_of(steps.begin(), steps.end(), [](const auto& step) { return step->isValid(); });
}

QList<int> FullMultiPortCalibrationProcess::computeAvailableCommonPorts()
{
    QList<int> available;
    for (const CalibrationPort& port : portPreset().ports) {
        if (canBeCommonPort(port))
            available.append(port.index);
    }
    return available;
}

// Goes from list position to port number to preset position. With ports 1, 2, 3, 4 of which 2 and
// 4 qualify, index 1 means port 4, which is preset position 3.
std::optional<int> FullMultiPortCalibrationProcess::commonPresetIndex() const
{
    if (!m_commonPortIndex || m_availableCommonPorts.isEmpty() ||
        *m_commonPortIndex >= m_availableCommonPorts.size())
        return std::nullopt;
    const int number = m_availableCommonPorts.at(*m_commonPortIndex);
    const auto& ports = portPreset().ports;
    const auto found =
        std::find_if(ports.begin(), ports.end(), [number](const auto& p) { return p.index == number; });
    if (found == ports.end())
        return std::nullopt;
    return static_cast<int>(found - ports.begin());
}

void FullMultiPortCalibrationProcess::storeCommonPortIndex(int index)
{
    std::optional<int> value;
    // An index outside the list falls back to the first entry, so 2 becomes 0 when only two ports
    // are left. -1 or an empty list clears the choice. The steps are not rebuilt here; that is up
    // to the caller.
    if (index != -1 && !m_availableCommonPorts.isEmpty())
        value = (index >= 0 && index < m_availableCommonPorts.size()) ? index : 0;
    if (value == m_commonPortIndex)
        return;
    m_commonPortIndex = value;
    emit commonPortIndexChanged();
}

void FullMultiPortCalibrationProcess::setCommonPortIndex(int index)
{
    storeCommonPortIndex(index);
    // Done even if the index is unchanged, since the ports or flags behind it may differ.
    refillSteps();
}

void FullMultiPortCalibrationProcess::updateAvailableCommonPorts()
{
    m_availableCommonPorts = computeAvailableCommonPorts();
    // The choice is carried over by list position, and where there was none the first available
    // port is taken.
    storeCommonPortIndex(m_commonPortIndex.value_or(0));
    emit validChanged();
}

void FullMultiPortCalibrationProcess::setReduceReflections(bool reduce)
{
    if (m_reduceReflections == reduce)
        return;
    m_reduceReflections = reduce;
    // The available ports depend on the flag just set, and the steps on the common port chosen
    // from them, so flag, ports and steps must be updated in this order.
    updateAvailableCommonPorts();
    refillSteps();
    emit reduceReflectionsChanged();
}

void FullMultiPortCalibrationProcess::setReduceTransmissions(bool reduce)
{
    if (m_reduceTransmissions == reduce)
        return;
    m_reduceTransmissions = reduce;
    updateAvailableCommonPorts();
    refillSteps();
    emit reduceTransmissionsChanged();
}

void FullMultiPortCalibrationProcess::setupImpl()
{
    // Tries the shortest procedure first: both reductions, then reflections only, then none. For
    // four ports that means 6, 9 or 18 steps. Reducing only the transmissions is not tried here
    // but can be set afterwards.
    m_reduceReflections = true;
    m_reduceTransmissions = true;
    m_availableCommonPorts = computeAvailableCommonPorts();
    if (m_availableCommonPorts.isEmpty()) {
        m_reduceTransmissions = false;
        m_availableCommonPorts = computeAvailableCommonPorts();
    }
    if (m_availableCommonPorts.isEmpty()) {
        m_reduceReflections = false;
        m_availableCommonPorts.clear();
    }
    setCommonPortIndex(m_availableCommonPorts.isEmpty() ? -1 : 0);
}

StepVector FullMultiPortCalibrationProcess::generateSteps()
{
    StepVector steps = stepsAroundCommonPort(commonPresetIndex());
    checkErrors(steps);
    return steps;
}

bool FullMultiPortCalibrationProcess::isValidImpl() const
{
    // An empty list of common ports is normal without reductions; with one, it means that no port
    // can serve as the common one.
    return (!m_reduceReflections && !m_reduceTransmissions) || !m_availableCommonPorts.isEmpty();
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors> FullMultiPortCalibrationProcess::finishImpl()
{
    return fullNPortCorrector(&calibration::calculateFullMultiport);
}

// Thru-reflect-line

StepVector TrlCalibrationProcess::generateSteps()
{
    using Type = calibrationstep::TransmissionStandardType;
    StepVector steps;
    const auto& ports = portPreset().ports;
    // A thru and a line each join two ports, so fewer than two leave the list empty and the
    // process invalid.
    if (ports.size() < 2)
        return steps;
    const auto transmission = [&](const CalibrationPort& other, ClassType type) {
        const calibrationstep::TransmissionStandardTypes thrus{Type::FlushThru, Type::TrlThru};
        auto step = std::make_unique<TransmissionCalibrationStep>(ports.front(), other, type, thrus, &dataPool(),
                                                                  supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    };
    // The first port is paired with each of the others, and the lines further down use the same
    // pairs. Three ports give 2 thrus, 3 reflects and 2 lines, seven steps in all.
    for (std::size_t k = 1; k < ports.size(); ++k)
        transmission(ports[k], ClassType::Thru);
    // TRL does not need the reflect's exact value, but it does assume the same reflect on the
    // ports it relates, hence a step for every port.
    for (const CalibrationPort& port : ports) {
        auto step = std::make_unique<ReflectionCalibrationStep>(port, ClassType::Reflect, &dataPool(),
                                                                supportedMeasureParameters());
        withKit(step);
        steps.push_back(std::move(step));
    }
    for (std::size_t k = 1; k < ports.size(); ++k)
        transmission(ports[k], ClassType::Line);
    checkErrors(steps);
    return steps;
}

std::expected<std::unique_ptr<ICorrector>, CalibrationErrors> TrlCalibrationProcess::finishImpl()
{
    return fullNPortCorrector(&calibration::calculateMultiportTRL);
}

// Keys are zero-based pairs of test and active port. Pairs without supported types are left out,
// so a missing key means that nothing can be measured for that pair.
SupportedParameterTable supportedParameterTable(const Measurement& measurement)
{
    SupportedParameterTable table;
    const SupportedMeasureParameters& supported = measurement.supportedMeasureParams();
    for (int test = 0; test < supported.portCount(); ++test) {
        for (int active = 0; active < supported.portCount(); ++active) {
            const QList<dud::id> types = supported.types({test, active});
            if (!types.isEmpty())
                table.insert({test, active}, types);
        }
    }
    return table;
}

// The returned process belongs to the caller and has no steps yet, so it is invalid until setup()
// has been called.
std::unique_ptr<CalibrationProcessBase> makeCalibrationProcess(CalibrationType type)
{
    switch (type) {
    case CalibrationType::FullOnePort:
        return std::make_unique<FullOnePortCalibrationProcess>();
    case CalibrationType::FullNPort:
        return std::make_unique<FullMultiPortCalibrationProcess>();
    case CalibrationType::ResponseShort:
        return std::make_unique<ReflectionNormalizationCalibrationProcess>(ClassType::Short);
    case CalibrationType::ResponseOpen:
        return std::make_unique<ReflectionNormalizationCalibrationProcess>(ClassType::Open);
    case CalibrationType::ResponseThru:
        return std::make_unique<TransmissionNormalizationCalibrationProcess>();
    case CalibrationType::OnePathNPort:
        return std::make_unique<EnhancedResponseCalibrationProcess>();
    case CalibrationType::ResponseOpenShort:
        return std::make_unique<OpenShortNormalizationCalibrationProcess>();
    case CalibrationType::TRL:
        return std::make_unique<TrlCalibrationProcess>();
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer;
    // callers thus get a usable object and not null.
    return std::make_unique<FullOnePortCalibrationProcess>();
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationprocess.cpp>
