/*
 * Ties one channel's measurement, traces, diagrams, markers and trigger together and decides when
 * a sweep counts as ended. A trigger starts the measurement; its end is passed on only after the
 * traces' thread has run its queue and no trace still has work pending, so whoever hears of the
 * end finds the data computed. A stimulus change hands new frequency points to the trace views
 * and, after a large shrink, announces that memory can go. Saving and recalling walk the same
 * settings groups, and recalled network data are interpolated onto the channel's points to become
 * static or memory traces.
 */
#include <dud/core/channelset/channel.h>

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/channelset/tracecalculationthread.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/triggertask.h>
#include <dud/runners/lambdatask.h>
#include <dud/runners/multitask.h>
#include <dud/units/unittype.h>
#include <dud/utils/futures.h>
#include <dud/utils/interpolation.h>

#include <netcalc/network/inetworkdata.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dud::core {

namespace {

// Without an application object the calling thread stands in, so the measurement is still given a
// thread to process on.
QThread* applicationThread()
{
    if (const auto* app = QCoreApplication::instance())
        return app->thread();
    return QThread::currentThread();
}

// The channel's abscissa as a list; empty without one.
std::vector<double> pointsOf(const std::shared_ptr<vna::IAbscissa>& abscissa)
{
    std::vector<double> points;
    if (!abscissa)
        return points;
    // A negative size is raised to 0 here: converted to std::size_t it would become a huge count
    // and the reserve would throw.
    points.reserve(static_cast<std::size_t>(std::max(abscissa->size(), 0)));
    for (int i = 0; i < abscissa->size(); ++i)
        points.push_back(abscissa->at(i));
    return points;
}

} // namespace

// Members are initialized in the order the class declares them, not in the order of this list. The
// trace types are read from the measurement, and the trace controller takes the measurement, those
// types and the traces' thread, so all three have to be declared ahead of it; the diagram
// controller and the marker coupling in turn take the trace controller.
Channel::Channel(devices::IMeasurePlanFactory* planFactory, const devices::DeviceConstraints& constraints,
                 const SystemImpedanceController* impedanceController, PowerSensorsCollection* powerSensors,
                 objkit::UndoManager* undoManager, QObject* parent)
    : Triggerable(parent), Undoable(undoManager), m_processingThread(applicationThread()),
      m_traceThread(std::make_unique<TraceCalculationThread>()),
      m_constraints(constraints), m_cableCorrection(new CableCorrectionSettings(this)),
      m_measurement(std::make_unique<RatioMeasurement>(planFactory, m_constraints, m_processingThread,
                                                       undoManager, nullptr, impedanceController)),
      m_frequencyPoints(stimulusKeeper()->currentStimulus()
                            ? stimulusKeeper()->currentStimulus()->makeFrequencyPoints()
                            : nullptr),
      m_supportedTraceTypes(buildSupportedTraceTypes()),
      m_traceController(std::make_unique<TraceController>(
          dud::not_null<Measurement*>(m_measurement.get()), m_supportedTraceTypes,
          dud::not_null<QThread*>(m_traceThread->thread()),
          utils::Association<const CableCorrectionSettings>(m_cableCorrection), undoManager)),
      m_diagramController(std::make_unique<DiagramController>(m_traceController.get(), undoManager)),
      m_markerFunctions(new MarkerFunctionsAdapter(
          [keeper = QPointer<StimulusKeeper>(stimulusKeeper())]() -> IStimulus* {
              // The adapter is a child of the channel, so Qt deletes it after the channel's own
              // members are gone. The guarded pointer turns null with the keeper, and the adapter
              // then gets no stimulus instead of a dangling one.
              return keeper ? keeper->currentStimulus() : nullptr;
          },
          this)),
      m_markerCoupling(std::make_unique<ChannelTracesMarkerCoupling>(m_traceController.get()))
{
    m_measurement->setPowerSensorsCollection(powerSensors);
    connect(stimulusKeeper(), &StimulusKeeper::currentStimulusChanged, m_markerFunctions,
            &MarkerFunctionsAdapter::contextChanged, Qt::UniqueConnection);
    // Views that exist already are prepared by this loop, later ones through traceAdded. Without
    // either, a view would have no frequencies, tests or marker math.
    for (TraceView* view : *m_traceController->traces())
        prepareTraceView(view);
    connect(m_traceController.get(), &TraceController::traceAdded, this, &Channel::prepareTraceView);
    // The measurement's end is not passed on directly: endSweep holds it back until the traces
    // have computed the sweep's data.
    connect(m_measurement.get(), &Measurement::finished, this, [this] { endSweep([this] { emit finished(); }); });
    // After a shrink the first finished sweep tells sweepShrank a second time, as only then the
    // old sweep's measured values have been replaced. The exchange clears the flag before the
    // signal goes out, so later sweeps stay silent until the next shrink.
    connect(this, &Channel::finished, this, [this] {
        if (std::exchange(m_shrinkSweepPending, false))
            emit sweepShrank();
    });
    // A sweep the measurement dropped because what it measures changed (a trace joined or left it) is
    // swept again: the triggers waiting for it wait for that sweep. One the analyzer refused is not
    // asked for again until something changes that could make it fit.
    connect(m_measurement.get(), &Measurement::interrupted, this, [this] {
        // One of three ends is chosen, a refusal first: the drop is asked about only when the
        // refusal text is empty. The text is captured by value because the end usually runs later,
        // after this handler has returned.
        if (const QString refusal = m_measurement->takeSweepRefusal(); !refusal.isEmpty())
            endSweep([this, refusal] { refuseSweep(refusal); });
        else if (m_measurement->takeSweepDropped())
            endSweep([this] { dropSweep(); });
        else
            endSweep([this] { emit interrupted(); });
    });
    // Qt runs the slots of one signal in the order they were connected, so the views have the new
    // frequency points before clearRefusal lets the sweep be tried again.
    connect(stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
            &Channel::onStimulusConfigurationChanged);
    // What the channel sweeps has changed (connected after the measurement, which hands it to the plan
    // first): a sweep the analyzer refused is tried again.
    connect(stimulusKeeper(), &StimulusKeeper::configurationChanged, this, [this] { clearRefusal(); });
    connect(stimulusKeeper(), &StimulusKeeper::currentStimulusChanged, this, [this] { clearRefusal(); });
}

