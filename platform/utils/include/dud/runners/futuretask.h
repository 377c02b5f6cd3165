// A task that calls a function returning a future and finishes with that future: Success when
// it finished normally, Failure when it was canceled or carried an exception.
#pragma once

#include <dud/runners/task.h>

#include <QFuture>
#include <QFutureWatcher>
#include <functional>

namespace dud::runners {

class FutureTask : public Task
{
    Q_OBJECT

public:
    explicit FutureTask(std::move_only_function<QFuture<void>()> function, QObject* parent = nullptr);
    void run() override;
    // While running: cancels the future and finishes with Failure at once.
    void cancel() override;

private:
    void onFutureFinished();

    std::move_only_function<QFuture<void>()> m_function;
    QFuture<void> m_future;
    QFutureWatcher<void> m_watcher;
};

} // namespace dud::runners
