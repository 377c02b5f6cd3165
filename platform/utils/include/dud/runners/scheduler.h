// Runs the tasks of its queues one at a time on its own thread. When picking the next task the
// non-empty queue with the larger priority value wins (ties: the queue created first); a running
// task is never pre-empted. Picking is always posted to the event loop, never done from inside
// appendTask() or a task's finished() emission.
#pragma once

#include <dud/runners/lambdatask.h>
#include <dud/runners/task.h>
#include <dud/runners/taskqueue.h>

#include <QObject>
#include <memory>
#include <vector>

namespace dud::runners {

class Scheduler : public QObject
{
    Q_OBJECT

public:
    explicit Scheduler(QObject* parent = nullptr);
    ~Scheduler() override;

    // Creates and owns a queue; priority 1 to 4 (values outside are clamped).
    TaskQueue* addQueue(const QString& name, int priority);
    TaskQueue* queue(const QString& name) const;

    // Resumes picking tasks and ends refusing.
    void start();
    // Stops picking after the running task ends; waiting tasks stay.
    void stop();
    // Drops every waiting task and, until the next start(), every task appended meanwhile.
    void refuseTasks();
    void stopAndRefuseTasks();

    bool isRunning() const { return m_running != nullptr; }
    bool isStarted() const { return m_started; }
    bool isRefusing() const { return m_refusing; }

private:
    friend class TaskQueue;

    void append(TaskQueue* queue, std::unique_ptr<Task> task);
    void clear(TaskQueue* queue);
    void schedulePick();
    void pick();
    void runTask(TaskQueue* queue, std::unique_ptr<Task> task);
    void onTaskFinished(Task* task);
    void completeRunning();
    static void callSafely(const std::function<void()>& callback, const char* what);
    static void stopServing(TaskQueue* queue);

    std::vector<std::unique_ptr<TaskQueue>> m_queues;
    bool m_started = false;
    bool m_refusing = false;
    bool m_pickPosted = false;

    std::unique_ptr<Task> m_running;
    TaskQueue* m_runningQueue = nullptr;
    bool m_runningOrphaned = false; // its queue was cleared while it ran
    bool m_runningFinished = false;
};

} // namespace dud::runners