// The order of this teardown matters. Signals are cut first so that nothing sent while the parts
// go reaches a half-destroyed channel.
Channel::~Channel()
{
    disconnect(m_measurement.get(), nullptr, this, nullptr);
    disconnect(m_traceController.get(), nullptr, this, nullptr);
    // The marker coupling and the diagram controller both hold the trace controller's pointer, so
    // they go before it.
    m_markerCoupling.reset();
    // Traces release their subscriptions while the measurement still exists.
    m_diagramController.reset();
    // Done here in the body, before any member is destroyed: TraceCalculationThread demands that
    // every trace has left it before it ends.
    m_traceController.reset();
}

TraceCollection* Channel::traces() const
{
    return m_traceController->traces();
}

// A trace type is offered when at least one port supports the quantity it shows. The result is
// handed to the trace controller at construction, so the measurement must exist by the time this
// runs.
QList<TraceType> Channel::buildSupportedTraceTypes() const
{
    const SupportedMeasureParameters& table = m_measurement->supportedMeasureParams();
    const auto supported = [&](const dud::id& type) { return !table.portsWithType(type).isEmpty(); };
    QList<TraceType> types;
    if (supported(constants::scattering()))
        types << constants::scatteringTrace();
    if (supported(constants::testRawType()))
        types << constants::testReceiverTrace();
    if (supported(constants::referenceRawType()))
        types << constants::referenceReceiverTrace();
    // Pairs each measured term with the trace type that shows it. They are held as function
    // pointers and called in the loop below; a further term needs only another pair.
    const std::pair<const dud::id& (*)(), const TraceType& (*)()> terms[] = {
        {constants::corrEd, constants::edTrace}, {constants::corrEs, constants::esTrace},
        {constants::corrEr, constants::erTrace}, {constants::corrEx, constants::exTrace},
        {constants::corrEt, constants::etTrace}, {constants::corrEl, constants::elTrace}};
    for (const auto& [measureType, traceType] : terms) {
        if (supported(measureType()))
            types << traceType();
    }
    // This trace divides one term by the other, so supporting just one of them is not enough.
    if (supported(constants::corrEd()) && supported(constants::corrEr()))
        types << constants::edErDivisionTrace();
    return types;
}

