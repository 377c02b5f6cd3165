/*
 * Runs the stage chain of a trace that is fed from a measurement storage, and keeps account of
 * which part of the sweep its outputs really show. A delivery is computed on the stage's thread,
 * and a mark with the storage's epoch then follows the results to the outputs' thread. showsData()
 * and shownPoints() compare that mark with the storage's present state, and followShowsData()
 * turns differences into signals. Subscribing needs a storage and comes before the pipeline is
 * initialized; teardown goes the other way round.
 */
#include <dud/core/traces/measuringtracebase.h>

#include <dud/core/traces/continuation.h>

#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/memorymathstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/traces/traceconstants.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace dud::core {

// Of the values of a subscription not yet whole (`epoch`, see MeasurementDataStorage::DataState),
// the leading source points [0, points) the chain has computed from delivered values.
struct ShownSweepPart
{
    // Guards epoch and points as a pair: a point count means nothing without the epoch it was
    // counted in.
    std::mutex mutex;
    quint64 epoch = 0;
    int points = 0;
};

namespace {

// A DataGuard needs a list and a mutex even without a storage. These two are static, so a guard
// may refer to them after the source that gave it is gone.
const ComplexList& emptyValues()
{
    static const ComplexList values;
    return values;
}

std::recursive_mutex& emptyValuesMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

int decimalDigits(int value)
{
    // Starts at 1 because 0 also takes one digit; 120 goes to 12 and then to 1, which gives 3.
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Records what a chain run computed once the values it handed to the outputs have reached them:
// the sweep of `state` as shown when its values were whole, otherwise how far from the first point
// on they were delivered. The stages hand their results to the outputs' thread (posted there when
// they compute on another one): the mark follows them the same way, so a reader on that thread
// never finds points shown while the outputs still hold the placeholders there. No outputs any
// more: nothing is shown. The trace (when it is still there) then tells whether that changed what
// it shows.
void markShownAfterResults(const QPointer<QObject>& outputs,
                           const std::shared_ptr<std::atomic<quint64>>& shown,
                           const std::shared_ptr<ShownSweepPart>& part,
                           MeasurementDataStorage::DataState state, const std::function<void()>& follow)
{
    QObject* target = outputs.data();
    if (!target)
        return;
    const auto mark = [shown, part, state, follow] {
        if (state.measured) {
            // The epoch alone is enough for a whole sweep, as showsData() compares nothing else
            // with it.
            shown->store(state.epoch);
        } else {
            const std::lock_guard lock(part->mutex);
            // Points counted in an earlier epoch say nothing about the new values, so the count
            // starts again.
            if (part->epoch != state.epoch) {
                part->epoch = state.epoch;
                part->points = 0;
            }
            // Within an epoch the count only grows: after a mark of 50, one of 30 leaves 50.
            part->points = std::max(part->points, state.measuredPoints);
        }
        // Called after the lock is released: the follower gets to shownPoints(), which takes the
        // same mutex, and a std::mutex must not be locked twice by one thread.
        follow();
    };
    // A queued call lands behind the results already posted to that thread, which keeps the order
    // of results first and mark second.
    if (QThread::currentThread() == target->thread())
        mark();
    else
        QMetaObject::invokeMethod(target, mark, Qt::QueuedConnection);
}

} // namespace

units::UnitType MeasureParameterDataSource::unitType() const
{
    return m_storage ? m_storage->unitType(m_parameter) : units::UnitType::Plain;
}

std::shared_ptr<vna::IAbscissa> MeasureParameterDataSource::abscissa() const
{
    return m_storage ? m_storage->abscissa() : nullptr;
}

DataGuard MeasureParameterDataSource::data() const
{
    if (!m_storage)
        return DataGuard(emptyValues(), emptyValuesMutex());
    return m_storage->data(m_parameter);
}

void MeasureParameterDataSource::lockData() const
{
    // The storage must stay the same between lockData() and unlockData(), or the unlock would
    // reach one that was never locked.
    if (m_storage)
        m_storage->lockData();
}

void MeasureParameterDataSource::unlockData() const
{
    if (m_storage)
        m_storage->unlockData();
}

utils::Segment fullSegmentOf(const MeasureParameterDataSource& source)
{
    if (!source.storage())
        return {};
    // The size is read under the guard, since the storage may be changing its values on another
    // thread.
    const DataGuard guard = source.data();
    return utils::Segment(0, static_cast<int>(guard->size()));
}

MeasuringTraceBase::MeasuringTraceBase(
    std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
    std::unique_ptr<MeasurementFormatBase> measurementFormat,
    utils::Association<const CableCorrectionSettings> cableCorrectionSettings)
    : TraceBase(std::move(dataCollector), std::move(measurementFormat), std::move(cableCorrectionSettings)),
      m_math(std::make_shared<TraceDataMathStage>()), m_hold(std::make_shared<TraceHoldStage>()),
      m_shownPart(std::make_shared<ShownSweepPart>())
{
    enterStage(constants::memoryTraceMath(), m_math);
    enterStage(constants::traceHold(), m_hold);
    connect(m_math.get(), &TraceDataMathStage::operationChanged, this,
            &MeasuringTraceBase::mathOperationChanged);
    connect(m_hold.get(), &TraceHoldStage::modeChanged, this, &ITrace::traceHoldModeChanged);
    // How many points hold data through the stages follows their settings.
    for (auto changed :
         {&ITrace::formatChanged, &ITrace::smoothingModeEnabledChanged, &ITrace::smoothingApertureChanged,
          &ITrace::timeDomainModeEnabledChanged, &ITrace::isTimeDomainAvailableChanged,
          &ITrace::gatingModeEnabledChanged, &ITrace::isGatingAvailableChanged})
        connect(this, changed, this, &MeasuringTraceBase::followShowsData);
}

trace::MathOperation MeasuringTraceBase::mathOperation() const
{
    return m_math->mathOperation();
}

QFuture<void> MeasuringTraceBase::requestSetMathOperation(trace::MathOperation operation)
{
    // The math stage sits right behind the data collector, so a new operation has the chain
    // computed again from there on.
    return requestThenRestartFrom(m_math->requestSetMathOperation(operation), m_math.get());
}

QFuture<void> MeasuringTraceBase::requestSetMathData(std::shared_ptr<const StaticDataSource> memory)
{
    return requestThenRestartFrom(m_math->requestSetMathData(std::move(memory)), m_math.get());
}

trace::TraceHoldMode MeasuringTraceBase::traceHoldMode() const
{
    return m_hold->mode();
}

QFuture<void> MeasuringTraceBase::requestSetTraceHoldMode(trace::TraceHoldMode mode)
{
    return requestThenRestartFrom(m_hold->requestSetMode(mode), m_hold.get());
}

MeasuringTraceBase::~MeasuringTraceBase() = default;

const QList<dud::id>& MeasuringTraceBase::supportedStages() const
{
    static const QList<dud::id> stages{
        constants::dataCollector(),   constants::memoryTraceMath(), constants::phaseOffset(),
        constants::electricalDelay(), constants::gating(),          constants::timeDomain(),
        constants::format(),          constants::smoothing(),       constants::traceHold()};
    return stages;
}

void MeasuringTraceBase::setupStagesData()
{
    // The order is that of the computation: math works on the collected values before any
    // formatting, and the hold comes last, so it holds values that are already formatted and
    // smoothed.
    chainStages(pipeline(), {dataCollector(), m_math, phaseOffsetStage(), electricalDelayStage(),
                             gatingStage(), timeDomainStage(), formatStage(), smoothingStage(), m_hold});
    setupDataStage();
    setupStagesInputData();
}

QFuture<void> MeasuringTraceBase::setupPipeline()
{
    // The stages have to know the points before values are computed on them, so the restart waits
    // for the event to be handled.
    const QFuture<void> handled =
        pipeline().handleEvent(std::make_shared<AbscissaChangedEvent>(dataAbscissa()));
    return details::then(handled, this, [this] { return requestRestartProcessing(); });
}

QFuture<void> MeasuringTraceBase::requestUpdateAbscissa()
{
    const auto abscissa = dataAbscissa();
    // It is the abscissa object that is compared, not its points: a new object with equal points
    // still goes through the whole update.
    if (abscissa == output()->abscissa())
        return utils::readyFuture();
    const QFuture<void> handled = pipeline().handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
    const QFuture<void> restarted =
        details::then(handled, this, [this] { return requestRestartProcessing(); });
    // The hold is reset last, so that what it collected on the former points does not remain.
    return details::then(restarted, this, [this] { return requestTraceHoldReset(); });
}

QFuture<void> MeasuringTraceBase::onDataChanged(utils::Segment segment)
{
    if (!segment.isValid())
        return utils::canceledFuture();
    const std::optional<MeasurementDataStorage::DataState> state = sourceDataState();
    // Without a state or with epoch 0 there is no sweep to mark as shown, so the chain just runs.
    if (!state || state->epoch == 0)
        return dataStage()->requestChain(segment);
    // The state is taken before the work moves to the stage's thread. Read later, it could already
    // cover values that this run has not computed, and they would be marked as shown.
    return runOnStageThread(
        dataStage(), [stage = dataStage(), segment, shown = m_shownEpoch, part = m_shownPart, state = *state,
                      outputs = QPointer<QObject>(traceOutput()), follow = shownFollower()] {
            // A chain that is not running returns false and leaves the marks as they are.
            if (stage->chainIfRunning(segment))
                markShownAfterResults(outputs, shown, part, state, follow);
        });
}

void MeasuringTraceBase::dataChanged(utils::Segment segment)
{
    if (segment.isValid())
        chainDelivered(segment);
}

void MeasuringTraceBase::chainDelivered(utils::Segment segment)
{
    TraceStage* stage = dataStage();
    // What the storage holds as the delivery arrives: the sweep it completes is shown once the chain
    // has computed it and the outputs hold the result, not before (a read in between would get
    // placeholders).
    const std::optional<MeasurementDataStorage::DataState> state = sourceDataState();
    // The state may be missing; the run below still computes the segment then, and it marks
    // nothing while the epoch is 0.
    const MeasurementDataStorage::DataState delivered = state.value_or(MeasurementDataStorage::DataState{});
    const auto run = [stage, segment, shown = m_shownEpoch, part = m_shownPart, delivered,
                      outputs = QPointer<QObject>(traceOutput()), follow = shownFollower()] {
        // A halted chain computes nothing: the delivery is not shown by it (its restart computes the
        // values again, and the next delivery shows them).
        if (stage->chainIfRunning(segment) && delivered.epoch != 0)
            markShownAfterResults(outputs, shown, part, delivered, follow);
    };
    // On the chain's own thread it runs at once, with no future to report it.
    if (QThread::currentThread() == stage->thread())
        run();
    else
        runOnStageThread(stage, run);
}

// True when the outputs hold real values for the present epoch, either measured and computed or
// given from outside. With epoch 7 measured in the storage and 6 the last one shown, it stays
// false until the mark of 7 arrives.
bool MeasuringTraceBase::showsData() const
{
    const std::optional<MeasurementDataStorage::DataState> state = sourceDataState();
    // A source that keeps no such state cannot say that its values are placeholders, so they count
    // as data.
    if (!state)
        return true;
    // Values handed in through setOutputData() count for the epoch in which they were given. When
    // the storage starts a new epoch, the comparison fails by itself and nothing has to be
    // cleared.
    if (state->epoch != 0 && m_givenEpoch.load() == state->epoch)
        return true;
    return state->measured && m_shownEpoch->load() == state->epoch;
}

// Gives allPoints for a whole sweep, otherwise the number of leading points that hold data after
// all stages.
int MeasuringTraceBase::shownPoints() const
{
    if (showsData())
        return allPoints;
    // Asked again because the state can have changed since showsData() looked at it.
    const std::optional<MeasurementDataStorage::DataState> state = sourceDataState();
    if (!state)
        return allPoints;
    int points = 0;
    {
        const std::lock_guard lock(m_shownPart->mutex);
        // A count from another epoch is ignored, which leaves 0 points.
        if (m_shownPart->epoch == state->epoch)
            points = m_shownPart->points;
    }
    if (points <= 0)
        return 0;
    const std::shared_ptr<vna::IAbscissa> abscissa = dataAbscissa();
    const int count = abscissa ? abscissa->size() : 0;
    // The count is cut to the present abscissa: 201 marked points on an abscissa of 101 count as
    // 101.
    return shownThroughStages(std::min(points, count), count);
}

// Takes the computed source points and returns how many of them survive the stages. With 50 of 201
// points and a smoothing that waits for 5 neighbours, 45 remain. A new stage that needs points
// after the current one has to be counted here as well.
int MeasuringTraceBase::shownThroughStages(int points, int count) const
{
    if (points <= 0 || count <= 0)
        return 0;
    // Gating and the time domain compute every point from the whole sweep (and only once it has
    // arrived): nothing of a part of one.
    if (const auto& gating = gatingStage();
        gating && gating->isStageAvailable() && gating->gatingModeEnabled())
        return 0;
    if (const auto& time = timeDomainStage();
        time && time->isStageAvailable() && time->timeDomainModeEnabled())
        return 0;
    // The group delay of the first point is that of the second one.
    if (const auto& format = formatStage();
        format && format->format() == trace::DataFormat::GroupDelay && points < 2)
        return 0;
    // Smoothing holds the last points back until the points after them arrive.
    if (const auto& smoothing = smoothingStage())
        points -= smoothing->pointsAwaitingNeighbours(count);
    // Smoothing may hold back more points than have arrived.
    return std::max(points, 0);
}

QString MeasuringTraceBase::unmeasuredReason() const
{
    if (showsData())
        return {};
    const std::optional<MeasurementDataStorage::DataState> state = sourceDataState();
    QString why;
    // Here the storage is complete and just the mark of the chain is still to come.
    if (state && state->measured)
        why = QStringLiteral("the sweep that measured it is still being computed");
    else if (state && state->reset == MeasurementDataStorage::DataReset::AbscissaChanged)
        why = QStringLiteral("no whole sweep has measured it since the channel's sweep points changed");
    else
        why = QStringLiteral("no whole sweep has measured it since the trace was set up");
    return traceConfigurationDisplayingName() + QStringLiteral(" is not measured yet: ") + why;
}

bool MeasuringTraceBase::setOutputData(QList<std::complex<double>> values)
{
    // Values that the base class refuses must not be marked as given, or placeholders would pass
    // for data.
    if (!TraceBase::setOutputData(std::move(values)))
        return false;
    markDataGiven();
    return true;
}

void MeasuringTraceBase::markDataGiven()
{
    if (const std::optional<MeasurementDataStorage::DataState> state = sourceDataState())
        m_givenEpoch.store(state->epoch);
    followShowsData();
}

// Compares what the trace shows now with what it last told, and emits only the differences. It may
// be called from any thread and as often as wanted, so callers need not work out whether something
// changed.
void MeasuringTraceBase::followShowsData()
{
    if (m_followEnded)
        return;
    // The m_told fields have no lock; moving the call to the trace's own thread keeps them on one
    // thread and the signals with them.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &MeasuringTraceBase::followShowsData, Qt::QueuedConnection);
        return;
    }
    const bool shows = showsData();
    const int points = shownPoints();
    const bool showsChanged = shows != m_toldShowsData;
    const bool pointsChanged = points != m_toldShownPoints;
    // Both fields are stored before the first signal, so a slot that leads back here finds no
    // difference and the calls end.
    m_toldShowsData = shows;
    m_toldShownPoints = points;
    if (showsChanged)
        emit showsDataChanged();
    if (pointsChanged)
        emit shownPointsChanged();
}

