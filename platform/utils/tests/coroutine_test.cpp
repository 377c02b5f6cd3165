/*
 * Checks the life of a coroutine Task: it starts only on start() or when a parent awaits it,
 * suspends on unfinished QFutures, and resumes on the thread of its context object. The context is
 * the QObject passed as first argument, or the object itself for a member coroutine. Results,
 * exceptions and cancellations come out through the task's own future. Small coroutines record
 * what they saw in logs and thread lists owned by the tests, and a shared count of live frames
 * shows whether each frame was released.
 */
#include "test_wait.h"

#include <dud/utils/future/task.h>
#include <dud/utils/futures.h>

#include <QPromise>
#include <QThread>
#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <thread>

using dud::utils::future::CanceledError;
using dud::utils::future::Task;
using utilstest::drain;
using utilstest::waitFor;

namespace {

// Counts frames alive, to see that every coroutine frame is released.
struct FrameProbe
{
    // A plain int is enough because the coroutines holding a probe run and resume on the test's
    // thread. Each test expects it back at 0, so a leaked frame would upset the later ones too.
    static inline int alive = 0;
    FrameProbe() { ++alive; }
    ~FrameProbe() { --alive; }
};

// The body has no use for context; passing it binds the coroutine to that object's thread and
// lifetime. A thread id is recorded after each await, so both resumptions can be checked.
Task<int> addLater(QObject* context, QFuture<int> a, QFuture<int> b, std::vector<Qt::HANDLE>* threads = nullptr)
{
    FrameProbe probe;
    const int x = co_await a;
    if (threads)
        threads->push_back(QThread::currentThreadId());
    const int y = co_await b;
    if (threads)
        threads->push_back(QThread::currentThreadId());
    (void)context;
    co_return x + y;
}

// Logs how the await ended and rethrows, so that the task's own future ends canceled or failed as
// well. The log must outlive the frame.
Task<void> awaitVoid(QObject* context, QFuture<void> f, std::string* log)
{
    FrameProbe probe;
    try {
        co_await f;
        log->append("done");
    } catch (const CanceledError&) {
        log->append("canceled");
        throw;
    } catch (const std::runtime_error& e) {
        log->append(e.what());
        throw;
    }
    (void)context;
}

// QFuture::waitForFinished() returns quietly for a merely canceled future, so true means that a
// CanceledError was stored in it. Other exceptions pass through to the caller.
template <class T>
bool futureHas(QFuture<T> f)
{
    try {
        f.waitForFinished();
    } catch (const CanceledError&) {
        return true;
    }
    return false;
}

} // namespace

TEST(CoroutineTask, LazyAndResumesOnContextThread)
{
    QObject context;
    QPromise<int> pa, pb;
    pa.start();
    pb.start();
    std::vector<Qt::HANDLE> threads;
    Task<int> task = addLater(&context, pa.future(), pb.future(), &threads);
    EXPECT_FALSE(task.isStarted());
    // Processing events shows that the start was not merely queued.
    drain();
    EXPECT_EQ(FrameProbe::alive, 0); // the body has not begun
    task.start();
    EXPECT_EQ(FrameProbe::alive, 1);

    // Both promises finish on a foreign thread, yet the body must go on in the test's thread,
    // which happens once waitFor processes events. The sum is 2 + 40 = 42.
    std::thread worker([&] {
        pa.addResult(2);
        pa.finish();
        pb.addResult(40);
        pb.finish();
    });
    worker.join();
    EXPECT_TRUE(waitFor([&] { return task.isFinished(); }));
    EXPECT_EQ(task.future().result(), 42);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], QThread::currentThreadId());
    EXPECT_EQ(threads[1], QThread::currentThreadId());
    EXPECT_EQ(FrameProbe::alive, 0);
}

TEST(CoroutineTask, ReadyFuturesNeedNoEventLoop)
{
    QObject context;
    Task<int> task = addLater(&context, dud::utils::readyFuture(1), dud::utils::readyFuture(2));
    task.start();
    // Checked without processing events: awaiting finished futures must let the body run to its
    // end within start().
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(task.future().result(), 3);
}