// Without a stimulus, or when it yields no points, the channel keeps its former grid and the views
// stay as they are.
void Channel::onStimulusConfigurationChanged()
{
    const IStimulus* stimulus = stimulusKeeper()->currentStimulus();
    if (!stimulus)
        return;
    auto points = stimulus->makeFrequencyPoints();
    if (!points)
        return;
    // The views take the new points before the old ones go.
    std::swap(m_frequencyPoints, points);
    // After the swap the local variable owns the old grid, which therefore lives until this method
    // returns. Each view has been moved to the new grid by then.
    for (TraceView* view : *m_traceController->traces())
        giveFrequencies(view);
    // The larger sweep's lists go as the traces take the new points, some on the stages' threads,
    // and the measured values of its last sweep with the first sweep of the new points.
    if (points && points->size() - m_frequencyPoints->size() >= shrinkPoints)
        utils::onFinished(requestSettled(), this, [this](const QFuture<void>& settled) {
            // Canceled means that a step of the wait was dropped, for instance because the channel
            // is going: there is nothing left to announce.
            if (settled.isCanceled())
                return;
            // The shrink is told twice: now, when the traces have let go of their long lists, and
            // again with the next finished sweep, for which this flag is set.
            m_shrinkSweepPending = true;
            emit sweepShrank();
        });
}

// Runs for views found at construction and for each one added later, so what every trace of a
// channel must carry belongs here.
void Channel::prepareTraceView(TraceView* view) const
{
    if (!view)
        return;
    giveFrequencies(view);
    // Each trace of a channel carries its limit, peak and ripple tests and its marker math.
    TraceViewTests::attach(view, undoManager());
    TraceViewMarkerMath::attach(view);
}

// Both overloads get the same object, which the channel goes on owning. Whoever replaces
// m_frequencyPoints has to call this for every view before the old object is destroyed, as
// onStimulusConfigurationChanged does.
void Channel::giveFrequencies(TraceView* view) const
{
    if (!view)
        return;
    const vna::IFrequencyPoints* points = m_frequencyPoints.get();
    view->setFrequencies(utils::Association<const vna::IFrequencyPoints>(points));
    view->setFrequencies(points);
}

void Channel::setMaximizationHidden(bool hidden)
{
    if (hidden == m_maximizationHidden)
        return;
    m_maximizationHidden = hidden;
    emit maximizationHiddenChanged();
}

// Returns either a plain single trigger or a whole averaging run. Mode 0 needs averaging and its
// trigger both switched on, mode 1 needs averaging alone, and any other mode gives the single
// trigger.
std::unique_ptr<runners::Task> Channel::makeTriggerTask(utils::Association<devices::IDevicePool> pool)
{
    const RatioMeasurement& measurement = *m_measurement;
    bool cycles = false;
    switch (measurement.measurementMode()) {
    case 0:
        cycles = measurement.averagingEnabled() && measurement.averagingTriggerEnabled();
        break;
    case 1:
        cycles = measurement.averagingEnabled();
        break;
    default:
        break;
    }
    if (!cycles)
        return std::make_unique<TriggerTask>(this, pool);
    std::vector<std::unique_ptr<runners::Task>> tasks;
    // The task may run after the channel is gone, so it holds the measurement through a guarded
    // pointer and then does nothing.
    tasks.push_back(
        std::make_unique<runners::LambdaTask>([guard = QPointer<RatioMeasurement>(m_measurement.get())] {
            if (guard)
                guard->requestResetAveraging();
        }));
    // The number of averages is read now, when the task is made: a run made at 10 averages keeps
    // to 10 even if the setting changes before it starts.
    tasks.push_back(std::make_unique<AveragingTriggerTask>(this, pool, measurement.totalAverages()));
    return std::make_unique<runners::MultiTask>(std::move(tasks));
}

