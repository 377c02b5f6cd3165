/*
 * Drives the chain of stages that turns a trace's source values into its displayed output, and
 * passes settings on to those stages. A setter asks a stage for the change and, when that is done,
 * restarts the calculation from there or from an earlier stage. Each restart takes a number from
 * m_requestedGeneration, and the last stage notes it in m_computedGeneration when the restart's
 * event reaches it. Results with an outdated number are dropped on the trace's thread. The stages
 * may run on a calculation thread, and are brought back before the chain is taken apart or the
 * trace is destroyed.
 */
#include <dud/core/traces/tracebase.h>

#include <dud/core/traces/continuation.h>

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <array>

namespace dud::core {

namespace {

// The number of a restart, in the order the restarts were asked: results the last stage hands
// on after it carry it.
class RestartNumber
{
public:
    explicit RestartNumber(quint64 generation) : m_generation(generation) {}
    virtual ~RestartNumber() = default;
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation;
};

// A restart's configuration event.
class RestartEvent : public TraceConfigurationChangedEvent, public RestartNumber
{
public:
    using RestartNumber::RestartNumber;
};

// A restart with nothing to compute again: only its number travels.
class RestartMarkEvent : public pipe::Event, public RestartNumber
{
public:
    using RestartNumber::RestartNumber;
};

// Finishes (canceled as `future` is) once `future` has finished and what the stages (on
// `stageThread`) handed to the thread of `receiver` until then has arrived there: never at once on
// that thread, so that the results posted before come first. Stages on the receiver's thread hand
// their results on at once: `future` itself.
QFuture<void> afterDelivered(const QFuture<void>& future, QObject* receiver, const QThread* stageThread)
{
    // Nothing is queued in this case, so there is nothing to wait for.
    if (stageThread == receiver->thread())
        return future;
    // Shared, because the promise is finished by the relay long after this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Watched from the receiver's thread: the notice that `future` finished is posted there by the
    // stage thread after the results it posted before.
    details::relayOn(future, receiver, promise);
    return result;
}

} // namespace

// The gating stage is built from the values of the time domain stage, so that both begin with the
// same unit, reflection type and DC settings. This needs m_timeDomain to be declared before
// m_gating in the class, since members are initialized in the order of their declaration and not
// in the order of this list.
TraceBase::TraceBase(std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
                     std::unique_ptr<MeasurementFormatBase> measurementFormat,
                     utils::Association<const CableCorrectionSettings> cableCorrectionSettings)
    : m_dataCollector(std::move(dataCollector)), m_phaseOffset(std::make_shared<TraceDataPhaseOffsetStage>()),
      m_electricalDelay(std::make_shared<TraceDataElectricalDelayStage>()),
      m_timeDomain(std::make_shared<TraceDataTimeDomainTransformationStage>()),
      m_gating(std::make_shared<TraceDataGatingStage>(
          m_timeDomain->unit(), m_timeDomain->reflectionType(), m_timeDomain->cableCorrectionEnabled(),
          m_timeDomain->cableVelocityFactor(), m_timeDomain->DCEnabled(), m_timeDomain->DCManualValue())),
      m_format(std::make_shared<TraceDataFormatStage>(std::move(measurementFormat))),
      m_smoothing(std::make_shared<TraceDataSmoothingStage>()),
      m_dataStageOutput(std::make_unique<TraceDataOutput>()), m_output(std::make_unique<TraceDataOutput>()),
      m_cableCorrectionSettings(std::move(cableCorrectionSettings))
{
    // Makes the stages known by their id. The order of these calls has no effect on the
    // calculation, which follows setupStagesData() and supportedStages().
    enterStage(constants::dataCollector(), m_dataCollector);
    enterStage(constants::gating(), m_gating);
    enterStage(constants::phaseOffset(), m_phaseOffset);
    enterStage(constants::electricalDelay(), m_electricalDelay);
    enterStage(constants::format(), m_format);
    enterStage(constants::smoothing(), m_smoothing);
    enterStage(constants::timeDomain(), m_timeDomain);

    // With the trace as receiver this runs on the trace's thread, where the output lives, even
    // when the collector works on another one.
    connect(m_dataCollector.get(), &pipe::Element::eventHandled, this,
            [this](const std::shared_ptr<pipe::Event>& event) {
                if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get()))
                    m_dataStageOutput->setAbscissa(changed->abscissa());
            });
    // Raw pointers are enough here, as the trace owns both the collector and the output.
    TraceDataOutput* dataOutput = m_dataStageOutput.get();
    TraceStage* collector = m_dataCollector.get();
    // The direct connection runs feedOutput() on the thread of the collector, at the moment its
    // data is ready. The restart number is not checked: a new setting of a later stage does not
    // make the collector's own values outdated.
    connect(
        collector, &TraceStage::dataReady, collector,
        [this, collector, dataOutput](utils::Segment segment) { feedOutput(collector, dataOutput, segment, false); },
        Qt::DirectConnection);

    wireStageSignals();

    // The channel's cable correction reaches the time domain and the gating; a change of it is
    // processed again from the gating stage, which comes first and keeps its own input.
    if (const CableCorrectionSettings* cable = m_cableCorrectionSettings.get()) {
        TraceDataTimeDomainTransformationStage* timeDomain = m_timeDomain.get();
        TraceDataGatingStage* gating = m_gating.get();
        connect(cable, &CableCorrectionSettings::isEnabledChanged, this, [this, cable, timeDomain, gating] {
            // The gating request reads the cable again when its turn comes, so it takes the value
            // of that moment and not the one at the time of the signal.
            requestMirrored(
                timeDomain->requestSetCableCorrectionEnabled(cable->isEnabled()),
                [gating, cable] { return gating->requestSetCableCorrectionEnabled(cable->isEnabled()); });
        });
        connect(cable, &CableCorrectionSettings::velocityFactorChanged, this,
                [this, cable, timeDomain, gating] {
                    requestMirrored(timeDomain->requestSetCableVelocityFactor(cable->velocityFactor()),
                                    [gating, cable] {
                                        return gating->requestSetCableVelocityFactor(cable->velocityFactor());
                                    });
                });
        // Loss and frequency are passed to the time domain stage alone, so one request is enough
        // and the restart is asked from that stage.
        connect(cable, &CableCorrectionSettings::lossChanged, this, [this, cable, timeDomain] {
            requestThenRestartFrom(timeDomain->requestSetCableLoss(cable->loss()), timeDomain);
        });
        connect(cable, &CableCorrectionSettings::frequencyChanged, this, [this, cable, timeDomain] {
            requestThenRestartFrom(timeDomain->requestSetCableFrequency(cable->frequency()), timeDomain);
        });
        // A hook for derived classes, called beside the stage requests and not after them. In this
        // class it does nothing.
        const auto reconfigure = [this] { onDataConfigurationChanged(); };
        connect(cable, &CableCorrectionSettings::isEnabledChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::velocityFactorChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::lossChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::frequencyChanged, this, reconfigure);

        // The connections above report later changes only, so the present values are set once by
        // hand. No restart is asked, since the chain is not built yet.
        m_timeDomain->requestSetCableCorrectionEnabled(cable->isEnabled());
        m_timeDomain->requestSetCableFrequency(cable->frequency());
        m_timeDomain->requestSetCableLoss(cable->loss());
        m_timeDomain->requestSetCableVelocityFactor(cable->velocityFactor());
        m_gating->requestSetCableCorrectionEnabled(cable->isEnabled());
        m_gating->requestSetCableVelocityFactor(cable->velocityFactor());
    }
}

