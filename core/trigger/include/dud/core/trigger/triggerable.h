// The base of everything the trigger control can sweep: a trigger mode and the signals of one
// sweep. Implementations (the measurement channels) answer makeTriggerTask, trigger and
// interrupt; the base keeps the mode and the on-trigger flag.
#pragma once

#include <dud/devices/vnabase.h>
#include <dud/utils/association.h>

#include <QFuture>
#include <QObject>

#include <memory>

namespace dud::runners {
class Task;
class TaskQueue;
} // namespace dud::runners

namespace dud::core {

class TriggerablePrivate;

class Triggerable : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    enum class Mode : int { Hold = 0, Single = 1, Continuous = 2 };
    Q_ENUM(Mode)
    enum class StateChangeReason : int { UserSet = 0, SingleEnded = 1 };
    Q_ENUM(StateChangeReason)

    explicit Triggerable(QObject* parent = nullptr);
    ~Triggerable() override;

    // The task that sweeps this object once (or several times) on the given device pool.
    virtual std::unique_ptr<runners::Task> makeTriggerTask(utils::Association<devices::IDevicePool> pool) = 0;
    // Starts one sweep: emits started() first, and finished() or interrupted() when the sweep
    // ends, possibly from another thread. A sweep that cannot start must still end with
    // interrupted() (or finished()), otherwise its trigger task waits.
    virtual void trigger(utils::Association<devices::IDevicePool> pool) = 0;
    // Stops the running sweep; the implementation then emits interrupted().
    virtual void interrupt() = 0;

    Mode mode() const;
    // True from started() until finished() or interrupted().
    bool isOnTrigger() const;

    // Queued on the trigger control's service queue while this object is in its list, so a mode
    // change never lands inside a sweep; applied at once (ready future) otherwise.
    QFuture<void> requestSetMode(Mode mode);
    void setMode(Mode mode) { requestSetMode(mode); }

    // End of a successful sweep: Single falls back to Hold.
    void finalize();

    // The queue of mode changes (the trigger control's "ServiceID" queue), null for none.
    void setModeQueue(runners::TaskQueue* queue);
    runners::TaskQueue* modeQueue() const;

    // Whether the last sweep ended inside the call of trigger() that started it (nothing was
    // measured asynchronously); the trigger control slows free-running restarts down then.
    bool lastSweepWasImmediate() const;
    // Whether the last sweep that ended was dropped by a change of what this object measures (its
    // interrupted() came from dropSweep()): the trigger control plans its batch again.
    bool lastSweepWasDropped() const;

    // Whether the analyzer refused this object's last sweep (a stimulus beyond its model) and nothing
    // has changed since that could make it fit: the trigger control does not start it again on its own
    // until then. refusal() names what does not fit.
    bool isRefused() const;
    QString refusal() const;
    // Whether the last sweep that ended was refused (its interrupted() came from refuseSweep()).
    bool lastSweepWasRefused() const;
    // Something that could make a refused sweep fit has changed (the object's settings, a trigger or a
    // mode given by the user, the analyzer connected again): the object sweeps again. A refusal of a
    // sweep that started before the change is not kept.
    void clearRefusal();

signals:
    void started();
    void finished();
    void interrupted();
    void modeChanged(dud::core::Triggerable::StateChangeReason reason);
    // A mode change was queued on the mode queue (it applies when the queue reaches it).
    void modeChangeQueued();
    // isRefused() or refusal() changed.
    void refusalChanged();

protected:
    // Ends the running sweep as dropped by a change of what this object measures: interrupted(), with
    // lastSweepWasDropped() true until the next sweep ends.
    void dropSweep();
    // Ends the running sweep as refused by the analyzer, which names what does not fit: interrupted(),
    // with isRefused() true until something changes (a change since the sweep started ends it as
    // interrupted only: the next sweep takes the change).
    void refuseSweep(const QString& reason);

private:
    friend class TriggerTask;
    TriggerablePrivate* d_func() { return m_d.get(); }
    const TriggerablePrivate* d_func() const { return m_d.get(); }
    void applyMode(Mode mode);
    void setInTriggerCall(bool inCall);

    std::unique_ptr<TriggerablePrivate> m_d;
};

} // namespace dud::core
