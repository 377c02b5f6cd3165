#include <dud/runners/scheduler.h>
#include <dud/runners/taskqueue.h>
#include <dud/utils/guardedapplication.h>

#include <QPromise>
#include <QThread>
#include <exception>
#include <new>

namespace dud::runners {
namespace {

// The task behind appendFuncAsTask(fn, use_future): its promise ends when the task is
// destroyed, that is after it left the queue; canceled when the function never ran.
class PromiseFuncTask final : public Task
{
public:
    explicit PromiseFuncTask(std::move_only_function<void()> function) : m_function(std::move(function))
    {
        m_promise.start();
    }
    ~PromiseFuncTask() override
    {
        if (!m_ran)
            m_promise.future().cancel();
        else if (m_exception)
            m_promise.setException(m_exception);
        m_promise.finish();
    }
    QFuture<void> future() { return m_promise.future(); }

    void run() override
    {
        m_ran = true;
        try {
            if (m_function)
                m_function();
        } catch (const std::bad_alloc&) {
            // The caller finds the failure in the future; the program says the memory ran out.
            utils::AllocationFailures::instance()->report("a queued change");
            m_exception = std::current_exception();
            finish(Failure);
            return;
        } catch (...) {
            m_exception = std::current_exception();
            finish(Failure);
            return;
        }
        finish(Success);
    }

private:
    std::move_only_function<void()> m_function;
    QPromise<void> m_promise;
    std::exception_ptr m_exception;
    bool m_ran = false;
};

} // namespace

TaskQueue::TaskQueue(Scheduler* scheduler, QString name, int priority, int order)
    : m_scheduler(scheduler), m_name(std::move(name)), m_priority(priority), m_order(order)
{
}

TaskQueue::~TaskQueue()
{
    // Drop the waiting tasks here so that their futures end while the queue still exists.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    waiting.clear();
}

void TaskQueue::appendTask(std::unique_ptr<Task> task)
{
    if (!task)
        return;
    if (QThread::currentThread() != thread()) {
        // Tasks belong to the scheduler's thread: hand it over and queue the append there.
        Task* raw = task.release();
        raw->moveToThread(thread());
        QMetaObject::invokeMethod(this, [this, raw] { appendTask(std::unique_ptr<Task>(raw)); }, Qt::QueuedConnection);
        return;
    }
    m_scheduler->append(this, std::move(task));
}

void TaskQueue::appendTasks(std::vector<std::unique_ptr<Task>> tasks)
{
    for (auto& task : tasks)
        appendTask(std::move(task));
}

void TaskQueue::appendFuncAsTask(std::move_only_function<void()> function)
{
    appendTask(std::make_unique<LambdaTask>(std::move(function)));
}

QFuture<void> TaskQueue::appendFuncAsTask(std::move_only_function<void()> function, use_future_t)
{
    auto task = std::make_unique<PromiseFuncTask>(std::move(function));
    QFuture<void> future = task->future();
    appendTask(std::move(task));
    return future;
}

void TaskQueue::setStartCallback(std::function<void()> callback)
{
    m_startCallback = std::move(callback);
}

void TaskQueue::setStopCallback(std::function<void()> callback)
{
    m_stopCallback = std::move(callback);
}

void TaskQueue::setStartAsyncCallback(std::function<std::unique_ptr<Task>()> callback)
{
    m_startAsyncCallback = std::move(callback);
}

void TaskQueue::clear()
{
    m_scheduler->clear(this);
}

bool TaskQueue::hasTasks() const
{
    return !m_waiting.empty() || m_current != nullptr;
}

} // namespace dud::runners

#include <dud/runners/moc_taskqueue.cpp>