// Connects signals of the stages straight to signals of the trace. The trace is the receiver, so
// its signals are emitted on its own thread even when a stage changes on the calculation thread.
void TraceBase::wireStageSignals()
{
    connect(m_phaseOffset.get(), &TraceDataPhaseOffsetStage::phaseOffsetChanged, this,
            &ITrace::phaseOffsetChanged);

    using Delay = TraceDataElectricalDelayStage;
    Delay* delay = m_electricalDelay.get();
    connect(delay, &Delay::electricalDelayChanged, this, &ITrace::electricalDelayChanged);
    connect(delay, &Delay::electricalDelayDistanceChanged, this, &ITrace::electricalDelayDistanceChanged);
    connect(delay, &Delay::electricalDelayMediaChanged, this, &ITrace::electricalDelayMediaChanged);
    connect(delay, &Delay::electricalDelayVelocityFactorChanged, this,
            &ITrace::electricalDelayVelocityFactorChanged);
    connect(delay, &Delay::electricalDelayWGCutoffChanged, this, &ITrace::electricalDelayWGCutoffChanged);

    using TimeDomain = TraceDataTimeDomainTransformationStage;
    TimeDomain* timeDomain = m_timeDomain.get();
    connect(timeDomain, &TimeDomain::timeDomainModeEnabledChanged, this,
            &ITrace::timeDomainModeEnabledChanged);
    connect(timeDomain, &TimeDomain::isStageAvailableChanged, this, &ITrace::isTimeDomainAvailableChanged);
    connect(timeDomain, &TimeDomain::unitChanged, this, &ITrace::timeDomainUnitChanged);
    connect(timeDomain, &TimeDomain::reflectionTypeChanged, this, &ITrace::reflectionTypeChanged);
    connect(timeDomain, &TimeDomain::typeChanged, this, &ITrace::timeDomainWindowTypeChanged);
    connect(timeDomain, &TimeDomain::shapeChanged, this, &ITrace::timeDomainWindowShapeChanged);
    connect(timeDomain, &TimeDomain::startChanged, this, &ITrace::timeDomainStartChanged);
    connect(timeDomain, &TimeDomain::stopChanged, this, &ITrace::timeDomainStopChanged);
    connect(timeDomain, &TimeDomain::centerChanged, this, &ITrace::timeDomainCenterChanged);
    connect(timeDomain, &TimeDomain::spanChanged, this, &ITrace::timeDomainSpanChanged);
    connect(timeDomain, &TimeDomain::impulseWidthChanged, this, &ITrace::timeDomainImpulseWidthChanged);
    connect(timeDomain, &TimeDomain::kaiserBetaChanged, this, &ITrace::timeDomainKaiserBetaChanged);
    connect(timeDomain, &TimeDomain::DCManualValueChanged, this, &ITrace::DCManualValueChanged);
    connect(timeDomain, &TimeDomain::DCEnabledChanged, this, &ITrace::DCEnabledChanged);

    using Gating = TraceDataGatingStage;
    Gating* gating = m_gating.get();
    // Unit, reflection type and DC settings exist in the time domain stage too, and both stages
    // report to the same trace signals. One mirrored change can therefore be signaled twice, so
    // receivers must cope with a repeat.
    connect(gating, &Gating::unitChanged, this, &ITrace::timeDomainUnitChanged);
    connect(gating, &Gating::reflectionTypeChanged, this, &ITrace::reflectionTypeChanged);
    connect(gating, &Gating::isDutLowpassChanged, this, &ITrace::isDutLowpassChanged);
    connect(gating, &Gating::DCEnabledChanged, this, &ITrace::DCEnabledChanged);
    connect(gating, &Gating::DCManualValueChanged, this, &ITrace::DCManualValueChanged);
    connect(gating, &Gating::gatingModeEnabledChanged, this, &ITrace::gatingModeEnabledChanged);
    connect(gating, &Gating::isStageAvailableChanged, this, &ITrace::isGatingAvailableChanged);
    connect(gating, &Gating::startChanged, this, &ITrace::gatingStartChanged);
    connect(gating, &Gating::stopChanged, this, &ITrace::gatingStopChanged);
    connect(gating, &Gating::centerChanged, this, &ITrace::gatingCenterChanged);
    connect(gating, &Gating::spanChanged, this, &ITrace::gatingSpanChanged);
    connect(gating, &Gating::typeChanged, this, &ITrace::gatingTypeChanged);
    connect(gating, &Gating::shapeChanged, this, &ITrace::gatingShapeChanged);

    connect(m_format.get(), &TraceDataFormatStage::formatChanged, this, &ITrace::formatChanged);
    connect(m_smoothing.get(), &TraceDataSmoothingStage::smoothingModeEnabledChanged, this,
            &ITrace::smoothingModeEnabledChanged);
    connect(m_smoothing.get(), &TraceDataSmoothingStage::smoothingApertureChanged, this,
            &ITrace::smoothingApertureChanged);
}