std::function<void()> MeasuringTraceBase::shownFollower()
{
    // The mark can run after the trace is gone, so the function holds a QPointer and does nothing
    // then.
    return [trace = QPointer<MeasuringTraceBase>(this)] {
        if (MeasuringTraceBase* alive = trace.data())
            alive->followShowsData();
    };
}

QFuture<void> MeasuringTraceBase::onBeginUpdateAbscissa()
{
    // The storage has started the values on the new points again: placeholders until swept.
    followShowsData();
    return TraceBase::onBeginUpdateAbscissa();
}

QFuture<void> MeasuringTraceBase::onDataConfigurationChanged()
{
    return requestTraceHoldReset();
}

QFuture<void> MeasuringTraceBase::requestTraceHoldClear()
{
    // Smoothing is the stage right before the hold, so the hold gets its input afresh without the
    // earlier stages being computed again.
    return requestRestartFromStage(smoothingStage().get());
}

QFuture<void> MeasuringTraceBase::requestTraceHoldReset()
{
    return m_hold->requestReset();
}

void MeasuringTraceBase::setSupportedPorts(const QSet<vna::ScanPorts>& ports)
{
    if (ports == m_supportedPorts)
        return;
    m_supportedPorts = ports;
    emit supportedPortsChanged();
}

void MeasuringTraceBase::setImpedanceProvider(const IImpedanceProvider* provider)
{
    // The handle covers impedanceChanged alone; the call below cuts the remaining connections from
    // the old provider, such as the one to its reset signal.
    disconnect(m_impedanceConnection);
    if (m_impedanceProvider)
        disconnect(m_impedanceProvider.data(), nullptr, this, nullptr);
    m_impedanceProvider = provider;
    if (!provider)
        return;
    // The result is not used: setting a provider takes over its impedances but does not restart
    // the processing.
    updatePortImpedances();
    // A changed impedance, and a provider re-pointed to other impedances (Z conversion switched on
    // or off), both reach the trace.
    const auto follow = [this] {
        // The provider serves other ports too, so the chain restarts only when one of this trace's
        // two impedances has really changed.
        if (updatePortImpedances())
            requestRestartProcessing();
    };
    m_impedanceConnection = connect(provider, &IImpedanceProvider::impedanceChanged, this, follow);
    connect(provider, &IImpedanceProvider::reset, this, follow);
}

