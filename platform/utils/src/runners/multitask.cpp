/*
 * Runs a list of tasks one after another as a single task. Each success starts the next; the first
 * one that does not succeed fails the whole, and the remaining ones are not started. An empty list
 * succeeds at once.
 */
#include <dud/runners/multitask.h>

namespace dud::runners {

MultiTask::MultiTask(std::vector<std::unique_ptr<Task>> tasks, QObject* parent) : Task(parent), m_tasks(std::move(tasks))
{
    std::erase(m_tasks, nullptr);
}

MultiTask::~MultiTask() = default;

void MultiTask::run()
{
    runNext();
}

void MultiTask::cancel()
{
    Task::cancel();
    if (isStarted() && !isFinished()) {
        // Cleared before the sub-task is canceled, so that its finished signal no longer matches
        // in onSubTaskFinished().
        Task* current = std::exchange(m_current, nullptr);
        if (current)
            current->cancel();
        finish(Failure);
    }
}

void MultiTask::runNext()
{
    // Sub-tasks that finish inside their own run() are advanced by this loop, not by recursion.
    if (m_advancing)
        return;
    m_advancing = true;
    while (!isFinished() && !m_current) {
        if (m_next >= m_tasks.size()) {
            finish(Success);
            break;
        }
        Task* task = m_tasks[m_next++].get();
        m_current = task;
        connect(task, &Task::finished, this, [this, task](Status status) { onSubTaskFinished(task, status); });
        // A task that ended before its turn emits nothing more to wait for, so it is counted as a
        // failure.
        if (task->isFinished()) {
            onSubTaskFinished(task, Failure);
            continue;
        }
        task->execute();
    }
    m_advancing = false;
}

void MultiTask::onSubTaskFinished(Task* task, Status status)
{
    if (task != m_current || isFinished())
        return;
    // With no current task, the loop in runNext() goes on, or a new one starts if the task
    // finished later.
    m_current = nullptr;
    if (status != Success) {
        finish(Failure);
        return;
    }
    runNext();
}

} // namespace dud::runners

#include <dud/runners/moc_multitask.cpp>