TraceBase::~TraceBase()
{
    // No stage may be computing while the trace goes.
    bringStagesHome();
    // Left over only when deinitializePipeline() was not called before, as that empties the list.
    for (const auto& connection : std::as_const(m_pipelineConnections))
        disconnect(connection);
}

void TraceBase::bringStagesHome()
{
    m_pipeline.setElementsThread(thread());
}

// Brings the stages of several traces back together, with one call for each home thread instead of
// one for each trace. Five traces on one thread give a single entry in the list and a single call.
// Null entries and traces of another base are skipped.
void TraceBase::bringStagesHome(const std::vector<ITrace*>& traces)
{
    // By home thread: in practice all traces share one.
    std::vector<std::pair<QThread*, std::vector<pipe::Pipeline*>>> homes;
    for (ITrace* trace : traces) {
        auto* base = dynamic_cast<TraceBase*>(trace);
        if (!base)
            continue;
        QThread* home = base->thread();
        // A plain search is enough, since the list has one entry for each different thread.
        auto it = std::find_if(homes.begin(), homes.end(), [home](const auto& h) { return h.first == home; });
        if (it == homes.end())
            it = homes.insert(homes.end(), {home, {}});
        it->second.push_back(&base->m_pipeline);
    }
    for (const auto& [home, pipelines] : homes)
        pipe::Pipeline::setElementsThread(pipelines, home);
}

// A second stage with the same id takes the place of the first, so each id has a single entry and
// stage() has one answer.
void TraceBase::enterStage(const dud::id& stageId, std::shared_ptr<TraceStage> stage)
{
    const auto entered = std::find_if(m_stages.begin(), m_stages.end(),
                                      [&](const auto& entry) { return entry.first == stageId; });
    if (entered != m_stages.end())
        entered->second = std::move(stage);
    else
        m_stages.emplace_back(stageId, std::move(stage));
}

// Gives null for an id that was not entered. Callers use this to pass over stages that a trace
// does not have.
TraceStage* TraceBase::stage(const dud::id& stageId) const
{
    const auto it = std::find_if(m_stages.cbegin(), m_stages.cend(),
                                 [&](const auto& entry) { return entry.first == stageId; });
    return it == m_stages.cend() ? nullptr : it->second.get();
}

const QList<dud::id>& TraceBase::supportedStages() const
{
    // The order is part of the contract: neighbours in this list are linked as source and input,
    // so it must match the chain in setupStagesData(). A derived class that adds a stage has to
    // change both.
    static const QList<dud::id> stages{constants::dataCollector(),   constants::phaseOffset(),
                                       constants::electricalDelay(), constants::gating(),
                                       constants::timeDomain(),      constants::format(),
                                       constants::smoothing()};
    return stages;
}

