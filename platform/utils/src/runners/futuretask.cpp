/*
 * Wraps a function that returns a future as a task: running calls the function once, and the end
 * of the future decides between Success and Failure.
 */
#include <dud/runners/futuretask.h>

#include <dud/utils/futures.h>

namespace dud::runners {

FutureTask::FutureTask(std::move_only_function<QFuture<void>()> function, QObject* parent)
    : Task(parent), m_function(std::move(function))
{
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &FutureTask::onFutureFinished);
}

void FutureTask::run()
{
    if (!m_function) {
        finish(Failure);
        return;
    }
    // Moved out first, so what the function captured is released when run() returns, and a second
    // run finds nothing to call.
    auto function = std::move(m_function);
    m_function = nullptr;
    m_future = function(); // an exception here is turned into Failure by execute()
    if (m_future.isFinished()) {
        onFutureFinished();
        return;
    }
    m_watcher.setFuture(m_future);
}

void FutureTask::cancel()
{
    Task::cancel();
    if (isStarted() && !isFinished()) {
        // The task ends at once without waiting for the future; the watcher's later signal is
        // ignored by the isFinished() check in onFutureFinished().
        m_future.cancel();
        finish(Failure);
    }
}

void FutureTask::onFutureFinished()
{
    if (isFinished() || !m_future.isFinished())
        return;
    const bool failed = m_future.isCanceled() || utils::hasException(m_future);
    finish(failed ? Failure : Success);
}

} // namespace dud::runners

#include <dud/runners/moc_futuretask.cpp>
