#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggersourcecontainer.h>

#include <dud/devices/controls.h>
#include <dud/devices/vnabase.h>
#include <dud/runners/lambdatask.h>
#include <dud/runners/scheduler.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

#include <QDebug>
#include <QSettings>
#include <QTimerEvent>

#include <exception>
#include <utility>

namespace dud::core {

namespace {

const QString triggerQueueName = QStringLiteral("TriggerID");
const QString restartQueueName = QStringLiteral("RestartID");
const QString serviceQueueName = QStringLiteral("ServiceID");

// A configuration function with a future that ends when the function ran, or cancelled when
// the task dies without running (its queue was cleared or refused it).
class AwaitableTask : public runners::Task
{
public:
    explicit AwaitableTask(std::function<void()> function) : m_function(std::move(function)) {}

    ~AwaitableTask() override
    {
        if (!m_promise.isFinished()) {
            if (!m_promise.isStarted())
                m_promise.reportStarted();
            m_promise.cancel();
            m_promise.reportFinished();
        }
    }

    QFuture<void> future() { return m_promise.future(); }

    void run() override
    {
        m_promise.reportStarted();
        try {
            if (m_function)
                m_function();
        } catch (const std::exception& e) {
            qWarning() << "TriggerControl: a configuration change failed:" << e.what();
        } catch (...) {
            qWarning() << "TriggerControl: a configuration change failed";
        }
        m_promise.reportFinished();
        finish(Success);
    }

private:
    std::function<void()> m_function;
    QFutureInterface<void> m_promise;
};

// Lets one event-loop turn pass between free-running batches.
class RestartTask : public runners::Task
{
public:
    void run() override
    {
        QMetaObject::invokeMethod(this, [this] { finish(Success); }, Qt::QueuedConnection);
    }
    void cancel() override {}
};

} // namespace

TriggerControl::TriggerControl(not_null<const TriggerSourceContainer*> sources,
                               not_null<TriggerInputPortController*> inputs,
                               not_null<TriggerOutputPortController*> outputs)
    : m_scheduler(std::make_unique<runners::Scheduler>()), m_sources(sources), m_inputs(inputs), m_outputs(outputs)
{
    qRegisterMetaType<FinishStatus>();

    m_triggerQueue = m_scheduler->addQueue(triggerQueueName, 1);
    m_triggerQueue->setStartCallback([this] { onTriggerStarted(); });
    m_triggerQueue->setStopCallback([this] { onTriggerStopped(); });

    m_restartQueue = m_scheduler->addQueue(restartQueueName, 2);
    m_restartQueue->setStopCallback([this] { tryRun(); });

    m_serviceQueue = m_scheduler->addQueue(serviceQueueName, 4);
    m_serviceQueue->setStartCallback([this] { clearTriggerTasks(DroppedTriggers::Owe); });
    m_serviceQueue->setStopCallback([this] {
        planOwedTriggers();
        tryRun();
    });

    connect(m_sources, &TriggerSourceContainer::sourceAdded, this, [this](triggersource::Source added) {
        if (m_source == triggersource::Source::None)
            setSource(added);
    });
    connect(m_sources, &TriggerSourceContainer::sourceRemoved, this, [this](triggersource::Source removed) {
        if (removed == m_source)
            setSource(m_sources->isEmpty() ? triggersource::Source::None : m_sources->at(0));
    });
}

TriggerControl::~TriggerControl()
{
    monitor(nullptr);
    for (const auto& triggerable : std::as_const(m_triggerables)) {
        if (triggerable) {
            triggerable->disconnect(this);
            if (triggerable->modeQueue() == m_serviceQueue)
                triggerable->setModeQueue(nullptr);
        }
    }
    // No callback may reach a half-destroyed controller.
    forgetInterruptedTask();
    m_deferredEnd.reset();
    m_triggerQueue->setStartCallback({});
    m_triggerQueue->setStopCallback({});
    m_restartQueue->setStopCallback({});
    m_serviceQueue->setStartCallback({});
    m_serviceQueue->setStopCallback({});
    m_scheduler.reset();

    for (auto& waiters : m_stateWaiters) {
        for (auto& promise : waiters) {
            promise.cancel();
            promise.reportFinished();
        }
    }
}

void TriggerControl::initialize(not_null<devices::IDevicePool*> pool)
{
    const bool samePool = pool.get() == m_pool.get();
    if (m_scheduler->isStarted() && samePool)
        return;
    if (!samePool) {
        m_scheduler->stopAndRefuseTasks();
        monitor(nullptr);
        m_pool = pool.get();
        monitor(m_pool->vna());
    }
    m_scheduler->refuseTasks();
    m_scheduler->start();
    updateState();
    tryRun();
}

QFuture<void> TriggerControl::deinitalize()
{
    // A sweep that waits for an event that may never come (an external trigger) must not hold
    // the shutdown up: the running batch is interrupted first.
    if (m_scheduler->isStarted() && m_triggerQueue->hasTasks()) {
        m_finishStatus = FinishStatus::Interrupted;
        clearTriggerTasks();
    }
    return postConfigureTask([this] {
        monitor(nullptr);
        m_pool = nullptr;
        m_scheduler->stopAndRefuseTasks();
    });
}

void TriggerControl::releasePool(const devices::IDevicePool* pool)
{
    if (!pool || m_pool.get() != pool)
        return;
    if (m_scheduler->isStarted() && m_triggerQueue->hasTasks()) {
        m_finishStatus = FinishStatus::Interrupted;
        clearTriggerTasks();
    }
    monitor(nullptr);
    m_pool = nullptr;
    m_scheduler->stopAndRefuseTasks();
}

bool TriggerControl::isInitialized() const
{
    return m_scheduler->isStarted();
}

bool TriggerControl::isRunning() const
{
    return m_scheduler->isRunning();
}

QFuture<void> TriggerControl::postConfigureTask(std::function<void()> function)
{
    if (!m_scheduler->isStarted()) {
        function();
        return utils::readyFuture();
    }
    auto task = std::make_unique<AwaitableTask>(std::move(function));
    QFuture<void> future = task->future();
    m_serviceQueue->appendTask(std::move(task));
    endHardwareTriggeredBatch();
    return future;
}

void TriggerControl::endHardwareTriggeredBatch()
{
    // Under the external or encoder source the running batch waits for an edge or a pulse that
    // may never come, and a change queued behind it would wait as long. The batch ends first; the
    // source arms again after the change and the next edge starts the next batch.
    if (!m_scheduler->isStarted() || !m_triggerQueue->hasTasks())
        return;
    if (m_source == triggersource::Source::External || m_source == triggersource::Source::Encoder)
        tryInterrupt();
}

QFuture<void> TriggerControl::requestAppend(not_null<Triggerable*> triggerable)
{
    return postConfigureTask([this, t = QPointer<Triggerable>(triggerable.get())] {
        if (t)
            insertImpl(t);
    });
}

QFuture<void> TriggerControl::requestRemove(not_null<Triggerable*> triggerable)
{
    // The raw pointer is only compared and disconnected: the object may be gone by then.
    return postConfigureTask([this, t = triggerable.get()] { removeImpl(t); });
}

QFuture<void> TriggerControl::requestPreset()
{
    return postConfigureTask([this] {
        setSource(m_sources->isEmpty() ? triggersource::Source::None : m_sources->at(0));
        setScope(Scope::AllChannels);
    });
}

QFuture<void> TriggerControl::requestScope(Scope scope)
{
    return postConfigureTask([this, scope] { setScope(scope); });
}

QFuture<void> TriggerControl::requestSource(triggersource::Source source)
{
    if (!m_sources->contains(source))
        return utils::readyFuture();
    // A new source decides when the next sweep starts: the running batch, planned under the old
    // source, ends first. A batch of a triggered source may wait for an event of that source (an
    // external edge, an encoder pulse, a bus trigger) that nobody sends once the source changes;
    // the batch a free-running source started (after an abort, too) would otherwise hold the
    // change up for a whole sweep.
    if (source != m_source && m_scheduler->isStarted() && m_triggerQueue->hasTasks())
        tryInterrupt();
    return postConfigureTask([this, source] { setSource(source); });
}

QFuture<void> TriggerControl::requestActivate(Triggerable* triggerable)
{
    activateImpl(triggerable);
    return utils::readyFuture();
}

bool TriggerControl::contains(const Triggerable* triggerable) const
{
    for (const auto& t : m_triggerables)
        if (t && t.data() == triggerable)
            return true;
    return false;
}

void TriggerControl::insertImpl(Triggerable* triggerable)
{
    connect(triggerable, &Triggerable::modeChanged, this, [this](Triggerable::StateChangeReason reason) {
        if (reason == Triggerable::StateChangeReason::UserSet)
            updateState();
    });
    // A sweep dropped because what the object measures changed is owed to the triggers waiting for it: the
    // batch is planned again once the interruption is through, as after a configuration change.
    // A sweep the analyzer refused ends alone: the batch goes on with the others, and the object is left
    // out of the batches that follow until something changes that could make its sweep fit.
    connect(triggerable, &Triggerable::interrupted, this, [this, t = QPointer<Triggerable>(triggerable)] {
        if (t && t->lastSweepWasRefused()) {
            m_batchRefused = true;
            return;
        }
        tryInterrupt(t && t->lastSweepWasDropped() ? DroppedTriggers::Owe : DroppedTriggers::End);
    });
    connect(triggerable, &Triggerable::refusalChanged, this, [this, t = QPointer<Triggerable>(triggerable)] {
        if (t && !t->isRefused() && m_scheduler->isStarted())
            tryRun();
    });
    connect(triggerable, &Triggerable::modeChangeQueued, this, [this] { endHardwareTriggeredBatch(); });
    // Connected after the object's own bookkeeping, so the immediate flag is already current.
    connect(triggerable, &Triggerable::finished, this, [this, t = QPointer<Triggerable>(triggerable)] {
        if (t && !t->lastSweepWasImmediate())
            m_batchMeasured = true;
    });
    triggerable->setModeQueue(m_serviceQueue);
    m_triggerables.append(triggerable);
    updateState();
}

void TriggerControl::removeImpl(Triggerable* triggerable)
{
    for (qsizetype i = 0; i < m_triggerables.size(); ++i) {
        if (m_triggerables.at(i).data() == triggerable) {
            triggerable->disconnect(this);
            if (triggerable->modeQueue() == m_serviceQueue)
                triggerable->setModeQueue(nullptr);
            break;
        }
    }
    m_triggerables.removeIf([triggerable](const QPointer<Triggerable>& t) { return !t || t.data() == triggerable; });
    if (m_active == triggerable)
        m_active = nullptr;
    updateState();
}

void TriggerControl::activateImpl(Triggerable* triggerable)
{
    if (m_active == triggerable)
        return;
    m_active = triggerable;
    if (m_scope == Scope::ActiveChannel) {
        tryInterrupt();
        tryRestart();
    }
}

void TriggerControl::setScope(Scope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit scopeChanged();
}

void TriggerControl::setSource(triggersource::Source source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

void TriggerControl::setState(State state)
{
    m_state = state;
    auto it = m_stateWaiters.find(state);
    if (it == m_stateWaiters.end())
        return;
    const QList<QFutureInterface<void>> waiters = std::move(it.value());
    m_stateWaiters.erase(it);
    for (auto promise : waiters)
        promise.reportFinished();
}

void TriggerControl::updateState()
{
    bool anyActive = false;
    for (const auto& t : std::as_const(m_triggerables)) {
        if (t && t->mode() != Triggerable::Mode::Hold) {
            anyActive = true;
            break;
        }
    }
    setState(anyActive ? State::WaitingForTrigger : State::Hold);
}

QFuture<void> TriggerControl::waitState(State state)
{
    if (m_state == state)
        return utils::readyFuture();
    QFutureInterface<void> promise;
    promise.reportStarted();
    m_stateWaiters[state].append(promise);
    return promise.future();
}

bool TriggerControl::isVnaReady() const
{
    if (!m_pool)
        return false;
    devices::VnaBase* vna = m_pool->vna();
    return vna && vna->connectionState() == devices::VnaBase::Connected;
}

std::unique_ptr<runners::Task> TriggerControl::makeArmingTask() const
{
    return std::make_unique<runners::LambdaTask>([pool = m_pool] {
        devices::VnaBase* vna = pool ? pool->vna() : nullptr;
        if (!vna)
            return;
        if (devices::ITriggerControl* control = vna->triggerControl())
            (void)control->arm();
    });
}

bool TriggerControl::scheduleForceRun()
{
    if (m_exclusivePending || m_triggerables.isEmpty() || !m_pool || !isVnaReady())
        return false;

    std::vector<std::unique_ptr<runners::Task>> tasks;
    for (const auto& t : std::as_const(m_triggerables)) {
        if (!t || t->mode() == Triggerable::Mode::Hold || t->isRefused())
            continue;
        if (m_scope == Scope::ActiveChannel && (!m_active || m_active != t))
            continue;
        std::unique_ptr<runners::Task> task = t->makeTriggerTask(m_pool);
        if (!task)
            continue;
        connect(task.get(), &runners::Task::finished, this,
                [t = QPointer<Triggerable>(t)](runners::Task::Status status) {
                    if (status == runners::Task::Success && t)
                        t->finalize();
                });
        tasks.push_back(std::move(task));
    }
    if (tasks.empty())
        return false;
    if (m_source == triggersource::Source::External || m_source == triggersource::Source::Encoder)
        m_triggerQueue->appendTask(makeArmingTask());
    m_triggerQueue->appendTasks(std::move(tasks));
    return true;
}

void TriggerControl::onTriggerStarted()
{
    m_batchRunning = true;
    m_batchWaiters.append(std::exchange(m_plannedWaiters, {}));
    m_batchMeasured = false;
    m_batchRefused = false;
    emit triggered();
    setState(State::Measuring);
}

void TriggerControl::onTriggerStopped()
{
    const FinishStatus status = std::exchange(m_finishStatus, FinishStatus::Completed);
    // A cleared queue stops at once, but its sweep goes on until the triggerable has stopped it:
    // until then the batch still measures.
    if (m_interruptedTask && !m_interruptedTask->isFinished()) {
        m_deferredEnd = status;
        return;
    }
    endBatch(status);
}

void TriggerControl::endBatch(FinishStatus status)
{
    // A batch with a sweep the analyzer refused did not sweep all it was to.
    if (std::exchange(m_batchRefused, false))
        status = FinishStatus::Interrupted;
    m_lastBatchIdle = status == FinishStatus::Completed && !m_batchMeasured;
    m_batchRunning = false;
    QList<SweepWaiter> ended = std::exchange(m_batchWaiters, {});
    ended.append(std::exchange(m_endingWaiters, {}));
    emit finished(status);
    for (const SweepWaiter& waiter : ended)
        waiter->finish();
    updateState();
    tryRestart();
}

bool TriggerControl::isAvailableForRestart() const
{
    return !m_restartQueue->hasTasks() && !m_exclusivePending && !m_idleRestartTimer.isActive();
}

bool TriggerControl::hasScheduledTriggers() const
{
    return m_triggerQueue->hasTasks() || m_restartQueue->hasTasks();
}

void TriggerControl::tryRestart()
{
    if (!triggersource::isFreeRunning(m_source) || !isAvailableForRestart())
        return;
    if (m_lastBatchIdle) {
        m_idleRestartTimer.start(idleRestartIntervalMs, Qt::CoarseTimer, this);
        return;
    }
    postRestart();
}

void TriggerControl::postRestart()
{
    m_restartQueue->appendTask(std::make_unique<RestartTask>());
}

void TriggerControl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_idleRestartTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_idleRestartTimer.stop();
    m_lastBatchIdle = false;
    if (m_scheduler->isStarted() && triggersource::isFreeRunning(m_source) && isAvailableForRestart())
        postRestart();
}

void TriggerControl::tryRun()
{
    if (triggersource::isFreeRunning(m_source) && !hasScheduledTriggers() && !m_idleRestartTimer.isActive())
        scheduleForceRun();
}

QFuture<void> TriggerControl::trigger(triggersource::Source source)
{
    if (!m_scheduler->isStarted())
        return utils::readyFuture();
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    const QFuture<void> swept = waiter->future();
    if (m_pendingWaitTask && source == m_source) {
        WaitForTriggerTask* task = m_pendingWaitTask.data();
        m_pendingWaitTask = nullptr;
        QMetaObject::invokeMethod(task, [task] { task->release(); }, Qt::QueuedConnection);
        waitForBatch(std::move(waiter));
        return swept;
    }
    // A trigger that cannot start a batch is dropped here: deferring it would clear the
    // planned sweeps (an exclusive sweep among them) for nothing.
    if (source != m_source || triggersource::isFreeRunning(m_source))
        return utils::readyFuture();
    if (m_scheduler->isRunning()) {
        m_serviceQueue->appendFuncAsTask(
            [this, source, waiter = std::move(waiter)]() mutable { softwareTrigger(source, std::move(waiter)); });
        return swept;
    }
    softwareTrigger(source, std::move(waiter));
    return swept;
}

void TriggerControl::softwareTrigger(triggersource::Source source, SweepWaiter waiter)
{
    // A trigger given by the user tries the sweeps the analyzer refused again.
    if (source == m_source && !triggersource::isFreeRunning(m_source))
        clearRefusals();
    // A trigger that plans nothing ends here, with its waiter.
    if (source == m_source && !triggersource::isFreeRunning(m_source) && scheduleForceRun())
        waitForBatch(std::move(waiter));
}

void TriggerControl::waitForBatch(SweepWaiter waiter)
{
    (m_batchRunning ? m_batchWaiters : m_plannedWaiters).append(std::move(waiter));
}

void TriggerControl::planOwedTriggers()
{
    QList<SweepWaiter> owed = std::exchange(m_owedWaiters, {});
    if (owed.isEmpty() || triggersource::isFreeRunning(m_source) || !m_scheduler->isStarted())
        return;
    // A batch planned meanwhile (by a trigger the change let through) sweeps what they wait for.
    if (!m_triggerQueue->hasTasks() && !scheduleForceRun())
        return;
    for (SweepWaiter& waiter : owed)
        waitForBatch(std::move(waiter));
}

void TriggerControl::interrupt()
{
    tryInterrupt();
}

void TriggerControl::restart()
{
    tryInterrupt();
}

QFuture<void> TriggerControl::abort()
{
    // Disarmed before the queues are cleared: the change that follows the interruption plans the
    // next batch, which must find nothing armed for one sweep.
    const QList<QPointer<Triggerable>> triggerables = m_triggerables;
    for (const auto& t : triggerables) {
        if (t)
            t->finalize();
    }
    if (!m_batchRunning) {
        tryInterrupt();
        updateState();
        return utils::readyFuture();
    }
    // Ends with the batch, when its sweep has stopped; the state then follows the modes.
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    const QFuture<void> stopped = waiter->future();
    m_endingWaiters.append(std::move(waiter));
    tryInterrupt();
    return stopped;
}

void TriggerControl::tryInterrupt(DroppedTriggers dropped)
{
    m_finishStatus = FinishStatus::Interrupted;
    clearTriggerTasks(dropped);
    m_serviceQueue->appendFuncAsTask([] {});
}

void TriggerControl::clearTriggerTasks(DroppedTriggers dropped)
{
    if (dropped == DroppedTriggers::Owe) {
        m_owedWaiters.append(std::exchange(m_plannedWaiters, {}));
        m_owedWaiters.append(std::exchange(m_batchWaiters, {}));
    } else {
        m_plannedWaiters.clear();
        m_owedWaiters.clear();
        // The running batch's end ends its waiters, whatever is queued meanwhile: an abort sweeps
        // nothing again for them.
        m_endingWaiters.append(std::exchange(m_batchWaiters, {}));
    }
    m_exclusivePending = false;
    m_pendingWaitTask = nullptr;
    m_idleRestartTimer.stop();
    const bool batchDropped = m_triggerQueue->hasTasks();
    runners::Task* running = m_triggerQueue->runningTask();
    if (running && !running->isFinished()) {
        forgetInterruptedTask();
        m_interruptedTask = running;
        m_interruptedTaskFinished =
            connect(running, &runners::Task::finished, this, &TriggerControl::onInterruptedTaskEnded);
        m_interruptedTaskDestroyed =
            connect(running, &QObject::destroyed, this, &TriggerControl::onInterruptedTaskEnded);
    }
    m_triggerQueue->clear();
    m_restartQueue->clear();
    // A batch dropped after its arming step and before its sweep took the arming leaves none behind:
    // a later sweep, of another source too, would wait for an edge. An external batch arms again.
    if (batchDropped && m_pool) {
        if (devices::VnaBase* vna = m_pool->vna()) {
            if (devices::ITriggerControl* control = vna->triggerControl())
                control->disarm();
        }
    }
    // Nothing was running: the interruption has no batch to end.
    if (!m_triggerQueue->hasTasks())
        m_finishStatus = FinishStatus::Completed;
}

void TriggerControl::onInterruptedTaskEnded()
{
    forgetInterruptedTask();
    if (!m_scheduler)
        return; // the controller is being destroyed
    if (const std::optional<FinishStatus> status = std::exchange(m_deferredEnd, std::nullopt))
        endBatch(*status);
}

void TriggerControl::forgetInterruptedTask()
{
    disconnect(m_interruptedTaskFinished);
    disconnect(m_interruptedTaskDestroyed);
    m_interruptedTaskFinished = {};
    m_interruptedTaskDestroyed = {};
    m_interruptedTask = nullptr;
}

QFuture<void> TriggerControl::requestExclusiveTrigger(not_null<Triggerable*> triggerable, ExclusiveRunMode mode)
{
    if (!m_scheduler->isStarted() || !m_pool || !isVnaReady())
        return utils::canceledFuture<void>();

    endHardwareTriggeredBatch();
    m_exclusivePending = true;
    std::unique_ptr<runners::Task> task = triggerable->makeTriggerTask(m_pool);
    if (!task) {
        m_exclusivePending = false;
        return utils::canceledFuture<void>();
    }

    QFutureInterface<void> promise;
    promise.reportStarted();
    QPointer<Triggerable> target(triggerable.get());
    connect(task.get(), &runners::Task::finished, this, [this, promise, target](runners::Task::Status status) mutable {
        m_exclusivePending = false;
        if (status != runners::Task::Success)
            promise.cancel();
        else if (target)
            target->finalize();
        promise.reportFinished();
    });
    connect(task.get(), &QObject::destroyed, this, [this, promise]() mutable {
        if (promise.isFinished())
            return;
        m_exclusivePending = false;
        promise.cancel();
        promise.reportFinished();
    });

    m_serviceQueue->appendFuncAsTask([this, mode, owned = std::move(task)]() mutable {
        if (mode == ExclusiveRunMode::Triggered) {
            if (!triggersource::isFreeRunning(m_source)) {
                auto wait = std::make_unique<WaitForTriggerTask>();
                m_pendingWaitTask = wait.get();
                m_triggerQueue->appendTask(std::move(wait));
            } else if (m_source == triggersource::Source::External) {
                m_triggerQueue->appendTask(makeArmingTask());
            }
        }
        m_triggerQueue->appendTask(std::move(owned));
    });
    return promise.future();
}

void TriggerControl::exclusiveTrigger(Triggerable* triggerable)
{
    if (triggerable)
        requestExclusiveTrigger(triggerable, ExclusiveRunMode::Immediate);
}

bool TriggerControl::isWaitingForExclusiveTrigger() const
{
    return !m_pendingWaitTask.isNull();
}

void TriggerControl::monitor(devices::VnaBase* vna)
{
    disconnect(m_vnaConnection);
    m_vnaConnection = {};
    m_vnaConnected = vna && vna->connectionState() == devices::VnaBase::Connected;
    if (vna)
        m_vnaConnection = connect(vna, &devices::VnaBase::connectionStateChanged, this,
                                  [this] { onVnaConnectionStateChanged(); });
}

void TriggerControl::onVnaConnectionStateChanged()
{
    if (!m_pool || !m_pool->vna())
        return;
    const bool connected = m_pool->vna()->connectionState() == devices::VnaBase::Connected;
    const bool wasConnected = std::exchange(m_vnaConnected, connected);
    if (!connected) {
        // The connection ended (lost, or left): a single sweep it cut short, or that was still to come, has
        // failed for good, and its channel is held again (disarmed before the queues are cleared, as an abort
        // does): the next connection sweeps the continuous channels only.
        if (wasConnected) {
            const QList<QPointer<Triggerable>> triggerables = m_triggerables;
            for (const auto& t : triggerables) {
                if (t)
                    t->finalize();
            }
        }
        tryInterrupt();
        if (wasConnected && !m_batchRunning)
            updateState();
        return;
    }
    // The analyzer connected again: the sweeps it refused are tried again.
    clearRefusals();
    if (triggersource::isFreeRunning(m_source))
        tryRun();
}

void TriggerControl::clearRefusals()
{
    const QList<QPointer<Triggerable>> triggerables = m_triggerables;
    for (const auto& t : triggerables) {
        if (t)
            t->clearRefusal();
    }
}

void TriggerControl::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("source"), static_cast<int>(m_source));
    settings.setValue(QStringLiteral("scope"), static_cast<int>(m_scope));
    settings.setValue(QStringLiteral("state"), static_cast<int>(m_state));
}

void TriggerControl::recall(QSettings& settings)
{
    const auto readInt = [&settings](const QString& key, int fallback) {
        bool ok = false;
        const int value = settings.value(key, fallback).toInt(&ok);
        return ok ? value : fallback;
    };
    const auto source = static_cast<triggersource::Source>(readInt(QStringLiteral("source"), 0));
    if (m_sources->contains(source))
        setSource(source);
    const int scope = readInt(QStringLiteral("scope"), 1);
    setScope(scope == 0 ? Scope::ActiveChannel : Scope::AllChannels);
    const int state = readInt(QStringLiteral("state"), 0);
    setState(state >= 0 && state <= 2 ? static_cast<State>(state) : State::Hold);
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggercontrol.cpp>