void TraceBase::initializePipeline()
{
    setupStagesData();
    // Makes the numbers equal, so that results from before the next restart are shown. It is set
    // before the stages move, because from then on the calculation thread writes it.
    m_computedGeneration = m_requestedGeneration;
    auto* last = dynamic_cast<TraceStage*>(m_pipeline.last().get());
    if (last) {
        TraceDataOutput* output = m_output.get();
        // Direct, so the values are taken on the thread of the last stage before it goes on. The
        // connection is remembered, because a chain built again would otherwise feed the output
        // twice.
        m_pipelineConnections.append(connect(
            last, &TraceStage::dataReady, last,
            [this, last, output](utils::Segment segment) { feedOutput(last, output, segment, true); },
            Qt::DirectConnection));
        // On the stages' thread, in the order of the results that follow.
        m_pipelineConnections.append(connect(
            last, &pipe::Element::eventHandled, last,
            [this](const std::shared_ptr<pipe::Event>& event) {
                // A cast across to the second base class, so one test finds both kinds of restart
                // event. Any other event leaves the number as it is.
                if (const auto* restart = dynamic_cast<const RestartNumber*>(event.get()))
                    m_computedGeneration = restart->generation();
            },
            Qt::DirectConnection));
        // Unlike the two connections above, this one runs on the trace's thread, as it changes the
        // output and emits a signal of the trace.
        m_pipelineConnections.append(
            connect(last, &pipe::Element::eventHandled, this, &TraceBase::onLastStageEvent));
    }
    // Moved only after the wiring is complete. Without a calculation thread the stages stay where
    // the trace lives.
    if (m_calculationThread)
        m_pipeline.setElementsThread(m_calculationThread);
    // The pipeline is asked to run before the setup sends its first event, the same order as in
    // onEndUpdateAbscissa().
    m_pipeline.requestSetState(pipe::State::Running);
    trackAbscissaWork(setupPipeline());
}

void TraceBase::deinitializePipeline()
{
    // Comes first, so that no stage works on another thread while the connections are cut and the
    // chain is emptied.
    bringStagesHome();
    for (const auto& connection : std::as_const(m_pipelineConnections))
        disconnect(connection);
    // Emptied so that a later initializePipeline() starts with a fresh list and the destructor
    // finds nothing to cut.
    m_pipelineConnections.clear();
    m_pipeline.clear();
}

void TraceBase::setupStagesData()
{
    // Sets the order of the stages in the pipeline. setupStagesInputData() below then links the
    // data along the same order.
    chainStages(m_pipeline, {m_dataCollector, m_phaseOffset, m_electricalDelay, m_gating, m_timeDomain,
                             m_format, m_smoothing});
    setupDataStage();
    setupStagesInputData();
}

void TraceBase::setupStagesInputData()
{
    const QList<dud::id>& stages = supportedStages();
    // Walks over pairs of neighbours: the seven stages of this class give six pairs, from
    // collector and phase offset to format and smoothing. A list with fewer than two stages gives
    // none.
    for (qsizetype i = 0; i + 1 < stages.size(); ++i) {
        TraceStage* previous = stage(stages[i]);
        TraceStage* next = stage(stages[i + 1]);
        // A missing stage is not bridged: the one after it gets no input from the one before it.
        if (!previous || !next)
            continue;
        // The two kinds of stage take their input through different base classes. A stage of
        // neither kind gets no input here.
        if (auto* modifier = dynamic_cast<DirectDataModifierStage*>(next))
            modifier->setInputData(previous->stageData());
        else if (auto* immutable = dynamic_cast<ImmutableInputStage*>(next))
            immutable->setInputData(previous->stageData());
    }
}

void TraceBase::setCalculationThread(QThread* thread)
{
    // Remembered for a chain that is built later, and applied at once to one that exists. Null
    // brings the stages back to the trace's own thread.
    m_calculationThread = thread;
    m_pipeline.setElementsThread(thread ? thread : this->thread());
}

// Gives a future that covers the work still running. When just one of the two is unfinished it is
// returned as it is, and they are combined only when both are. When both have finished, the
// returned one is finished too.
QFuture<void> TraceBase::pendingWork() const
{
    if (m_abscissaWork.isFinished())
        return m_pendingWork;
    if (m_pendingWork.isFinished())
        return m_abscissaWork;
    return utils::whenAllFinished(std::array{m_abscissaWork, m_pendingWork});
}

// Replaces the data of the collector. The values must match the abscissa in number; otherwise, or
// without an abscissa, nothing changes and the result is false.
bool TraceBase::setInputData(QList<std::complex<double>> values)
{
    const auto abscissa = dataAbscissa();
    if (!abscissa || values.size() != abscissa->size())
        return false;
    // Waits for the delivery as well, so that whoever waits for pendingWork() finds the values in
    // the output and not still on their way.
    m_pendingWork = afterDelivered(m_dataCollector->requestSetData(std::move(values)), m_output.get(),
                                   m_dataCollector->thread());
    return true;
}

bool TraceBase::setOutputData(QList<std::complex<double>> values)
{
    const auto abscissa = dataAbscissa();
    if (!abscissa || values.size() != abscissa->size())
        return false;
    // Goes past all stages straight into the displayed output, so the next accepted result of the
    // last stage writes over it.
    m_output->setData(0, values);
    return true;
}

void TraceBase::setTraceConfigurationDisplayingName(const QString& name)
{
    if (name == m_configurationDisplayingName)
        return;
    m_configurationDisplayingName = name;
    emit traceConfigurationDisplayingNameChanged();
}

trace::DataFormat TraceBase::format() const
{
    return m_format->format();
}

QFuture<void> TraceBase::requestSetFormat(trace::DataFormat format)
{
    // The pattern of the setters below: the stage is asked first, then the restart number is
    // raised, and the restart follows once the stage has made the change. The returned future
    // covers the restart too, not just the setting.
    return requestThenRestartFrom(m_format->requestSetFormat(format), m_format.get());
}

// Stage settings --------------------------------------------------------------------------------

