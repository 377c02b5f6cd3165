/*
 * Checks that a future's ending, whether by value, cancellation or exception, reaches callbacks
 * and relayed futures, and on the context object's thread. Worker threads finish the promises
 * while the test attaches its continuations, so both orders can occur. Callbacks capture locals by
 * reference, so each test waits for them or joins the worker before those locals go. Further cases
 * destroy the context first and combine several futures into one.
 */
#include <dud/utils/futures.h>

#include "test_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace u = dud::utils;

using utilstest::waitFor;

TEST(Futures, ReadyCanceledExceptional)
{
    const QFuture<void> ready = u::readyFuture();
    EXPECT_TRUE(ready.isFinished());
    EXPECT_FALSE(ready.isCanceled());

    const QFuture<int> value = u::readyFuture(42);
    EXPECT_TRUE(value.isFinished());
    EXPECT_EQ(value.result(), 42);

    const QFuture<int> canceled = u::canceledFuture<int>();
    EXPECT_TRUE(canceled.isFinished());
    EXPECT_TRUE(canceled.isCanceled());
    EXPECT_EQ(canceled.resultCount(), 0);
    // Qt marks a future that holds an exception as canceled too, so isCanceled() alone cannot tell
    // the two apart; this helper must.
    EXPECT_FALSE(u::hasException(canceled));

    QFuture<void> failed = u::exceptionalFuture(std::runtime_error("boom"));
    EXPECT_TRUE(failed.isFinished());
    EXPECT_TRUE(u::hasException(failed));
    // Waiting rethrows the stored exception with its own type.
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
}

TEST(Futures, OnFinishedRunsInEveryCase)
{
    QObject context;
    int calls = 0;
    bool sawCancel = false;
    u::onFinished(u::readyFuture(1), &context, [&](const QFuture<int>& f) {
        ++calls;
        EXPECT_EQ(f.result(), 1);
    });
    u::onFinished(u::canceledFuture<void>(), &context, [&](const QFuture<void>& f) {
        ++calls;
        sawCancel = f.isCanceled();
    });
    // A callback may also take no argument, as here, where the future's outcome does not matter.
    u::onFinished(u::exceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("x"))), &context,
                  [&] { ++calls; });
    EXPECT_TRUE(waitFor([&] { return calls == 3; }));
    EXPECT_TRUE(sawCancel);
}