bool MeasuringTraceBase::updatePortImpedances()
{
    const IImpedanceProvider* provider = m_impedanceProvider.data();
    if (!provider)
        return false;
    const vna::ScanPorts pair = ports();
    const auto impedanceOf = [provider](int port, std::complex<double> current) {
        // A port that the provider does not know keeps its impedance: with portsCount() 2, ports 0
        // and 1 are asked and port 2 stays as it was.
        return port >= 0 && port < provider->portsCount() ? provider->impedance(port) : current;
    };
    bool changed = false;
    const auto test = impedanceOf(pair.testPort, m_impedances.testImpedance());
    if (!impedancesEqual(test, m_impedances.testImpedance())) {
        m_impedances.setTestImpedance(test);
        changed = true;
    }
    const auto active = impedanceOf(pair.activePort, m_impedances.activeImpedance());
    if (!impedancesEqual(active, m_impedances.activeImpedance())) {
        m_impedances.setActiveImpedance(active);
        changed = true;
    }
    return changed;
}

// Each step waits for the one before. The chain is halted first so that it does not compute while
// the subscription is being exchanged, and portsChanged() comes last, when the new ports are in
// place and the restart is done.
QFuture<void> MeasuringTraceBase::changePorts(std::function<void()> resubscribe)
{
    const QFuture<void> halted = pipeline().requestSetState(pipe::State::Stopped);
    const QFuture<void> resubscribed =
        details::then(halted, this, [this, resubscribe = std::move(resubscribe)] {
            resubscribe();
            return pipeline().requestSetState(pipe::State::Running);
        });
    const QFuture<void> restarted =
        details::then(resubscribed, this, [this] { return requestRestartProcessing(); });
    return details::then(restarted, this, [this] { emit portsChanged(); });
}