TEST(CoroutineTask, CanceledAndFailedAwaits)
{
    QObject context;
    std::string log;
    Task<void> canceled = awaitVoid(&context, dud::utils::canceledFuture(), &log);
    canceled.start();
    EXPECT_TRUE(canceled.isFinished());
    EXPECT_EQ(log, "canceled");
    EXPECT_TRUE(futureHas(canceled.future()));

    log.clear();
    Task<void> failed = awaitVoid(&context, dud::utils::exceptionalFuture(std::runtime_error("boom")), &log);
    failed.start();
    EXPECT_EQ(log, "boom");
    EXPECT_THROW(failed.future().waitForFinished(), std::runtime_error);
    EXPECT_EQ(FrameProbe::alive, 0);
}

// Each way of stopping must cancel the future being awaited and resume the body with
// CanceledError, so that its handlers run before the frame is released.
TEST(CoroutineTask, CancelWakesTheAwaitAndCancelsTheAwaitedFuture)
{
    struct Case
    {
        const char* name;
        std::function<void(Task<void>&)> stop;
    };
    const std::vector<Case> cases = {
        {"cancel()", [](Task<void>& t) { t.cancel(); }},
        {"cancel through the future", [](Task<void>& t) { t.future().cancel(); }},
        {"handle replaced", [](Task<void>& t) { t = Task<void>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        QPromise<void> pending;
        pending.start();
        std::string log;
        Task<void> task = awaitVoid(&context, pending.future(), &log);
        // Taken before the stop, since replacing the handle leaves task without this future.
        QFuture<void> result = task.future();
        task.start();
        c.stop(task);
        EXPECT_TRUE(waitFor([&] { return result.isFinished(); }));
        EXPECT_TRUE(result.isCanceled());
        EXPECT_TRUE(pending.future().isCanceled());
        EXPECT_EQ(log, "canceled");
        EXPECT_EQ(FrameProbe::alive, 0);
        // A late finish of the awaited promise must do no harm once the frame is gone; drain()
        // delivers what is still queued while the locals exist.
        pending.finish();
        drain();
    }
}

// Canceling an unstarted task finishes its future at once, and the later start() has no effect.
// Dropping an unstarted task cancels its future too. The empty log shows that neither body ran,
// although the awaited futures were ready.
TEST(CoroutineTask, CancelBeforeStartNeverRuns)
{
    QObject context;
    std::string log;
    QFuture<void> result;
    {
        Task<void> task = awaitVoid(&context, dud::utils::readyFuture(), &log);
        result = task.future();
        task.cancel();
        EXPECT_TRUE(result.isFinished());
        EXPECT_TRUE(result.isCanceled());
        task.start();
    }
    {
        Task<void> dropped = awaitVoid(&context, dud::utils::readyFuture(), &log);
        result = dropped.future();
    }
    EXPECT_TRUE(result.isCanceled());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(FrameProbe::alive, 0);
}

TEST(CoroutineTask, ContextDestroyedEndsTheTaskCanceled)
{
    auto context = std::make_unique<QObject>();
    QPromise<void> pending;
    pending.start();
    std::string log;
    Task<void> task = awaitVoid(context.get(), pending.future(), &log);
    QFuture<void> result = task.future();
    task.start();
    EXPECT_EQ(FrameProbe::alive, 1);
    context.reset();
    // The frame is destroyed within the context's destruction, with no events processed. Unlike
    // after cancel(), the body is not resumed, so its handlers do not run and the log stays empty.
    EXPECT_EQ(FrameProbe::alive, 0);
    EXPECT_TRUE(result.isFinished());
    EXPECT_TRUE(result.isCanceled());
    pending.finish();
    drain();
    EXPECT_TRUE(log.empty());
}

namespace {

Task<int> child(QObject* context, QFuture<int> f, bool* childCanceled)
{
    FrameProbe probe;
    (void)context;
    try {
        // co_await binds tighter than the product, so 20 gives 40.
        co_return co_await f * 2;
    } catch (const CanceledError&) {
        *childCanceled = true;
        throw;
    }
}

// Hands its stop token out to the test, then awaits a child whose Task lives in this frame. It has
// no probe, so the live count covers the child alone.
Task<int> parent(QObject* context, QFuture<int> f, bool* childCanceled, std::stop_token* seen)
{
    *seen = co_await dud::utils::future::getStopToken();
    const int v = co_await child(context, f, childCanceled);
    co_return v + 1;
}

} // namespace

TEST(CoroutineTask, ChildTaskStartsWhenAwaitedAndStopsWithParent)
{
    QObject context;
    bool childCanceled = false;
    std::stop_token token;
    {
        Task<int> t = parent(&context, dud::utils::readyFuture(20), &childCanceled, &token);
        t.start();
        EXPECT_TRUE(waitFor([&] { return t.isFinished(); }));
        // The child returns 20 * 2 = 40 and the parent adds 1.
        EXPECT_EQ(t.future().result(), 41);
        EXPECT_TRUE(token.stop_possible());
    }
    QPromise<int> pending;
    pending.start();
    Task<int> t = parent(&context, pending.future(), &childCanceled, &token);
    t.start();
    EXPECT_EQ(FrameProbe::alive, 1); // the child is running
    t.cancel();
    // The stop request is visible as soon as cancel() returns, while the unwinding of child and
    // parent may need events.
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(waitFor([&] { return t.isFinished() && FrameProbe::alive == 0; }));
    EXPECT_TRUE(pending.future().isCanceled());
    EXPECT_TRUE(childCanceled);
    EXPECT_TRUE(t.future().isCanceled());
    pending.finish();
}

namespace {

class Worker : public QObject
{
public:
    // Takes no context argument: the worker itself decides the thread. The awaited value is
    // move-only, so it must be moved out of the future; a null pointer becomes an error value, not
    // an exception.
    Task<std::expected<int, std::string>> compute(QFuture<std::unique_ptr<int>> f, std::vector<Qt::HANDLE>* threads)
    {
        std::unique_ptr<int> value = co_await f;
        threads->push_back(QThread::currentThreadId());
        if (!value)
            co_return std::unexpected(std::string("no value"));
        co_return *value;
    }
};

} // namespace

TEST(CoroutineTask, MemberCoroutineResumesOnTheObjectsThread)
{
    QThread thread;
    thread.start();
    Worker worker;
    worker.moveToThread(&thread);
    QPromise<std::unique_ptr<int>> promise;
    promise.start();
    std::vector<Qt::HANDLE> threads;
    Task<std::expected<int, std::string>> task = worker.compute(promise.future(), &threads);
    task.start();
    Qt::HANDLE workerThread = nullptr;
    // Runs in the worker's event loop and blocks until done, so workerThread is set before it is
    // compared. It would deadlock if the worker lived in the calling thread.
    QMetaObject::invokeMethod(&worker, [&] { workerThread = QThread::currentThreadId(); }, Qt::BlockingQueuedConnection);
    promise.addResult(std::make_unique<int>(7));
    promise.finish();
    EXPECT_TRUE(waitFor([&] { return task.isFinished(); }));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], workerThread);
    EXPECT_NE(threads[0], QThread::currentThreadId());
    EXPECT_EQ(task.future().result(), 7);
    // The thread must have ended before worker and thread are destroyed at the end of the scope.
    thread.quit();
    thread.wait();
}

namespace {

Task<std::expected<void, std::string>> checkPositive(QObject* context, QFuture<int> value)
{
    // An init-statement keeps co_await out of the condition itself (see task.h).
    if (const int v = co_await value; v <= 0)
        co_return std::unexpected(std::string("not positive"));
    (void)context;
    // An empty initializer is the success value of an expected without a value.
    co_return {};
}

} // namespace

// An error returned as std::unexpected is an ordinary result: the future finishes without an
// exception and result() carries the text. Here 3 succeeds and -1 gives the error; 0 would give it
// too.
TEST(CoroutineTask, ExpectedResults)
{
    QObject context;
    Task<std::expected<void, std::string>> good = checkPositive(&context, dud::utils::readyFuture(3));
    good.start();
    // Asserted first, because result() would block on an unfinished future.
    ASSERT_TRUE(good.isFinished());
    EXPECT_TRUE(good.future().result().has_value());
    Task<std::expected<void, std::string>> bad = checkPositive(&context, dud::utils::readyFuture(-1));
    bad.start();
    ASSERT_TRUE(bad.isFinished());
    EXPECT_EQ(bad.future().result().error(), "not positive");
}
