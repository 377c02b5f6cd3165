// Steps of a trace's request chains that run on the trace's own thread after a future.
#pragma once

#include <dud/utils/futures.h>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>

namespace dud::core::details {

// Finishes `promise` on the context's thread once `future` has finished: canceled when it was
// canceled or failed, or when the context went first (the dropped handler takes the promise along).
// Watched, not continued: the future may be finished by another thread, and Qt 6.4 may run a
// continuation twice (the second time on freed memory) when it is attached at the moment another
// thread finishes its future.
inline void relayOn(const QFuture<void>& future, QObject* context, const std::shared_ptr<QPromise<void>>& promise)
{
    utils::onFinished(future, context, [promise](const QFuture<void>& done) {
        if (done.isCanceled() || utils::hasException(done))
            promise->future().cancel();
        promise->finish();
    });
}

// Finishes `promise` as `future` finishes: at once when it has, otherwise as relayOn does.
inline void forwardTo(const QFuture<void>& future, QObject* context, const std::shared_ptr<QPromise<void>>& promise)
{
    if (future.isFinished()) {
        if (future.isCanceled())
            promise->future().cancel();
        promise->finish();
        return;
    }
    relayOn(future, context, promise);
}

template <class F> QFuture<void> invokeStep(F& step)
{
    if constexpr (std::is_same_v<std::invoke_result_t<F&>, QFuture<void>>) {
        return step();
    } else {
        step();
        return utils::readyFuture();
    }
}

// Runs `step` on the context's thread once `future` has finished: at once when it has and the
// caller is on that thread, otherwise through that thread's event loop. A canceled future, or a
// context destroyed first, skips the step and cancels the result, which otherwise follows the
// future the step returns (or finishes after a step that returns nothing).
template <class F> QFuture<void> then(const QFuture<void>& future, QObject* context, F step)
{
    if (future.isFinished()) {
        if (future.isCanceled())
            return utils::canceledFuture();
        if (QThread::currentThread() == context->thread())
            return invokeStep(step);
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    utils::onFinished(future, context, [promise, context, step = std::move(step)](QFuture<void> finished) mutable {
        if (finished.isCanceled()) {
            promise->future().cancel();
            promise->finish();
            return;
        }
        forwardTo(invokeStep(step), context, promise);
    });
    return result;
}

} // namespace dud::core::details
