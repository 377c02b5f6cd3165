// Decides when the analyzer sweeps: keeps the triggerable objects, the trigger source, scope
// and state, and runs every sweep as a task of its own scheduler on the GUI thread.
// Configuration changes are queued on the same scheduler ("ServiceID"), so they never overlap
// a running sweep and they drop the sweeps planned under the old configuration.
#pragma once

#include <dud/core/trigger/triggerable.h>
#include <dud/core/trigger/triggersource.h>
#include <dud/not_null.h>
#include <dud/runners/task.h>

#include <QBasicTimer>
#include <QFuture>
#include <QFutureInterface>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace dud::runners {
class Scheduler;
class TaskQueue;
} // namespace dud::runners

namespace dud::devices {
class IDevicePool;
class VnaBase;
} // namespace dud::devices

namespace dud::core {

class TriggerSourceContainer;
class TriggerInputPortController;
class TriggerOutputPortController;

class TriggerControl : public QObject
{
    Q_OBJECT

public:
    enum class State : int { Hold = 0, Measuring = 1, WaitingForTrigger = 2 };
    Q_ENUM(State)
    enum class Scope : int { ActiveChannel = 0, AllChannels = 1 };
    Q_ENUM(Scope)
    enum class FinishStatus : int { Completed = 0, Interrupted = 1 };
    Q_ENUM(FinishStatus)
    enum class ExclusiveRunMode : int { Immediate = 0, Triggered = 1 };
    Q_ENUM(ExclusiveRunMode)

    // Holds an exclusive sweep until a software trigger from the current source releases it.
    class WaitForTriggerTask : public runners::Task
    {
    public:
        void run() override {}
        void cancel() override { finish(Failure); }
        void release() { finish(Success); }
    };

    // A free-running source whose last batch measured nothing (every sweep ended inside the
    // call that started it, or none started) waits this long before the next batch, so that
    // continuous triggering without work does not keep the GUI thread busy.
    static constexpr int idleRestartIntervalMs = 100;

    TriggerControl(not_null<const TriggerSourceContainer*> sources, not_null<TriggerInputPortController*> inputs,
                   not_null<TriggerOutputPortController*> outputs);
    ~TriggerControl() override;

    void initialize(not_null<devices::IDevicePool*> pool);
    QFuture<void> deinitalize();
    // Lets the pool go at once (its owner is being destroyed): the running batch is interrupted,
    // the scheduler stops and nothing runs on that pool any more. Does nothing for another pool.
    void releasePool(const devices::IDevicePool* pool);
    bool isInitialized() const;
    bool isRunning() const;
    // The device pool the trigger system was initialized with; null once de-initialized.
    devices::IDevicePool* pool() const { return m_pool.get(); }

    QFuture<void> requestAppend(not_null<Triggerable*> triggerable);
    QFuture<void> requestRemove(not_null<Triggerable*> triggerable);
    QFuture<void> requestPreset();
    QFuture<void> requestScope(Scope scope);
    QFuture<void> requestSource(triggersource::Source source);
    QFuture<void> requestActivate(Triggerable* triggerable);
    bool contains(const Triggerable* triggerable) const;

    // Starts a batch under `source`, or releases the exclusive sweep that waits for it. The future
    // ends once the batch this trigger started or released has ended, however it ended; at once when
    // the trigger starts none (another source, a free-running one, nothing to sweep). A batch that a
    // configuration change drops before it ended is planned again once the change is made.
    QFuture<void> trigger(triggersource::Source source);
    // Ends the running batch; a free-running source then starts the next one, and a channel
    // armed for one sweep is swept again.
    void interrupt();
    void restart();
    // The user's abort: ends the running and planned sweeps, and every channel armed for one
    // sweep falls back to hold, so nothing is swept for it until it is armed again. The future
    // ends once the running batch has really stopped (at once when none runs).
    QFuture<void> abort();

    QFuture<void> requestExclusiveTrigger(not_null<Triggerable*> triggerable, ExclusiveRunMode mode);
    void exclusiveTrigger(Triggerable* triggerable);
    bool isWaitingForExclusiveTrigger() const;

    QFuture<void> waitState(State state);