void MeasuringTraceBase::watchStorage(IDataStorage<MeasureParameter>* storage)
{
    disconnect(m_storageConnection);
    // The storage interface is no QObject itself, so only a storage that is one as well can be
    // watched. For a null storage the cast gives null, and just the old connection is dropped.
    if (auto* object = dynamic_cast<QObject*>(storage))
        m_storageConnection = connect(object, &QObject::destroyed, this, [this] { forgetStorage(); });
}

QString MeasuringTraceBase::constructMeasureParameterDisplayName() const
{
    const vna::ScanPorts pair = ports();
    const int test = pair.testPort + 1;
    const int active = pair.activePort + 1;
    // Both numbers get the width of the longer one so that they can be told apart: a type named S
    // with ports 0 and 11 gives S0112, and with ports 1 and 0 it gives S21.
    const int width = decimalDigits(std::max({test, active, 1}));
    return QStringLiteral("%1%2%3").arg(traceType().traceName(),
                                        QStringLiteral("%1").arg(test, width, 10, QLatin1Char('0')),
                                        QStringLiteral("%1").arg(active, width, 10, QLatin1Char('0')));
}

BaseMeasureParameterTrace::BaseMeasureParameterTrace(const MeasureParameter& parameter, TraceType type,
                                                     utils::Association<const CableCorrectionSettings> cable)
    : MeasuringTraceBase(std::make_shared<TraceSourceDataStage>(), MeasurementFormatFactory::create(type),
                         std::move(cable)),
      m_source(std::make_unique<MeasureParameterDataSource>(parameter))
{}

