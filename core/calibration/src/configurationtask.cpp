/*
 * Wraps asynchronous work in a task, appends it to the queue and returns the future by which the
 * caller can follow it.
 */
#include <dud/core/calibration/configurationtask.h>

#include <dud/runners/awaitablemixin.h>
#include <dud/runners/futuretask.h>
#include <dud/runners/taskqueue.h>

namespace dud::core {

QFuture<void> appendConfigurationTask(runners::TaskQueue* queue,
                                      std::move_only_function<QFuture<void>()> work)
{
    auto task = std::make_unique<runners::AwaitableMixin<runners::FutureTask>>(std::move(work));
    // Taken before the move below, after which task is null.
    QFuture<void> future = task->future();
    queue->appendTask(std::move(task));
    return future;
}

} // namespace dud::core