    State currentState() const { return m_state; }
    triggersource::Source source() const { return m_source; }
    Scope scope() const { return m_scope; }
    const TriggerSourceContainer* availableSources() const { return m_sources; }
    TriggerInputPortController* triggerInputPortController() const { return m_inputs; }
    TriggerOutputPortController* triggerOutputPortController() const { return m_outputs; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void sourceChanged();
    void scopeChanged();
    void triggered();
    void finished(dud::core::TriggerControl::FinishStatus status);

private:
    void onVnaConnectionStateChanged();
    QFuture<void> postConfigureTask(std::function<void()> function);
    void insertImpl(Triggerable* triggerable);
    void removeImpl(Triggerable* triggerable);
    void activateImpl(Triggerable* triggerable);
    void setScope(Scope scope);
    void setSource(triggersource::Source source);
    void setState(State state);
    void updateState();

    // Queues a batch of the channels the scope takes; false when none was queued.
    bool scheduleForceRun();
    std::unique_ptr<runners::Task> makeArmingTask() const;
    void tryRestart();
    void postRestart();
    void tryRun();
    bool isAvailableForRestart() const;
    bool hasScheduledTriggers() const;
    using SweepWaiter = std::shared_ptr<QPromise<void>>;
    void softwareTrigger(triggersource::Source source, SweepWaiter waiter);
    // Ends the waiter with the running batch, or with the next one to start.
    void waitForBatch(SweepWaiter waiter);
    void planOwedTriggers();
    // Drops the planned and running sweeps. The triggers waiting for them end (an abort), or are owed
    // (a configuration change drops them: planOwedTriggers() plans them again once it is made).
    enum class DroppedTriggers { End, Owe };
    void tryInterrupt(DroppedTriggers dropped = DroppedTriggers::End);
    // Interrupts the running batch when the source is one the analyzer waits for (external, encoder).
    void endHardwareTriggeredBatch();
    void clearTriggerTasks(DroppedTriggers dropped = DroppedTriggers::End);
    bool isVnaReady() const;
    void monitor(devices::VnaBase* vna);

    void onTriggerStarted();
    void onTriggerStopped();
    void endBatch(FinishStatus status);
    // Something that could make the sweeps the analyzer refused fit has changed: each is tried again.
    void clearRefusals();
    void onInterruptedTaskEnded();
    void forgetInterruptedTask();
    void timerEvent(QTimerEvent* event) override;

    bool m_exclusivePending = false;
    QPointer<WaitForTriggerTask> m_pendingWaitTask;
    QList<QPointer<Triggerable>> m_triggerables;
    // Guarded: a pool destroyed while the trigger system still holds it reads as none.
    utils::Association<devices::IDevicePool> m_pool;
    std::unique_ptr<runners::Scheduler> m_scheduler;
    runners::TaskQueue* m_triggerQueue = nullptr;
    runners::TaskQueue* m_restartQueue = nullptr;
    runners::TaskQueue* m_serviceQueue = nullptr;
    triggersource::Source m_source = triggersource::Source::None;
    Scope m_scope = Scope::AllChannels;
    State m_state = State::Hold;
    const TriggerSourceContainer* m_sources;
    TriggerInputPortController* m_inputs;
    TriggerOutputPortController* m_outputs;
    QPointer<Triggerable> m_active;
    FinishStatus m_finishStatus = FinishStatus::Completed;
    // The sweep task that was running when its batch was interrupted: the batch ends when that
    // task really has, not when its queue was cleared.
    QPointer<runners::Task> m_interruptedTask;
    std::optional<FinishStatus> m_deferredEnd;
    QMetaObject::Connection m_interruptedTaskFinished;
    QMetaObject::Connection m_interruptedTaskDestroyed;
    QHash<State, QList<QFutureInterface<void>>> m_stateWaiters;

    QMetaObject::Connection m_vnaConnection;
    // The monitored analyzer was connected at its last change of connection state.
    bool m_vnaConnected = false;
    // The callers of trigger() waiting for the batch they started: the one to start next, the
    // running one, and those a configuration change dropped. A waiter no list holds has ended.
    QList<SweepWaiter> m_plannedWaiters;
    QList<SweepWaiter> m_batchWaiters;
    QList<SweepWaiter> m_owedWaiters;
    // Those of an interrupted batch: they end when it has ended.
    QList<SweepWaiter> m_endingWaiters;
    bool m_batchRunning = false;
    bool m_batchMeasured = false;
    bool m_lastBatchIdle = false;
    // A sweep of the running batch was refused by the analyzer.
    bool m_batchRefused = false;
    QBasicTimer m_idleRestartTimer;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::TriggerControl::FinishStatus)