// Each call emits started first, and an end follows it: at once without an analyzer, otherwise
// through endSweep when the measurement reports one.
void Channel::trigger(utils::Association<devices::IDevicePool> pool)
{
    emit started();
    devices::VnaBase* vna = pool ? pool->vna() : nullptr;
    if (!vna) {
        // Nothing to sweep on: the sweep ends at once so that the trigger task does not wait.
        emit interrupted();
        return;
    }
    // Marks an end that the measurement reports from within start(). endSweep then passes it on
    // directly instead of waiting for the traces' thread, as no sweep has run that the traces
    // would have to compute.
    m_inTrigger = true;
    m_measurement->start(dud::not_null<devices::VnaBase*>(vna), pool.get());
    m_inTrigger = false;
}

// `end` tells the outcome: finished, refused, dropped or interrupted. It runs either within this
// call or later on the channel's thread, so it must not hold references to the caller's locals.
void Channel::endSweep(std::function<void()> end)
{
    // A sweep's data is shown, and read remotely, once the traces computed it: the end waits
    // for what the traces' thread holds, and for the results it sent here.
    if (m_inTrigger) {
        end();
        return;
    }
    // With the channel as context the step is dropped when the channel goes, so the captured
    // `this` is not used after its end.
    m_traceThread->afterQueuedWork(this, [this, end = std::move(end)]() mutable { endSweepOnceRestarted(std::move(end)); });
}

// Waits for one unfinished trace at a time and then looks at all of them afresh, since another may
// have restarted meanwhile. With traces A and B pending, the first pass waits for A, the second
// finds B, and the third finds none and runs `end`.
void Channel::endSweepOnceRestarted(std::function<void()> end)
{
    // A trace restarting after a change of its settings drops what it computed before the
    // change, the sweep's data among it: the restart shows that data again. The same for values
    // handed to a trace.
    const QFuture<void> pending = unfinishedTraceWork();
    if (!pending.isFinished()) {
        utils::onFinished(pending, this, [this, end = std::move(end)]() mutable { endSweepOnceRestarted(std::move(end)); });
        return;
    }
    end();
}

// Lists each trace followed by its memory traces. Entries may be null, for a view without a data
// trace or an empty memory slot; callers cast each entry and skip what comes out null.
std::vector<const QObject*> Channel::allTraces() const
{
    std::vector<const QObject*> traces;
    for (TraceView* view : *m_traceController->traces()) {
        if (!view)
            continue;
        traces.push_back(view->dataTrace());
        const MemoryTraceController* memories = view->memoryTraceController();
        if (!memories || !memories->traces())
            continue;
        for (MemoryTraceView* memory : *memories->traces())
            traces.push_back(memory ? memory->dataTrace() : nullptr);
    }
    return traces;
}

// Returns the first unfinished work found, not the sum of all, so one wait on it does not prove
// the channel idle: the caller has to ask again, as endSweepOnceRestarted does. With nothing
// pending the future is already finished.
QFuture<void> Channel::unfinishedTraceWork() const
{
    const auto pendingOf = [](const QObject* object) {
        const auto* trace = qobject_cast<const TraceBase*>(object);
        // A default-constructed QFuture counts as finished, so an object that is null or no
        // TraceBase never holds up the wait.
        return trace ? trace->pendingWork() : QFuture<void>();
    };
    for (TraceView* view : *m_traceController->traces()) {
        if (!view)
            continue;
        if (QFuture<void> pending = pendingOf(view->dataTrace()); !pending.isFinished())
            return pending;
        const MemoryTraceController* memories = view->memoryTraceController();
        if (!memories || !memories->traces())
            continue;
        for (MemoryTraceView* memory : *memories->traces()) {
            if (QFuture<void> pending = pendingOf(memory ? memory->dataTrace() : nullptr);
                !pending.isFinished())
                return pending;
        }
    }
    return utils::readyFuture();
}

