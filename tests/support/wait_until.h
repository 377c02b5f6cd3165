// Waiting in tests for what they check, never for a time.
#pragma once

#include "test_env.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

namespace dud::test {

// Lets the event loop run, sleeping between its turns, until the condition holds; returns the
// condition. The limit (scaled for the build under test) is only reached when the condition never
// comes, so a busy machine cannot make a passing test fail.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 30000)
{
    return QTest::qWaitFor(condition, scaledWait(limitMs));
}

// Runs the event loop until the future has finished; false when it did not within the limit (scaled
// as above). Each event is handled the moment it comes, so that work whose steps pass between threads
// and this one (a collection reading a sensor point by point) runs at its own pace, not at that of
// waitUntil's turns.
template <typename T>
bool waitForFinished(const QFuture<T>& future, int limitMs = 30000)
{
    if (future.isFinished())
        return true;
    if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread())
        return waitUntil([&] { return future.isFinished(); }, limitMs);
    bool ended = false;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&ended] { ended = true; });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&ended] { ended = true; });
    watcher.setFuture(future);
    limit.start(scaledWait(limitMs));
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Objects given up with deleteLater go as they do between waitUntil's turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return future.isFinished();
}

} // namespace dud::test
