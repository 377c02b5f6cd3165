// The request convention of the pipeline stages: a change asked from another thread is queued
// to the stage's thread and its future finishes when it has run there (canceled when the queued
// call is dropped unrun); asked on the stage's thread it runs at once.
#pragma once

#include <dud/utils/futures.h>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

namespace dud::core {

namespace details {
template <class T> struct PromiseKeeper
{
    QPromise<T> promise;
    bool done = false;
    PromiseKeeper() { promise.start(); }
    ~PromiseKeeper()
    {
        if (!done) {
            promise.future().cancel();
            promise.finish();
        }
    }
};
} // namespace details

template <class F> auto runOnStageThread(QObject* stage, F&& function) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    if (QThread::currentThread() == stage->thread()) {
        if constexpr (std::is_void_v<R>) {
            function();
            return utils::readyFuture();
        } else {
            return utils::readyFuture(function());
        }
    }
    auto keeper = std::make_shared<details::PromiseKeeper<R>>();
    QFuture<R> future = keeper->promise.future();
    QMetaObject::invokeMethod(
        stage,
        [keeper, fn = std::forward<F>(function)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                keeper->promise.addResult(fn());
            }
            keeper->done = true;
            keeper->promise.finish();
        },
        Qt::QueuedConnection);
    return future;
}

} // namespace dud::core
