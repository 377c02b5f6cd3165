/*
 * Checks how progress steps reach a reporter or a future's watcher, how activities turn callables
 * into QFutures, and how the application is relaunched after its event loop. An activity takes a
 * callable in run() and hands back a future that ends with a result, an exception or a
 * cancellation; the cases differ in the thread that runs the callable and in what happens when the
 * activity is absent or destroyed. The watcher and restarter cases depend on an event loop in the
 * test's thread.
 */
#include "test_wait.h"

#include <dud/utils/activities.h>
#include <dud/utils/apprestarter.h>
#include <dud/utils/progress.h>

#include <QApplication>
#include <QFutureWatcher>
#include <QTimer>
#include <gtest/gtest.h>

#include <eventually.h>

#include <atomic>
#include <latch>
#include <semaphore>
#include <stdexcept>

using namespace dud::utils;
using utilstest::waitFor;

// The second start() records {0, 2}, the increments {1, 2}, {2, 2} and a clamped {2, 2}, and
// finish() a last {2, 2}: five entries. The increment after the reporter is taken away must leave
// that count alone.
TEST(Progress, ReporterSeesEachStep)
{
    struct Recorder : IProgressReporter
    {
        std::vector<std::pair<int, int>> seen;
        void report(int value, int total) override { seen.emplace_back(value, total); }
    } recorder;
    Progress progress;
    progress.init(2);
    progress.start(); // no reporter yet
    progress.setProgressReporter(&recorder);
    progress.start();
    progress.increment();
    progress.increment();
    progress.increment(); // one too many stays at the total
    progress.finish();
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {2, 2}, {2, 2}}));
    progress.setProgressReporter(nullptr);
    progress.increment();
    EXPECT_EQ(recorder.seen.size(), 5u);
}

TEST(Progress, PromiseReporterReachesWatcher)
{
    QPromise<void> promise;
    QFutureWatcher<void> watcher;
    int lastValue = -1, lastMax = -1;
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, [&](int v) { lastValue = v; });
    QObject::connect(&watcher, &QFutureWatcherBase::progressRangeChanged, [&](int, int max) { lastMax = max; });
    // Set after the connections, so that no signal for this future goes out before the slots
    // listen.
    watcher.setFuture(promise.future());
    promise.start();
    PromiseReporter reporter(promise);
    Progress progress;
    progress.setProgressReporter(&reporter);
    progress.init(4);
    progress.start();
    progress.increment();
    progress.increment();
    // The future holds the latest step at once, while the watcher's slots run only when events are
    // processed.
    EXPECT_EQ(promise.future().progressValue(), 2);
    EXPECT_EQ(promise.future().progressMaximum(), 4);
    progress.finish(); // the last step always reaches the watcher (intermediate ones are throttled)
    promise.finish();
    EXPECT_TRUE(waitFor([&] { return watcher.isFinished() && lastValue == 4; }));
    EXPECT_EQ(lastMax, 4);
}

TEST(Activities, PassiveRunsInline)
{
    QPassiveActivity passive;
    const auto id = std::this_thread::get_id();
    QFuture<bool> f = passive.run([&] { return std::this_thread::get_id() == id; });
    EXPECT_TRUE(f.isFinished());
    EXPECT_TRUE(f.result());
    // The exception is stored in the future instead of leaving run().
    QFuture<void> failed = passive.run([] { throw std::runtime_error("x"); });
    EXPECT_TRUE(failed.isFinished());
    EXPECT_TRUE(hasException(failed));
}

TEST(Activities, AssociationForwardsOrCancels)
{
    QPassiveActivity passive;
    AssociationActivity<QPassiveActivity> empty;
    // With no activity bound, the callable is dropped and the future is already finished, so a
    // caller waiting on it does not hang.
    QFuture<int> canceled = empty.run([] { return 1; });
    EXPECT_TRUE(canceled.isCanceled());
    EXPECT_TRUE(canceled.isFinished());
    AssociationActivity<QPassiveActivity> bound{Association<QPassiveActivity>(&passive)};
    EXPECT_EQ(bound.run([] { return 5; }).result(), 5);
}