TEST(Futures, OnFinishedResumesOnContextThreadAndDropsWithContext)
{
    QPromise<int> promise;
    promise.start();
    auto context = std::make_unique<QObject>();
    Qt::HANDLE ranOn = nullptr;
    u::onFinished(promise.future(), context.get(),
                  [&](const QFuture<int>&) { ranOn = QThread::currentThreadId(); });
    // Finishing on another thread means the callback must be handed over to the context's thread,
    // which is this one.
    std::thread worker([&] {
        promise.addResult(5);
        promise.finish();
    });
    worker.join();
    EXPECT_TRUE(waitFor([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QThread::currentThreadId());

    QPromise<void> second;
    second.start();
    bool ran = false;
    u::onFinished(second.future(), context.get(), [&] { ran = true; });
    // The context dies while the future is still pending, so the callback must be dropped even
    // though the future finishes afterwards.
    context.reset();
    second.finish();
    // Gives a wrongly queued callback the chance to run before its absence is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(Futures, OnFinishedFromAnotherThreadRunsOnTheContextsThread)
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    // Atomic because the context's thread writes it while this thread polls it.
    std::atomic<Qt::HANDLE> ranOn = nullptr;
    Qt::HANDLE contextThread = nullptr;
    // The blocking call returns only once the lambda has run, so contextThread can then be read
    // without a lock. Called from the context's own thread it would deadlock.
    QMetaObject::invokeMethod(
        &context, [&] { contextThread = QThread::currentThreadId(); }, Qt::BlockingQueuedConnection);
    for (int i = 0; i < 20; ++i) {
        // Cleared each round, or the previous round's value would end the wait at once.
        ranOn = nullptr;
        // Already finished futures are the racy case: the watcher may fire at once.
        u::onFinished(u::readyFuture(i), &context,
                      [&](const QFuture<int>&) { ranOn = QThread::currentThreadId(); });
        EXPECT_TRUE(waitFor([&] { return ranOn.load() != nullptr; }));
        EXPECT_EQ(ranOn.load(), contextThread);
    }
    // An object can only be moved away by the thread it lives in, so the move home runs there, and
    // before quit() ends the event loop that delivers it.
    QMetaObject::invokeMethod(
        &context, [&] { context.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    // Destroying a QThread that still runs aborts the program, so wait for it to end.
    thread.wait();
}

TEST(Futures, FinishedOnRelaysEveryEndingToTheContextThread)
{
    // Finished from a worker while the relay is being made, many times over: the relay always
    // finishes (canceled only when its context went first), and continuations attached to it
    // on this thread run exactly once.
    QObject context;
    for (int i = 0; i < 200; ++i) {
        QPromise<int> promise;
        promise.start();
        std::thread worker([&promise, i] {
            // Rounds take turns: i = 1 cancels, i = 2 fails, i = 3 delivers a value.
            if (i % 3 == 1)
                promise.future().cancel();
            else if (i % 3 == 2)
                promise.setException(std::make_exception_ptr(std::runtime_error("sensor gone")));
            else
                promise.addResult(i);
            promise.finish();
        });
        QFuture<void> relayed = u::finishedOn(promise.future(), &context);
        int runs = 0;
        relayed.then(&context, [&runs] { ++runs; });
        worker.join();
        ASSERT_TRUE(waitFor([&] { return relayed.isFinished() && runs > 0; }));
        // A further pass over the events, so that a second run of the continuation would show in
        // the count.
        QCoreApplication::processEvents();
        // The relay reports only that the source ended; a canceled or failed source does not make
        // it canceled.
        EXPECT_FALSE(relayed.isCanceled());
        EXPECT_EQ(runs, 1);
    }

    QPromise<void> pending;
    pending.start();
    auto gone = std::make_unique<QObject>();
    QFuture<void> relayed = u::finishedOn(pending.future(), gone.get());
    gone.reset();
    pending.finish();
    // Even with its context gone the relay must finish, or whoever waits on it would hang;
    // canceled marks this case.
    EXPECT_TRUE(waitFor([&] { return relayed.isFinished(); }));
    EXPECT_TRUE(relayed.isCanceled());
}

TEST(Futures, WhenAllFinishedCountsEveryEndingFromOtherThreads)
{
    // With nothing to wait for, the combined future must be finished at once, since no later
    // ending could complete it.
    EXPECT_TRUE(u::whenAllFinished(QList<QFuture<void>>{}).isFinished());
    EXPECT_TRUE(u::whenAllFinished(QList<QFuture<void>>{u::readyFuture(), u::canceledFuture()}).isFinished());
    for (int round = 0; round < 50; ++round) {
        std::vector<QPromise<void>> promises(3);
        QList<QFuture<void>> futures;
        for (auto& promise : promises) {
            promise.start();
            futures << promise.future();
        }
        std::thread worker([&promises] {
            promises[0].finish();
            promises[1].future().cancel();
            // cancel() only marks the future; finish() is still needed to end it.
            promises[1].finish();
            promises[2].setException(std::make_exception_ptr(std::runtime_error("stage failed")));
            promises[2].finish();
        });
        // Some of the three may have ended already, and those must be counted as well.
        QFuture<void> all = u::whenAllFinished(futures);
        int runs = 0;
        // A Sync continuation runs on the thread that finishes the combined future, or here if it
        // is finished already. The join below orders a worker's write to the plain int before it
        // is read.
        all.then(QtFuture::Launch::Sync, [&runs] { ++runs; });
        worker.join();
        ASSERT_TRUE(waitFor([&] { return all.isFinished(); }));
        EXPECT_FALSE(all.isCanceled());
        EXPECT_EQ(runs, 1);
    }
}