template <class Second> QFuture<void> TraceBase::requestMirrored(QFuture<void> first, Second second)
{
    // For settings kept in two stages. The second request is made after the first has finished,
    // and a single restart follows both. It starts from the gating stage because that one comes
    // before the time domain, so both are computed again.
    const QFuture<void> mirrored = details::then(first, this, std::move(second));
    return requestThenRestartFrom(mirrored, m_gating.get());
}

bool TraceBase::smoothingModeEnabled() const
{
    return m_smoothing->smoothingModeEnabled();
}

QFuture<void> TraceBase::requestSetSmoothingModeEnabled(bool enabled)
{
    return requestThenRestartFrom(m_smoothing->requestSetSmoothingModeEnabled(enabled), m_smoothing.get());
}

double TraceBase::smoothingAperture() const
{
    return m_smoothing->smoothingAperture();
}

QFuture<void> TraceBase::requestSetSmoothingAperture(double aperture)
{
    return requestThenRestartFrom(m_smoothing->requestSetSmoothingAperture(aperture), m_smoothing.get());
}

double TraceBase::electricalDelay() const
{
    return m_electricalDelay->electricalDelay();
}

QFuture<void> TraceBase::requestSetElectricalDelay(double delay)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelay(delay),
                                  m_electricalDelay.get());
}

double TraceBase::electricalDelayDistance() const
{
    return m_electricalDelay->electricalDelayDistance();
}

QFuture<void> TraceBase::requestSetElectricalDelayDistance(double distance)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelayDistance(distance),
                                  m_electricalDelay.get());
}

trace::ElectricalDelayMedia TraceBase::electricalDelayMedia() const
{
    return m_electricalDelay->electricalDelayMedia();
}

QFuture<void> TraceBase::requestSetElectricalDelayMedia(trace::ElectricalDelayMedia media)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelayMedia(media),
                                  m_electricalDelay.get());
}

double TraceBase::electricalDelayVelocityFactor() const
{
    return m_electricalDelay->electricalDelayVelocityFactor();
}

QFuture<void> TraceBase::requestSetElectricalDelayVelocityFactor(double factor)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelayVelocityFactor(factor),
                                  m_electricalDelay.get());
}

double TraceBase::electricalDelayWGCutoff() const
{
    return m_electricalDelay->electricalDelayWGCutoff();
}

QFuture<void> TraceBase::requestSetElectricalDelayWGCutoff(double cutoff)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelayWGCutoff(cutoff),
                                  m_electricalDelay.get());
}

double TraceBase::phaseOffset() const
{
    return m_phaseOffset->phaseOffset();
}

QFuture<void> TraceBase::requestSetPhaseOffset(double degrees)
{
    return requestThenRestartFrom(m_phaseOffset->requestSetPhaseOffset(degrees), m_phaseOffset.get());
}

bool TraceBase::timeDomainModeEnabled() const
{
    return m_timeDomain->timeDomainModeEnabled();
}

bool TraceBase::isTimeDomainAvailable() const
{
    return m_timeDomain->isStageAvailable();
}

QFuture<void> TraceBase::requestSetTimeDomainModeEnabled(bool enabled)
{
    return requestThenRestartFrom(m_timeDomain->requestSetTimeDomainModeEnabled(enabled), m_timeDomain.get());
}

vna::ValueDimension TraceBase::timeDomainUnit() const
{
    // Read from the time domain stage, whose copy is changed first. The copy in the gating stage
    // follows a step later, so the two can differ for a moment.
    return m_timeDomain->unit();
}

QFuture<void> TraceBase::requestSetTimeDomainUnit(vna::ValueDimension unit)
{
    auto* gating = m_gating.get();
    return requestMirrored(m_timeDomain->requestSetUnit(unit),
                           [gating, unit] { return gating->requestSetUnit(unit); });
}

vna::ReflectionType TraceBase::reflectionType() const
{
    return m_timeDomain->reflectionType();
}

QFuture<void> TraceBase::requestSetReflectionType(vna::ReflectionType type)
{
    auto* gating = m_gating.get();
    return requestMirrored(m_timeDomain->requestSetReflectionType(type),
                           [gating, type] { return gating->requestSetReflectionType(type); });
}

trace::TimeDomainWindowType TraceBase::timeDomainWindowType() const
{
    return m_timeDomain->type();
}

QFuture<void> TraceBase::requestSetTimeDomainWindowType(trace::TimeDomainWindowType type)
{
    auto* gating = m_gating.get();
    // The gating stage knows only lowpass or not: Bandpass gives false, and every other window
    // type gives true.
    const bool lowpass = type != trace::TimeDomainWindowType::Bandpass;
    return requestMirrored(m_timeDomain->requestSetType(type),
                           [gating, lowpass] { return gating->requestSetIsDutLowpass(lowpass); });
}

trace::TimeDomainWindowShape TraceBase::timeDomainWindowShape() const
{
    return m_timeDomain->shape();
}

QFuture<void> TraceBase::requestSetTimeDomainWindowShape(trace::TimeDomainWindowShape shape)
{
    return requestThenRestartFrom(m_timeDomain->requestSetShape(shape), m_timeDomain.get());
}

double TraceBase::timeDomainStart() const
{
    return m_timeDomain->start();
}

QFuture<void> TraceBase::requestSetTimeDomainStart(double start)
{
    return requestThenRestartFrom(m_timeDomain->requestSetStart(start), m_timeDomain.get());
}