BaseMeasureParameterTrace::~BaseMeasureParameterTrace()
{
    // A trace that goes tells nothing more.
    stopFollowingShowsData();
    // Has to happen here, while m_source still exists: the storage knows this trace by its pointer
    // and must not keep it beyond the destructor.
    deinitStorage();
}

void BaseMeasureParameterTrace::initStorage(dud::not_null<IDataStorage<MeasureParameter>*> storage)
{
    // Setting the same storage again keeps the subscription and the running pipeline.
    if (m_source->storage() == storage.get())
        return;
    if (m_source->storage()) {
        // Moving to another storage builds the chain again from scratch.
        deinitializePipeline();
        // Goes to the old storage, so it must come before setStorage().
        unsubscribe();
    }
    m_source->setStorage(storage.get());
    watchStorage(storage.get());
    // The subscription reads the storage from m_source, and the pipeline takes its abscissa from
    // there, so both have to wait for setStorage().
    subscribe();
    initializePipeline();
}

// Runs on the storage's destroyed signal, which QObject sends from its own destructor, when the
// derived parts are already gone. That is why it drops the pointer without unsubscribing, unlike
// deinitStorage().
void BaseMeasureParameterTrace::forgetStorage()
{
    deinitializePipeline();
    m_source->setStorage(nullptr);
    followShowsData();
}

