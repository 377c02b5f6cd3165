/*
 * Runs tasks from several queues one at a time, taking the next from the waiting queue with the
 * highest priority. Appending, starting and finishing post a call to the event loop; it picks a
 * task, runs it and keeps it as the running one until a second posted call destroys it and picks
 * again. A queue is served from its first picked task until it runs empty or is cleared; its start
 * and stop callbacks mark the two ends. The queues belong to the scheduler, and all of this state
 * is used without locks.
 */
#include <dud/runners/scheduler.h>

#include <QDebug>
#include <algorithm>
#include <exception>

namespace dud::runners {

Scheduler::Scheduler(QObject* parent) : QObject(parent) {}

Scheduler::~Scheduler()
{
    m_started = false;
    // Tasks appended by code that runs during the destruction are dropped.
    m_refusing = true;
    if (m_running) {
        Task* running = m_running.get();
        // Disconnected before the cancel, so that its finished signal does not reach a scheduler
        // being destroyed.
        running->disconnect(this);
        if (!m_runningFinished)
            running->cancel();
        m_running.reset();
    }
    m_queues.clear();
}

TaskQueue* Scheduler::addQueue(const QString& name, int priority)
{
    const int order = static_cast<int>(m_queues.size());
    m_queues.push_back(std::unique_ptr<TaskQueue>(new TaskQueue(this, name, std::clamp(priority, 1, 4), order)));
    m_queues.back()->moveToThread(thread());
    return m_queues.back().get();
}

TaskQueue* Scheduler::queue(const QString& name) const
{
    for (const auto& q : m_queues)
        if (q->name() == name)
            return q.get();
    return nullptr;
}

void Scheduler::start()
{
    m_started = true;
    m_refusing = false;
    schedulePick();
}

void Scheduler::stop()
{
    // Only new picks are prevented: the running task goes on and waiting tasks keep their place
    // until start().
    m_started = false;
}

void Scheduler::refuseTasks()
{
    m_refusing = true;
    for (const auto& q : m_queues) {
        // Moved out before being destroyed, so code triggered by the ending futures finds the
        // queue already empty.
        auto dropped = std::move(q->m_waiting);
        q->m_waiting.clear();
        dropped.clear(); // their futures end canceled
        // A queue whose task still runs is told later, by completeRunning(), once that task has
        // ended.
        if (q->m_serving && !q->m_current)
            stopServing(q.get());
    }
}

void Scheduler::stopAndRefuseTasks()
{
    stop();
    refuseTasks();
}

void Scheduler::append(TaskQueue* queue, std::unique_ptr<Task> task)
{
    if (m_refusing)
        return; // destroyed here: its futures end canceled
    queue->m_waiting.push_back(std::move(task));
    schedulePick();
}

void Scheduler::clear(TaskQueue* queue)
{
    auto dropped = std::move(queue->m_waiting);
    queue->m_waiting.clear();
    dropped.clear();
    if (Task* current = queue->m_current) {
        // The task stays the scheduler's running task until it really finishes, so no other
        // task starts meanwhile; it no longer counts as the queue's.
        queue->m_current = nullptr;
        m_runningOrphaned = true;
        if (!m_runningFinished) {
            try {
                current->cancel();
            } catch (...) {
                qWarning() << "dud::runners::Scheduler: cancel() threw";
            }
        }
    }
    if (queue->m_serving)
        stopServing(queue);
}

void Scheduler::schedulePick()
{
    // Several requests before the event loop returns lead to a single pick.
    if (m_pickPosted)
        return;
    m_pickPosted = true;
    QMetaObject::invokeMethod(this, [this] { pick(); }, Qt::QueuedConnection);
}

void Scheduler::pick()
{
    m_pickPosted = false;
    if (!m_started || m_running)
        return;

    TaskQueue* chosen = nullptr;
    for (const auto& q : m_queues) {
        if (q->m_waiting.empty())
            continue;
        // The comparison is strict, so among equal priorities the queue added first wins: with
        // priorities 2, 3, 3 the second queue is chosen.
        if (!chosen || q->m_priority > chosen->m_priority)
            chosen = q.get();
    }
    if (!chosen)
        return;

    if (!chosen->m_serving) {
        // Set before the callback runs, so that a clear() inside it can end the serving, which the
        // check below notices.
        chosen->m_serving = true;
        callSafely(chosen->m_startCallback, "start callback");
        // The callback may have stopped the scheduler, appended, or cleared queues.
        if (!m_started || m_running) {
            return;
        }
        if (!chosen->m_serving) {
            schedulePick();
            return;
        }
        if (chosen->m_startAsyncCallback) {
            std::unique_ptr<Task> startTask;
            try {
                startTask = chosen->m_startAsyncCallback();
            } catch (...) {
                qWarning() << "dud::runners::Scheduler: start-async callback threw";
            }
            // The start task runs ahead of the waiting ones. They stay queued, and a later pick
            // finds the queue already being served and goes straight to them.
            if (startTask) {
                runTask(chosen, std::move(startTask));
                return;
            }
        }
        // The callbacks may have emptied the queue, and front() needs at least one task.
        if (chosen->m_waiting.empty()) {
            stopServing(chosen);
            schedulePick();
            return;
        }
    }

    std::unique_ptr<Task> task = std::move(chosen->m_waiting.front());
    chosen->m_waiting.pop_front();
    runTask(chosen, std::move(task));
}

void Scheduler::runTask(TaskQueue* queue, std::unique_ptr<Task> task)
{
    Task* raw = task.get();
    // The state is complete before execute(), because the task may finish inside that call and
    // onTaskFinished() compares against it.
    m_running = std::move(task);
    m_runningQueue = queue;
    m_runningOrphaned = false;
    m_runningFinished = false;
    queue->m_current = raw;

    if (raw->isFinished()) {
        // Ended before its turn (a subclass that finishes itself on cancel).
        onTaskFinished(raw);
        return;
    }
    connect(raw, &Task::finished, this, [this, raw] { onTaskFinished(raw); });
    raw->execute();
}

void Scheduler::onTaskFinished(Task* task)
{
    // Lets a task's end count once, and ignores signals of a task that is no longer the running
    // one.
    if (task != m_running.get() || m_runningFinished)
        return;
    m_runningFinished = true;
    if (m_runningQueue && m_runningQueue->m_current == task)
        m_runningQueue->m_current = nullptr;
    // Completion and the next pick happen after the finished() emission has returned.
    QMetaObject::invokeMethod(this, [this] { completeRunning(); }, Qt::QueuedConnection);
}

void Scheduler::completeRunning()
{
    if (!m_running || !m_runningFinished)
        return;
    // Taken out of the members first, so that code run by the task's destruction sees no running
    // task.
    std::unique_ptr<Task> done = std::move(m_running);
    TaskQueue* queue = std::exchange(m_runningQueue, nullptr);
    const bool orphaned = std::exchange(m_runningOrphaned, false);
    m_runningFinished = false;
    done->disconnect(this);
    done.reset(); // ends the futures the task holds

    // An orphaned task's queue was already told by clear(), so it is not told again. Tasks
    // appended meanwhile keep the queue in service.
    if (queue && !orphaned && queue->m_serving && queue->m_waiting.empty() && !queue->m_current)
        stopServing(queue);
    pick();
}

void Scheduler::callSafely(const std::function<void()>& callback, const char* what)
{
    if (!callback)
        return;
    try {
        callback();
    } catch (const std::exception& e) {
        qWarning() << "dud::runners::Scheduler:" << what << "threw:" << e.what();
    } catch (...) {
        qWarning() << "dud::runners::Scheduler:" << what << "threw";
    }
}

void Scheduler::stopServing(TaskQueue* queue)
{
    // Cleared before the callback, so that tasks it appends begin a new round of serving with its
    // own start callback.
    queue->m_serving = false;
    callSafely(queue->m_stopCallback, "stop callback");
    emit queue->drained();
}

} // namespace dud::runners

#include <dud/runners/moc_scheduler.cpp>