double TraceBase::timeDomainStop() const
{
    return m_timeDomain->stop();
}

QFuture<void> TraceBase::requestSetTimeDomainStop(double stop)
{
    return requestThenRestartFrom(m_timeDomain->requestSetStop(stop), m_timeDomain.get());
}

double TraceBase::timeDomainCenter() const
{
    return m_timeDomain->center();
}

QFuture<void> TraceBase::requestSetTimeDomainCenter(double center)
{
    return requestThenRestartFrom(m_timeDomain->requestSetCenter(center), m_timeDomain.get());
}

double TraceBase::timeDomainSpan() const
{
    return m_timeDomain->span();
}

QFuture<void> TraceBase::requestSetTimeDomainSpan(double span)
{
    return requestThenRestartFrom(m_timeDomain->requestSetSpan(span), m_timeDomain.get());
}

double TraceBase::timeDomainImpulseWidth() const
{
    return m_timeDomain->impulseWidth();
}

QFuture<void> TraceBase::requestSetTimeDomainImpulseWidth(double width)
{
    return requestThenRestartFrom(m_timeDomain->requestSetImpulseWidth(width), m_timeDomain.get());
}

double TraceBase::timeDomainKaiserBeta() const
{
    return m_timeDomain->kaiserBeta();
}

QFuture<void> TraceBase::requestSetTimeDomainKaiserBeta(double beta)
{
    return requestThenRestartFrom(m_timeDomain->requestSetKaiserBeta(beta), m_timeDomain.get());
}

bool TraceBase::isDutLowpass() const
{
    // Read from the gating stage, since its setter below changes that stage first.
    return m_gating->isDutLowpass();
}

QFuture<void> TraceBase::requestSetIsDutLowpass(bool lowpass)
{
    auto* timeDomain = m_timeDomain.get();
    // The way back from the flag to a window type: true gives LowpassStep whatever type was set
    // before, and false gives Bandpass.
    const auto type =
        lowpass ? trace::TimeDomainWindowType::LowpassStep : trace::TimeDomainWindowType::Bandpass;
    // The gating request comes first here; the restart is still from the gating stage.
    const QFuture<void> mirrored =
        details::then(m_gating->requestSetIsDutLowpass(lowpass), this,
                      [timeDomain, type] { return timeDomain->requestSetType(type); });
    return requestThenRestartFrom(mirrored, m_gating.get());
}

bool TraceBase::DCEnabled() const
{
    // As with the unit, the time domain stage is the one that is read, while the gating stage
    // holds a copy that follows.
    return m_timeDomain->DCEnabled();
}

QFuture<void> TraceBase::requestSetDCEnabled(bool enabled)
{
    auto* gating = m_gating.get();
    return requestMirrored(m_timeDomain->requestSetDCEnabled(enabled),
                           [gating, enabled] { return gating->requestSetDCEnabled(enabled); });
}

double TraceBase::DCManualValue() const
{
    return m_timeDomain->DCManualValue();
}

QFuture<void> TraceBase::requestSetDCManualValue(double value)
{
    auto* gating = m_gating.get();
    return requestMirrored(m_timeDomain->requestSetDCManualValue(value),
                           [gating, value] { return gating->requestSetDCManualValue(value); });
}

bool TraceBase::gatingModeEnabled() const
{
    return m_gating->gatingModeEnabled();
}

bool TraceBase::isGatingAvailable() const
{
    return m_gating->isStageAvailable();
}

QFuture<void> TraceBase::requestSetGatingModeEnabled(bool enabled)
{
    return requestThenRestartFrom(m_gating->requestSetGatingModeEnabled(enabled), m_gating.get());
}

double TraceBase::gatingStart() const
{
    return m_gating->start();
}

QFuture<void> TraceBase::requestSetGatingStart(double start)
{
    return requestThenRestartFrom(m_gating->requestSetStart(start), m_gating.get());
}

double TraceBase::gatingStop() const
{
    return m_gating->stop();
}

QFuture<void> TraceBase::requestSetGatingStop(double stop)
{
    return requestThenRestartFrom(m_gating->requestSetStop(stop), m_gating.get());
}

double TraceBase::gatingCenter() const
{
    return m_gating->center();
}

QFuture<void> TraceBase::requestSetGatingCenter(double center)
{
    return requestThenRestartFrom(m_gating->requestSetCenter(center), m_gating.get());
}

double TraceBase::gatingSpan() const
{
    return m_gating->span();
}

QFuture<void> TraceBase::requestSetGatingSpan(double span)
{
    return requestThenRestartFrom(m_gating->requestSetSpan(span), m_gating.get());
}

vna::SelectionType TraceBase::gatingType() const
{
    return m_gating->type();
}

QFuture<void> TraceBase::requestSetGatingType(vna::SelectionType type)
{
    return requestThenRestartFrom(m_gating->requestSetType(type), m_gating.get());
}

vna::GatingWindowShape TraceBase::gatingShape() const
{
    return m_gating->shape();
}

QFuture<void> TraceBase::requestSetGatingShape(vna::GatingWindowShape shape)
{
    return requestThenRestartFrom(m_gating->requestSetShape(shape), m_gating.get());
}

const TraceStage* TraceBase::stageByType(const dud::id& stageId) const
{
    return stage(stageId);
}

