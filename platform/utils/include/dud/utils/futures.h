// Finished futures, a handler that runs in every case, and a future finished on a chosen thread.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace dud::utils {

inline QFuture<void> readyFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <class T>
QFuture<std::decay_t<T>> readyFuture(T&& value)
{
    QPromise<std::decay_t<T>> promise;
    promise.start();
    promise.addResult(std::forward<T>(value));
    promise.finish();
    return promise.future();
}

// Finishes once the object has handled the events queued to it so far (input, remote clients'
// requests, queued calls), so that work chained after it sees their results.
inline QFuture<void> afterQueuedEvents(QObject* context)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(context, [promise] { promise->finish(); }, Qt::QueuedConnection);
    return future;
}

template <class T = void>
QFuture<T> canceledFuture()
{
    QPromise<T> promise;
    promise.start();
    promise.future().cancel();
    promise.finish();
    return promise.future();
}

template <class T = void>
QFuture<T> exceptionalFuture(std::exception_ptr exception)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(exception);
    promise.finish();
    return promise.future();
}

template <class T = void, class E>
    requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>)
QFuture<T> exceptionalFuture(const E& exception)
{
    return exceptionalFuture<T>(std::make_exception_ptr(exception));
}

// True when the finished future carries an exception.
template <class T>
bool hasException(const QFuture<T>& future)
{
    if (!future.isFinished())
        return false;
    QFuture<T> copy = future; // waitForFinished is not const
    try {
        copy.waitForFinished();
    } catch (...) {
        return true;
    }
    return false;
}

// Runs fn(future) on the context's thread once the future has finished (value, exception or
// cancellation). Dropped when the context is destroyed first. fn must not throw.
template <class T, class F>
void onFinished(const QFuture<T>& future, QObject* context, F&& fn)
{
    if (!context)
        return;
    auto* watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, fn = std::forward<F>(fn)]() mutable {
                         try {
                             if constexpr (std::is_invocable_v<F&, QFuture<T>>)
                                 fn(watcher->future());
                             else
                                 fn();
                         } catch (...) {
                             // Nothing may escape into the event loop.
                         }
                     });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(future);
    // Last: from here on the context's thread owns the watcher (pending events move along).
    if (watcher->thread() != context->thread())
        watcher->moveToThread(context->thread());
}

// Runs fn(value) on the context's thread once the future has finished with a value; nothing when
// it was cancelled, failed or holds no result. A value that cannot be copied is taken.
template <class T, class F>
void onValue(const QFuture<T>& future, QObject* context, F fn)
{
    onFinished(future, context, [fn = std::move(fn)](QFuture<T> done) mutable {
        if (done.isCanceled() || hasException(done) || done.resultCount() == 0)
            return;
        if constexpr (std::is_copy_constructible_v<T>)
            fn(done.result());
        else
            fn(done.takeResult());
    });
}

// A future that finishes on the context's thread once `future` has finished, however it ended
// (the caller asks `future` how); canceled only when the context went first. Continuations for
// a future that another thread finishes belong on this one instead: Qt 6.4 may run a
// continuation twice when it is attached at the moment the other thread finishes the future.
template <class T>
QFuture<void> finishedOn(const QFuture<T>& future, QObject* context)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> relayed = promise->future();
    onFinished(future, context, [promise](QFuture<T>) { promise->finish(); });
    return relayed; // a dropped handler destroys the promise unfinished: canceled
}

// A future that finishes once every one of `futures` has finished, however they ended (never
// canceled); at once when none is pending. Watched from the calling thread, whose event loop
// finishes it: safe for futures that other threads finish (see finishedOn).
template <class Futures>
QFuture<void> whenAllFinished(const Futures& futures)
{
    struct Countdown
    {
        QPromise<void> promise;
        int pending = 0;
    };
    auto countdown = std::make_shared<Countdown>();
    countdown->promise.start();
    QFuture<void> all = countdown->promise.future();
    for (const auto& future : futures) {
        if (future.isFinished())
            continue;
        ++countdown->pending;
        auto* watcher = new QFutureWatcher<void>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, countdown] {
            watcher->deleteLater();
            if (--countdown->pending == 0)
                countdown->promise.finish();
        });
        watcher->setFuture(QFuture<void>(future));
    }
    if (countdown->pending == 0)
        countdown->promise.finish();
    return all;
}

} // namespace dud::utils