// Finishes once the traces have taken the present configuration and shown its results. Three waits
// follow each other: the measurement's configuration work, a round trip through the traces'
// thread, then settleTraces for the restarts still running.
QFuture<void> Channel::requestSettled()
{
    // Shared because QPromise can only be moved, while the steps are kept in std::function, which
    // needs copyable captures. The last step to go takes the promise with it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> settled = promise->future();
    // The traces take a new grid from the measurement's configuration work (a stimulus change
    // queues it there); what the traces' thread holds then has results on their way here.
    const auto traces = [this, promise] {
        // The list of traces is taken only when this step runs, so traces added or removed during
        // the earlier waits are counted correctly.
        m_traceThread->afterQueuedWork(this, [this, promise] { settleTraces(promise, allTraces()); });
    };
    if (m_measurement->configurationPending())
        utils::onFinished(m_measurement->requestWaitConfigured(), this, traces);
    else
        traces();
    return settled; // a dropped step destroys the promise unfinished: canceled
}

// The returned future finishes only after both waits: the channel has settled, and each stage
// asked has released its range.
QFuture<void> Channel::requestReleaseRecalledTimeRanges()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // First the traces take the sweep the recalled configuration brings them (with the ranges held
    // as saved through every sweep met on the way); then the ranges are the traces' own.
    utils::onFinished(requestSettled(), this, [this, promise] {
        utils::onFinished(releaseRecalledTimeRangesNow(), this, [promise] { promise->finish(); });
    });
    return done; // a dropped step destroys the promise unfinished: canceled
}

// Asks the time domain and the gating stage of each trace, memory traces included. A trace lacking
// one of the stages adds nothing for it.
QFuture<void> Channel::releaseRecalledTimeRangesNow()
{
    QList<QFuture<void>> released;
    for (const QObject* object : allTraces()) {
        const auto* trace = dynamic_cast<const ITrace*>(object);
        if (!trace)
            continue;
        // The trace hands its stages out read-only; the stage's own request changes it.
        if (auto* timeDomain = const_cast<TraceDataTimeDomainTransformationStage*>(
                dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
                    trace->stageByType(constants::timeDomain()))))
            released << timeDomain->requestReleaseRecalledRange();
        if (auto* gating = const_cast<TraceDataGatingStage*>(
                dynamic_cast<const TraceDataGatingStage*>(trace->stageByType(constants::gating()))))
            released << gating->requestReleaseRecalledRange();
    }
    return utils::whenAllFinished(released);
}

// Works in rounds: it waits for all unfinished traces together, then goes on only with those asked
// to restart meanwhile. If A was taken at generation 5 and B at 7, and the wait ends with A at 6
// and B at 7, the next round looks at A alone. Narrowing the list this way keeps new work on the
// other traces from prolonging the wait.
void Channel::settleTraces(const std::shared_ptr<QPromise<void>>& promise, const std::vector<const QObject*>& traces)
{
    struct Awaited
    {
        // Guarded, as a trace may be deleted while the round waits for it.
        QPointer<const TraceBase> trace;
        quint64 asked; // the restart asked of it when its work was taken
    };
    std::vector<Awaited> awaited;
    QList<QFuture<void>> work;
    for (const QObject* object : traces) {
        const auto* trace = qobject_cast<const TraceBase*>(object);
        if (!trace)
            continue;
        if (QFuture<void> pending = trace->pendingWork(); !pending.isFinished()) {
            // The generation is noted together with the future, so that the comparison after the
            // wait shows whether a newer restart has replaced this work.
            awaited.push_back({trace, trace->requestedGeneration()});
            work << pending;
        }
    }
    // Nothing is running any more, which also covers an empty list: this is where the promise is
    // fulfilled.
    if (work.isEmpty()) {
        promise->finish();
        return;
    }
    utils::onFinished(utils::whenAllFinished(work), this, [this, promise, awaited = std::move(awaited)] {
        // Only a trace asked to restart meanwhile has more to show; a trace gone has nothing.
        std::vector<const QObject*> restarted;
        for (const Awaited& a : awaited)
            if (a.trace && a.trace->requestedGeneration() != a.asked)
                restarted.push_back(a.trace.data());
        settleTraces(promise, restarted);
    });
}

void Channel::interrupt()
{
    m_measurement->interrupt();
}