// Copies nothing when either side lacks the stage, so traces with different chains can still share
// the settings they have in common.
void TraceBase::setStageByType(const TraceStage* other, const dud::id& stageId)
{
    TraceStage* own = stage(stageId);
    if (other && own)
        own->copyTraceStageSettings(*other);
}

// Goes through the stages of this trace and asks the other for each one. A static trace copying
// from a memory trace thus leaves its own math settings alone and never asks for the conversion
// stage. No restart is made here; StaticTraceBase adds one in its own version.
void TraceBase::copyTraceSettings(const ITrace* other)
{
    if (!other)
        return;
    for (const dud::id& stageId : supportedStages())
        setStageByType(other->stageByType(stageId), stageId);
}

// Finds the data that the format stage works on, which is that of the stage before it in
// supportedStages(): the time domain here, or the conversion in a memory trace.
std::shared_ptr<TraceStageData> TraceBase::formatStageSourceData() const
{
    const QList<dud::id>& stages = supportedStages();
    const qsizetype index = stages.indexOf(constants::format());
    // Covers both a list without the format stage, where the index is -1, and one that starts with
    // it and so has nothing before it.
    if (index < 1)
        return nullptr;
    const TraceStage* previous = stage(stages[index - 1]);
    return previous ? previous->stageData().lock() : nullptr;
}

// Carries a finished segment from a stage to an output. It runs on the thread of the stage, takes
// the values under the lock, and sets them on the thread of the output. With `checked` set,
// results from before the latest restart are dropped on arrival.
void TraceBase::feedOutput(TraceStage* stage, TraceDataOutput* output, utils::Segment segment, bool checked)
{
    const auto data = stage->stageData().lock();
    if (!data)
        return;
    // Read here, on the thread of the stage, so that the values keep the number they were computed
    // under even if a newer restart passes before they arrive.
    const quint64 generation = m_computedGeneration;
    QList<std::complex<double>> values;
    units::UnitType unitType;
    {
        // Held only while the values are taken. The output is changed after the lock is released,
        // so its receivers do not hold up the stage.
        std::lock_guard lock(data->mutex);
        unitType = data->unitType;
        const qsizetype size = data->data.size();
        const qsizetype begin = segment.begin();
        // A start equal to the size is allowed and gives an empty part. Anything outside drops the
        // segment, as happens when the data has become shorter since.
        if (begin < 0 || begin > size)
            return;
        // Cuts the segment to the data there is. With 201 values and a start of 100, an open
        // segment takes 101 values, a length of 50 takes 50, and a length of 200 takes 101.
        const qsizetype count =
            segment.isOpen() ? size - begin : std::min<qsizetype>(segment.length(), size - begin);
        // Every value: the stage's list is shared with the output (the stage detaches it before it
        // writes again), a part of it is copied.
        values = begin == 0 && count == size ? data->data : utils::checkedMid(data->data, begin, count);
    }
    const int begin = segment.begin();
    const auto apply = [this, output, begin, unitType, generation, checked, values = std::move(values)] {
        // Compared on arrival and not when sent, since a setter may have raised the number while
        // the call was waiting in the queue.
        if (checked && generation != m_requestedGeneration)
            return;
        output->setUnitType(unitType);
        output->setData(begin, values);
    };
    // The output lives on this trace's thread: dropped with it when it goes first.
    if (QThread::currentThread() == output->thread())
        apply();
    else
        QMetaObject::invokeMethod(output, apply, Qt::QueuedConnection);
}

// Updates the output's abscissa when the last stage has handled the change, so the output follows
// the chain instead of running ahead of it.
void TraceBase::onLastStageEvent(const std::shared_ptr<pipe::Event>& event)
{
    const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get());
    if (!changed)
        return;
    // The first abscissa has nothing to compare with, so no change of unit is signaled for it.
    if (!m_output->abscissa()) {
        m_output->setAbscissa(changed->abscissa());
        return;
    }
    // Has to be read before the new abscissa is set, as the output then no longer gives the old
    // one.
    const units::UnitType previous = m_output->abscissa()->unitType();
    m_output->setAbscissa(changed->abscissa());
    if (changed->abscissa() && changed->abscissa()->unitType() != previous)
        emit abscissaUnitTypeChanged();
}

// Finds where a restart has to begin. A stage that keeps its input unchanged can compute again on
// its own; for others the search goes back to one that does, or to the data source at 0.
int TraceBase::findLastImmutableInputStageUpTo(int position) const
{
    if (position < 1)
        return 0;
    // The asked position itself is tried first. With such a stage at 3 and none at 4 or 5,
    // position 5 leads to 3, and position 2 leads to 0 if 1 and 2 are of another kind.
    for (int i = position; i >= 1; --i) {
        if (dynamic_cast<const ImmutableInputStage*>(m_pipeline.at(i).get()))
            return i;
    }
    return 0;
}

