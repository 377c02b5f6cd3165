// Appends one piece of configuration work to a measurement's configuration queue; the returned
// future finishes after the work's own future (canceled when the task is).
#pragma once

#include <QFuture>

#include <functional>

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

QFuture<void> appendConfigurationTask(runners::TaskQueue* queue,
                                      std::move_only_function<QFuture<void>()> work);

} // namespace dud::core