void BaseMeasureParameterTrace::deinitStorage()
{
    if (!m_source->storage())
        return;
    // The chain stops before the subscription ends, so that it does not read values the storage
    // has given up.
    deinitializePipeline();
    unsubscribe();
    m_source->setStorage(nullptr);
    watchStorage(nullptr);
    followShowsData();
}

std::optional<MeasurementDataStorage::DataState> BaseMeasureParameterTrace::sourceDataState() const
{
    // Only a MeasurementDataStorage keeps epochs. With another kind, or none, the result is empty
    // and showsData() answers true.
    const auto* storage = dynamic_cast<const MeasurementDataStorage*>(m_source->storage());
    if (!storage)
        return std::nullopt;
    return storage->dataState(this);
}

vna::ScanPorts BaseMeasureParameterTrace::ports() const
{
    return m_source->measureParameter().ports();
}

QFuture<void> BaseMeasureParameterTrace::requestSetPorts(vna::ScanPorts newPorts)
{
    if (newPorts == ports())
        return utils::readyFuture();
    const MeasureParameter candidate(measureType(), newPorts);
    IDataStorage<MeasureParameter>* storage = m_source->storage();
    if (!storage || !storage->canSubscribe(candidate, this)) {
        // The ports stay as they are, but the signal makes listeners that already show the
        // requested pair read the valid one again.
        emit portsChanged();
        return utils::readyFuture();
    }
    return changePorts([this, candidate] {
        // unsubscribe() ends the old subscription first, and subscribe() takes its parameter from
        // m_source, so the new one has to be set in between.
        unsubscribe();
        m_source->setMeasureParameter(candidate);
        subscribe();
        afterPortsResubscribed();
    });
}

void BaseMeasureParameterTrace::subscribe()
{
    IDataStorage<MeasureParameter>* storage = m_source->storage();
    if (!storage)
        return;
    storage->subscribe(m_source->measureParameter(), this);
    // The name contains the port numbers, so it is built anew with each subscription.
    setTraceConfigurationDisplayingName(constructMeasureParameterDisplayName());
    followShowsData();
}

void BaseMeasureParameterTrace::unsubscribe()
{
    if (IDataStorage<MeasureParameter>* storage = m_source->storage())
        storage->unsubscribe(this);
    // Without a subscription the shown state can differ from what was last told.
    followShowsData();
}

void BaseMeasureParameterTrace::setupDataStage()
{
    if (auto* source = dynamic_cast<TraceSourceDataStage*>(dataStage()))
        source->requestSetSourceData(m_source.get());
}

std::shared_ptr<vna::IAbscissa> BaseMeasureParameterTrace::dataAbscissa() const
{
    return m_source->abscissa();
}

utils::Segment BaseMeasureParameterTrace::dataFullSegment() const
{
    return fullSegmentOf(*m_source);
}

void BaseMeasureParameterTrace::save(QSettings& settings, const QString&)
{
    settings.beginGroup(QStringLiteral("trace_ports"));
    // Ports are stored counting from 0, while the displayed name counts from 1.
    settings.setValue(QStringLiteral("test_port"), ports().testPort);
    settings.setValue(QStringLiteral("active_port"), ports().activePort);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("stages"));
    saveStagesSettings(settings);
    settings.endGroup();
}

void BaseMeasureParameterTrace::recall(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("trace_ports"));
    // A missing or unreadable entry becomes port 0. Like any other request, the recalled pair is
    // taken over only if the storage can subscribe to it.
    const vna::ScanPorts recalled{settings.value(QStringLiteral("test_port"), 0).toInt(),
                                  settings.value(QStringLiteral("active_port"), 0).toInt()};
    settings.endGroup();
    requestSetPorts(recalled);
    settings.beginGroup(QStringLiteral("stages"));
    recallStagesSettings(settings);
    settings.endGroup();
    // The recalled settings apply to the data at hand, not only to the next sweep.
    requestRestartProcessing();
}

} // namespace dud::core

#include <dud/core/traces/moc_measuringtracebase.cpp>