// Computes the full data range again from the given position or an earlier stage. The number is
// taken at once, so results already on their way are dropped from this moment and not only when
// the new ones come.
QFuture<void> TraceBase::requestRestartProcessing(int position)
{
    // Every restart asked reaches the last stage, so that the results after it are shown.
    const quint64 generation = ++m_requestedGeneration;
    const utils::Segment segment = dataFullSegment();
    const int start = findLastImmutableInputStageUpTo(position);
    auto* startStage = dynamic_cast<TraceStage*>(m_pipeline.at(start).get());
    // With no data or no usable stage there is nothing to compute, but the number still has to
    // reach the last stage. Otherwise later results would keep the old number and be dropped.
    if (!segment.isValid() || !startStage)
        return markRestart(generation);
    // Held weakly, because the chain may be taken down before the event has been handled.
    const std::weak_ptr<pipe::Element> weakStage = m_pipeline.at(start);
    // The event goes through the chain before the calculation is asked, so the last stage has the
    // new number when the first results come.
    const QFuture<void> handled = m_pipeline.handleEvent(std::make_shared<RestartEvent>(generation));
    TraceDataOutput* output = m_output.get();
    m_pendingWork = details::then(handled, this, [weakStage, segment, output] {
        const auto element = weakStage.lock();
        // Null when the stage is gone by now; the restart then simply counts as finished.
        auto* target = dynamic_cast<TraceStage*>(element.get());
        return target ? afterDelivered(target->requestChain(segment), output, target->thread())
                      : utils::readyFuture();
    });
    return m_pendingWork;
}

QFuture<void> TraceBase::markRestart(quint64 generation)
{
    // Only the number travels, no calculation is asked. The work counts as done once the event has
    // been handled.
    m_pendingWork = m_pipeline.handleEvent(std::make_shared<RestartMarkEvent>(generation));
    return m_pendingWork;
}

QFuture<void> TraceBase::requestRestartFromStage(const TraceStage* stage)
{
    // The position comes from the chain and not from supportedStages(), so it is negative while
    // the chain is empty.
    const int position = m_pipeline.indexOf(stage);
    // A stage outside the chain has nothing to compute again; its number still travels.
    if (position < 0)
        return markRestart(++m_requestedGeneration);
    return requestRestartProcessing(position);
}

// Ties a change of setting to the restart it needs. If both numbers are at 7, a setter raises the
// requested one to 8, and results that still carry 7 are dropped. When the change is made the
// restart takes 9, the last stage notes 9, and the results after it are shown.
QFuture<void> TraceBase::requestThenRestartFrom(QFuture<void> request, const TraceStage* stage)
{
    // What the stages compute from here until the restart mixes the old setting with the new.
    const quint64 asked = ++m_requestedGeneration;
    const QFuture<void> restarted =
        details::then(request, this, [this, stage] { return requestRestartFromStage(stage); });
    // Set already here, so that pendingWork() covers the time before the restart begins.
    m_pendingWork = restarted;
    // A dropped request restarts nothing: the results from here on are shown again.
    utils::onFinished(restarted, this, [this, asked](QFuture<void> finished) {
        // Only when no newer request has come. With two setters at 8 and 9, a canceled first one
        // finds 9 and does nothing, because the second brings its own number to the last stage.
        if (finished.isCanceled() && asked == m_requestedGeneration)
            markRestart(++m_requestedGeneration);
    });
    return restarted;
}

QFuture<void> TraceBase::onBeginUpdateAbscissa()
{
    // The signal waits until the pipeline has stopped, so that receivers do not meet a chain still
    // computing with the old abscissa.
    return details::then(m_pipeline.requestSetState(pipe::State::Stopped), this,
                         [this] { emit abscissaAboutToBeChanged(); });
}

QFuture<void> TraceBase::onEndUpdateAbscissa()
{
    // The counterpart of onBeginUpdateAbscissa(). The signal is emitted as soon as the update has
    // been asked, so receivers cannot expect new results in the output yet.
    return details::then(m_pipeline.requestSetState(pipe::State::Running), this, [this] {
        trackAbscissaWork(requestUpdateAbscissa());
        emit abscissaChanged();
    });
}

QFuture<void> TraceBase::onDataConfigurationChanged()
{
    return utils::readyFuture();
}

QFuture<void> TraceBase::requestUpdateAbscissa()
{
    const auto abscissa = dataAbscissa();
    // Compares the objects and not their points: a new object with equal points still causes a
    // restart, while a change inside the same object goes unnoticed here.
    if (abscissa == m_output->abscissa())
        return utils::readyFuture();
    const QFuture<void> handled = m_pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
    // Asked only after the stages have handled the new abscissa, since the calculation depends on
    // it.
    return details::then(handled, this, [this] { return requestRestartProcessing(); });
}

void TraceBase::saveStagesSettings(QSettings& settings) const
{
    // Each stage writes into a group of its own, so equal key names in two stages do not collide.
    // Beginning and end of a group must stay paired, or the next stage would land inside this one.
    for (const dud::id& stageId : supportedStages()) {
        const TraceStage* own = stage(stageId);
        if (!own)
            continue;
        settings.beginGroup(stageSettingsGroup(stageId));
        own->save(settings);
        settings.endGroup();
    }
}

void TraceBase::recallStagesSettings(QSettings& settings)
{
    // Uses the same group names as saveStagesSettings(), so the order of the stages does not
    // matter for reading. No restart is made here; that is left to the caller, as
    // StaticTrace::recall() does.
    for (const dud::id& stageId : supportedStages()) {
        TraceStage* own = stage(stageId);
        if (!own)
            continue;
        settings.beginGroup(stageSettingsGroup(stageId));
        own->recall(settings);
        settings.endGroup();
    }
}

} // namespace dud::core

#include <dud/core/traces/moc_tracebase.cpp>
