// A named queue of tasks of one scheduler. Tasks of a queue run one at a time, in the order
// they were appended; the scheduler decides between queues.
#pragma once

#include <dud/runners/task.h>

#include <QFuture>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace dud::runners {

class Scheduler;

// Tag asking appendFuncAsTask for a future.
struct use_future_t
{
    explicit constexpr use_future_t() = default;
};
inline constexpr use_future_t use_future{};

class TaskQueue : public QObject
{
    Q_OBJECT

public:
    ~TaskQueue() override;

    QString name() const { return m_name; }
    int priority() const { return m_priority; }

    void appendTask(std::unique_ptr<Task> task);
    void appendTasks(std::vector<std::unique_ptr<Task>> tasks);
    void appendFuncAsTask(std::move_only_function<void()> function);
    // The future finishes after the function ran and its task left the queue; it is canceled
    // when the task is dropped before running, and carries the exception the function threw.
    QFuture<void> appendFuncAsTask(std::move_only_function<void()> function, use_future_t);

    // Called when the queue begins serving, before its first task runs.
    void setStartCallback(std::function<void()> callback);
    // Called when the queue has no task left: after its last task, and after clear().
    void setStopCallback(std::function<void()> callback);
    // Whenever the queue begins serving, the returned task (if any) runs before the queued work.
    void setStartAsyncCallback(std::function<std::unique_ptr<Task>()> callback);

    // Drops the waiting tasks and cancels the running one; the stop callback follows.
    void clear();
    // Waiting or running tasks exist.
    bool hasTasks() const;
    // The task of this queue that runs now, null for none (a task whose queue was cleared while
    // it ran no longer counts as the queue's).
    Task* runningTask() const { return m_current; }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

signals:
    // The queue has no task left (after the stop callback).
    void drained();

private:
    friend class Scheduler;
    TaskQueue(Scheduler* scheduler, QString name, int priority, int order);

    Scheduler* m_scheduler;
    QString m_name;
    int m_priority;
    int m_order;
    std::deque<std::unique_ptr<Task>> m_waiting;
    Task* m_current = nullptr; // the running task of this queue, owned by the scheduler
    bool m_serving = false;    // between the start and the stop callback
    std::function<void()> m_startCallback;
    std::function<void()> m_stopCallback;
    std::function<std::unique_ptr<Task>()> m_startAsyncCallback;
};

} // namespace dud::runners
