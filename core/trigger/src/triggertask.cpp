#include <dud/core/trigger/triggertask.h>

#include <QDebug>
#include <QPointer>

#include <exception>

namespace dud::core {

TriggerTask::TriggerTask(utils::Association<Triggerable> triggerable, utils::Association<devices::IDevicePool> pool)
    : m_triggerable(std::move(triggerable)), m_pool(std::move(pool))
{
}

TriggerTask::~TriggerTask() = default;

void TriggerTask::run()
{
    Triggerable* triggerable = m_triggerable.get();
    if (!triggerable) {
        tryEmitFinished(Failure);
        return;
    }
    m_running = true;
    connect(triggerable, &QObject::destroyed, this, [this] { tryEmitFinished(Failure); });
    connect(triggerable, &Triggerable::interrupted, this, [this] { tryEmitFinished(Failure); });
    connect(triggerable, &Triggerable::finished, this, [this] { tryEmitFinished(Success); });

    // Marks the call so that a sweep ending inside it counts as immediate. A sweep that cannot
    // start by throwing ends the task instead of leaving it waiting.
    QPointer<Triggerable> guard(triggerable);
    triggerable->setInTriggerCall(true);
    try {
        triggerable->trigger(m_pool);
    } catch (const std::exception& e) {
        qWarning() << "TriggerTask: the sweep could not start:" << e.what();
        if (guard)
            guard->setInTriggerCall(false);
        tryEmitFinished(Failure);
        return;
    } catch (...) {
        qWarning() << "TriggerTask: the sweep could not start";
        if (guard)
            guard->setInTriggerCall(false);
        tryEmitFinished(Failure);
        return;
    }
    if (guard)
        guard->setInTriggerCall(false);
}

void TriggerTask::cancel()
{
    Triggerable* triggerable = m_triggerable.get();
    if (!m_running || !triggerable) {
        // Not sweeping (not run yet, or its object is gone): nothing will report the end.
        tryEmitFinished(Failure);
        return;
    }
    const bool sweeping = triggerable->isOnTrigger();
    try {
        triggerable->interrupt();
    } catch (...) {
        qWarning() << "TriggerTask: interrupting the sweep failed";
        tryEmitFinished(Failure);
        return;
    }
    // The interrupted() of a running sweep ends the task; when no sweep is known to run, no
    // signal may come, so end it now rather than block the scheduler.
    if (!sweeping)
        tryEmitFinished(Failure);
}

void TriggerTask::tryEmitFinished(Status status)
{
    if (m_finishedEmitted)
        return;
    m_finishedEmitted = true;
    if (Triggerable* triggerable = m_triggerable.get())
        triggerable->disconnect(this);
    finish(status);
}

AveragingTriggerTask::AveragingTriggerTask(utils::Association<Triggerable> triggerable,
                                           utils::Association<devices::IDevicePool> pool, int count)
    : m_triggerable(std::move(triggerable)), m_pool(std::move(pool)), m_count(count)
{
}

AveragingTriggerTask::~AveragingTriggerTask()
{
    if (m_current)
        m_current->disconnect(this);
}

void AveragingTriggerTask::run()
{
    m_started = true;
    if (m_count < 1 || !m_triggerable) {
        finish(Failure);
        return;
    }
    startNextTask();
}

void AveragingTriggerTask::startNextTask()
{
    if (m_inStart) {
        m_startAgain = true;
        return;
    }
    m_inStart = true;
    do {
        m_startAgain = false;
        if (m_cancelled || !m_triggerable) {
            finish(Failure);
            break;
        }
        if (m_done >= m_count) {
            finish(Success);
            break;
        }
        if (m_current)
            m_current->disconnect(this);
        m_current = std::make_unique<TriggerTask>(m_triggerable, m_pool);
        connect(m_current.get(), &runners::Task::finished, this,
                [this](Status status) { onSubtaskFinished(status); });
        m_current->execute();
    } while (m_startAgain);
    m_inStart = false;
}

void AveragingTriggerTask::onSubtaskFinished(Status status)
{
    // The sub-task is still inside its finished() emission: release it later.
    if (m_current) {
        m_current->disconnect(this);
        m_current.release()->deleteLater();
    }
    ++m_done;
    if (status != Success)
        cancel();
    startNextTask();
}

void AveragingTriggerTask::cancel()
{
    m_cancelled = true;
    if (m_current)
        m_current->cancel();
    else if (!m_started)
        runners::Task::cancel(); // ends with Failure when the scheduler reaches it
}

} // namespace dud::core