// The channel's own copy is renewed as well, because recallData reads the analyzer's port count
// from it.
void Channel::updateConstraints(const devices::DeviceConstraints& constraints)
{
    m_constraints = constraints;
    stimulusKeeper()->updateConstraints(m_constraints);
}

// Stimulus, traces, diagrams and both fixture managers get the same check, matching the counts a
// SweepGrowth carries. Anything new in the channel that can enlarge its sweeps has to be given it
// too, or its growth goes unweighed.
void Channel::setGrowthCheck(const SweepGrowthCheck& check)
{
    stimulusKeeper()->setGrowthCheck(check);
    m_traceController->setGrowthCheck(check);
    m_diagramController->setGrowthCheck(check);
    m_measurement->deembeddingManager()->setGrowthCheck(check);
    m_measurement->embeddingManager()->setGrowthCheck(check);
}

// Group and key names are the format that recall reads back, so they have to change in both places
// together. The order of the groups is free, since QSettings finds values by key. Each beginGroup
// needs its endGroup, or the groups after it would be nested inside.
void Channel::save(QSettings& settings, QDir& dir)
{
    settings.beginGroup("measurement");
    m_measurement->save(settings, dir);
    settings.endGroup();
    settings.beginGroup("traces");
    m_traceController->save(settings, dir);
    settings.endGroup();
    settings.beginGroup("trigger");
    // Stored as a number: giving the enumerators of Mode other values would change what settings
    // saved earlier mean.
    settings.setValue("mode", static_cast<int>(mode()));
    settings.endGroup();
    settings.beginGroup("trace_tests");
    m_traceTestsSettings.save(settings);
    settings.endGroup();
    settings.beginGroup("diagrams");
    m_diagramController->save(settings);
    settings.endGroup();
    settings.beginGroup("marker_coupling");
    m_markerCoupling->save(settings);
    settings.endGroup();
    settings.beginGroup("cable_correction");
    settings.setValue("type", m_cableCorrection->typeName());
    settings.setValue("velocity_factor", m_cableCorrection->velocityFactor());
    settings.setValue("loss", m_cableCorrection->loss());
    settings.setValue("frequency", m_cableCorrection->frequency());
    settings.setValue("enabled", m_cableCorrection->isEnabled());
    settings.endGroup();
}

void Channel::recall(QSettings& settings, QDir& dir)
{
    // Recalled traces and markers are made uncoupled; the coupling is recalled at the end.
    m_markerCoupling->setEnabled(false);
    // The order counts from here on: the measurement comes first, then the traces, then the
    // diagrams built on those traces, and the marker coupling last.
    settings.beginGroup("measurement");
    m_measurement->recall(settings, dir);
    settings.endGroup();
    settings.beginGroup("traces");
    m_traceController->recall(settings, dir);
    settings.endGroup();
    settings.beginGroup("trigger");
    bool ok = false;
    const int stored = settings.value("mode").toInt(&ok);
    // A missing, unreadable or out-of-range value leaves the trigger mode as it is. The check
    // relies on Hold being the lowest and Continuous the highest enumerator.
    if (ok && stored >= static_cast<int>(Mode::Hold) && stored <= static_cast<int>(Mode::Continuous))
        requestSetMode(static_cast<Mode>(stored));
    settings.endGroup();
    settings.beginGroup("trace_tests");
    m_traceTestsSettings.recall(settings);
    settings.endGroup();
    settings.beginGroup("diagrams");
    m_diagramController->recall(settings);
    settings.endGroup();
    settings.beginGroup("cable_correction");
    // Unlike the trigger mode, missing keys do not keep the present values: settings without this
    // group reset the cable correction to these defaults and switch it off.
    m_cableCorrection->setTypeName(settings.value("type", QStringLiteral("Noname")).toString());
    m_cableCorrection->setVelocityFactor(settings.value("velocity_factor", 1.0).toDouble());
    m_cableCorrection->setLoss(settings.value("loss", 0.0).toDouble());
    m_cableCorrection->setFrequency(settings.value("frequency", 1e9).toDouble());
    m_cableCorrection->setIsEnabled(settings.value("enabled", false).toBool());
    settings.endGroup();
    settings.beginGroup("marker_coupling");
    m_markerCoupling->recall(settings);
    settings.endGroup();
}