TEST(Activities, StdThreadRunsInOrderOnItsThread)
{
    StdThreadActivity<> activity;
    // Needs no mutex: the tasks append on the activity's one thread, and the test reads it only
    // after waiting for every future.
    std::vector<int> order;
    std::vector<QFuture<std::thread::id>> futures;
    for (int i = 0; i < 20; ++i)
        futures.push_back(activity.run([&order, i] {
            order.push_back(i);
            return std::this_thread::get_id();
        }));
    for (auto& f : futures) {
        f.waitForFinished();
        EXPECT_EQ(f.result(), activity.threadId());
    }
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_NE(activity.threadId(), std::this_thread::get_id());

    QFuture<void> failed = activity.run([] { throw std::runtime_error("device"); });
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
}

// The first task blocks on the semaphore, so the second stays queued until the activity is
// destroyed. The destructor must cancel the queued one and wait for the blocked one, which still
// delivers its 1.
TEST(Activities, StdThreadDestructionCancelsPendingAndLetsRunningFinish)
{
    std::latch entered(1);
    std::binary_semaphore release(0);
    // Lets the running task go while the activity is being destroyed; joined at the end.
    std::jthread releaser;
    QFuture<int> running, pending;
    {
        StdThreadActivity<> activity;
        running = activity.run([&] {
            entered.count_down();
            release.acquire();
            return 1;
        });
        pending = activity.run([] { return 2; });
        // Without this wait the first task might still be queued at destruction and be cancelled
        // too.
        entered.wait();
        // Released once the destruction has cancelled the pending task, and so waits for the running one.
        releaser = std::jthread([&] {
            // EXPECT rather than ASSERT: the release below must follow even on a timeout, or the
            // destructor would wait forever.
            EXPECT_TRUE(dud::test::eventually([&] { return pending.isCanceled(); }));
            release.release();
        });
    }
    releaser.join();
    EXPECT_TRUE(running.isFinished());
    EXPECT_EQ(running.result(), 1);
    EXPECT_TRUE(pending.isFinished());
    EXPECT_TRUE(pending.isCanceled());
}

namespace {
// A policy that names only its future type, as an outside policy may.
struct FutureOnlyPolicy
{
    template <class R>
    using future = QFuture<R>;
};
} // namespace

TEST(Activities, StdThreadWithPolicyNamingOnlyTheFuture)
{
    StdThreadActivity<FutureOnlyPolicy> activity;
    QFuture<int> f = activity.run([] { return 11; });
    f.waitForFinished();
    EXPECT_EQ(f.result(), 11);
}

TEST(Activities, StdThreadDestroyedFromItsOwnThreadDoesNotJoinItself)
{
    auto* activity = new StdThreadActivity<>();
    QFuture<int> last;
    QFuture<int> f = activity->run([activity] {
        delete activity; // inside a job: must detach, not self-join
        return 7;
    });
    // The result must arrive although the activity that ran the job was deleted before the job
    // returned.
    f.waitForFinished();
    EXPECT_EQ(f.result(), 7);
}

TEST(AppRestarter, RestartsAfterTheLoopWithTheSameArguments)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Holds only if nothing in this process has initialized the restarter earlier.
    EXPECT_EQ(AppRestarter::instance(), nullptr);
    AppRestarter::initialize(*app);
    ASSERT_NE(AppRestarter::instance(), nullptr);

    QString program;
    QStringList arguments;
    int launches = 0;
    // Stands in for the real launch, so the test starts no process and can count the calls.
    AppRestarter::setLauncher([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        ++launches;
        return true;
    });

    // A plain quit: no restart, the loop's code comes back.
    QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(AppRestarter::exec(), 3);
    EXPECT_EQ(launches, 0);

    // The zero timer fires once exec() runs its loop; the request ends that loop, and the launcher
    // is called before exec() returns.
    QTimer::singleShot(0, [] { AppRestarter::instance()->requireReboot(); });
    EXPECT_EQ(AppRestarter::exec(), 0);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    // The first argument is the program itself, which the launcher gets separately.
    EXPECT_EQ(arguments, QCoreApplication::arguments().mid(1));
    EXPECT_FALSE(AppRestarter::instance()->isRebootRequired());
}