// Gives one entry per target point: two source indices and the factor to interpolate between them.
// Both lists must ascend. With target {1, 2, 3, 5} and source {2, 4}, point 1 lies below the
// source and takes index 0, point 2 matches index 0 exactly, point 3 lies between indices 0 and 1,
// and point 5 lies beyond the end and takes index 1. An empty list gives an empty map.
std::vector<Channel::PointMapEntry> Channel::buildPointMap(const std::vector<double>& target,
                                                           const std::vector<double>& source)
{
    std::vector<PointMapEntry> map;
    if (target.empty() || source.empty())
        return map;
    map.reserve(target.size());
    std::size_t t = 0;
    // Target points below the first source point take the first source value.
    if (source.front() > target.front()) {
        const auto below = std::lower_bound(target.begin(), target.end(), source.front());
        for (; t < static_cast<std::size_t>(below - target.begin()); ++t)
            map.push_back({0.0, 0, 0});
    }
    const int last = static_cast<int>(source.size()) - 1;
    // The source index only moves forward, which the ascending target allows, so both lists are
    // walked once.
    int c = 0;
    for (; t < target.size(); ++t) {
        const double x = target[t];
        while (c < last && source[static_cast<std::size_t>(c + 1)] < x)
            ++c;
        // The last source point serves every target beyond it. A source of a single point lands
        // here at once and gives its one value everywhere.
        if (c == last) {
            map.push_back({0.0, c, c});
            continue;
        }
        // Here `at` is not above x, and the next source point is not below it. Unless `at` equals
        // x the two therefore differ, even if the source repeats a frequency, and the interval has
        // a width to divide by.
        const double at = source[static_cast<std::size_t>(c)];
        if (at == x)
            map.push_back({0.0, c, c});
        else
            map.push_back({utils::scaleFactor(x, at, source[static_cast<std::size_t>(c + 1)]), c, c + 1});
    }
    return map;
}

// Returns nothing on success and otherwise the message for the user. The strategy has no effect
// here.
std::optional<QString> Channel::recallData(const INetworkData& data,
                                           touchstone::DataRecallDestination destination,
                                           touchstone::DataRecallStrategy strategy)
{
    Q_UNUSED(strategy)
    const std::shared_ptr<vna::IAbscissa> abscissa = stimulusKeeper()->abscissa();
    const std::vector<double> target = pointsOf(abscissa);
    if (target.empty())
        return tr("The channel has no stimulus points to put the data on.");
    std::vector<double> source;
    const vna::IFrequencyPoints& frequencies = data.frequencies();
    for (int i = 0; i < frequencies.size(); ++i)
        source.push_back(frequencies.at(i));
    if (source.empty() || data.portCount() < 1)
        return tr("The recalled data hold no points.");
    // buildPointMap searches and walks both lists on the assumption that they ascend. Equal
    // neighbours pass this check.
    if (!std::is_sorted(source.begin(), source.end()) || !std::is_sorted(target.begin(), target.end()))
        return tr("The recalled data's frequencies do not ascend.");
    const std::vector<PointMapEntry> map = buildPointMap(target, source);

    // Brings one S-parameter onto the channel's points. data.data() throws std::out_of_range for a
    // port the data do not show, and this passes it on to the caller.
    const auto mapped = [&](int row, int column) -> std::optional<QList<std::complex<double>>> {
        const std::span<const std::complex<double>> values = data.data(row, column);
        // The map holds indices up to the last source point, so a shorter list of values would be
        // read past its end.
        if (values.size() < source.size())
            return std::nullopt;
        QList<std::complex<double>> out;
        out.reserve(static_cast<qsizetype>(map.size()));
        for (const PointMapEntry& entry : map)
            out.push_back(utils::complexInterpolate(entry.factor, values[static_cast<std::size_t>(entry.i0)],
                                                    values[static_cast<std::size_t>(entry.i1)]));
        return out;
    };

    switch (destination) {
    case touchstone::DataRecallDestination::ToStaticTrace: {
        // The data show their ports under the analyzer's port numbers, which need not follow each
        // other (a file's two ports on the analyzer's ports 2 and 4): the traces are made for the
        // ports shown, in the analyzer's order.
        std::vector<int> ports;
        // Each port is probed through its diagonal value, and an exception means the data lack it.
        // For two-port data on the analyzer's ports 2 and 4, probing 0 to 3 finds the indices 1
        // and 3, which then give the four traces S22, S24, S42 and S44.
        const int analyzerPorts = std::max(m_constraints.portsCount(), data.portCount());
        for (int port = 0; port < analyzerPorts && std::ssize(ports) < data.portCount(); ++port) {
            try {
                static_cast<void>(data.data(port, port));
                ports.push_back(port);
            } catch (const std::out_of_range&) {
                // Not a port of the data.
            }
        }
        if (std::ssize(ports) < data.portCount())
            return tr("The recalled data's ports are not ports of the analyzer.");
        std::vector<StaticTraceConfiguration> configurations;
        for (const int i : ports) {
            for (const int j : ports) {
                auto values = mapped(i, j);
                if (!values)
                    return tr("The recalled data lack the values of S%1%2.").arg(i + 1).arg(j + 1);
                StaticTraceConfiguration configuration;
                configuration.data.values = std::move(*values);
                configuration.data.unitType = units::UnitType::Plain;
                // The same abscissa the map was built from, so there are as many values as points.
                // Sharing it keeps it alive even if the stimulus moves on.
                configuration.data.abscissa = abscissa;
                configuration.data.formatterType = constants::relativeMeasurementFormat();
                configurations.push_back(std::move(configuration));
            }
        }
        // Reached only when all port pairs had their values: a failure above returns before any
        // trace is made.
        m_traceController->addStaticTraces(configurations);
        return std::nullopt;
    }
    case touchstone::DataRecallDestination::ToActiveTraceMemory:
    case touchstone::DataRecallDestination::ToAllTracesMemory: {
        std::vector<TraceView*> targets;
        if (destination == touchstone::DataRecallDestination::ToAllTracesMemory) {
            for (TraceView* trace : *m_traceController->traces())
                targets.push_back(trace);
        } else if (TraceView* active = m_traceController->activeTrace()) {
            targets.push_back(active);
        }
        // Every trace that takes the data is checked before any memory trace is made: all of them
        // get theirs or none does. A trace without a port pair gets nothing.
        std::vector<std::pair<MemoryTraceController*, QList<std::complex<double>>>> memories;
        for (TraceView* trace : targets) {
            const std::optional<vna::ScanPorts> ports = m_traceController->portsForTrace(trace);
            if (!ports)
                continue;
            std::optional<QList<std::complex<double>>> values;
            try {
                // The test port selects the row and the active port the column, the same order as
                // in the message below.
                values = mapped(ports->testPort, ports->activePort);
            } catch (const std::out_of_range&) {
                // The data do not show that port of the analyzer.
            }
            if (!values) {
                return tr("The recalled data lack the values of S%1%2.")
                    .arg(ports->testPort + 1)
                    .arg(ports->activePort + 1);
            }
            MemoryTraceController* memory = trace->memoryTraceController();
            if (!memory->isMemoryInsertionAvailable())
                return tr("A trace holds %1 memory traces, the most it takes.")
                    .arg(MemoryTraceController::maximumBufferSize);
            if (!memory->admitsMemoryTrace())
                return tr(
                    "Sweeps too large: one more memory trace would take more memory than the sweeps may.");
            memories.emplace_back(memory, std::move(*values));
        }
        // Also reached when the channel has no traces, or when no trace is active for the active
        // trace's memory.
        if (memories.empty())
            return tr("No trace of the channel measures a port pair to take the recalled data.");
        for (auto& [memory, values] : memories)
            memory->addMemoryTrace(std::move(values));
        return std::nullopt;
    }
    }
    // Each case above returns, so only a value outside the known destinations gets here.
    qWarning() << "Unimplemented code.";
    return tr("Unknown destination of recalled data.");
}

} // namespace dud::core

#include <dud/core/channelset/moc_channel.cpp>
