/*
 * Tests a cooperative scheduler that serves named queues of tasks, one task at a time, from the
 * event loop. Appending only queues work; the scheduler picks the queue with the largest priority
 * between tasks and calls a queue's start and stop callbacks around the time it is served. Most
 * tests write each step into a shared log and compare its order, using waitFor and drain to let
 * the event loop run. The remaining tests run single task types directly through execute, without
 * a scheduler, and follow their finished signal or future.
 */
#include "test_wait.h"

#include <dud/runners/awaitablemixin.h>
#include <dud/runners/futuretask.h>
#include <dud/runners/lambdatask.h>
#include <dud/runners/multitask.h>
#include <dud/runners/scheduler.h>
#include <dud/utils/futures.h>

#include <QPromise>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace dud::runners;
using utilstest::drain;
using utilstest::waitFor;

namespace {

// A task that finishes only when told to; records a cancel.
class ManualTask : public Task
{
public:
    // The log is kept by reference and must outlive the task.
    ManualTask(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void run() override { m_log.push_back("run " + m_name); }
    void cancel() override
    {
        m_log.push_back("cancel " + m_name);
        // Once started, the task has to report its own end, so it finishes with Failure at once.
        // Before that, the base class handles the cancel and run has not been called.
        if (isStarted())
            finish(Failure);
        else
            Task::cancel();
    }
    // Lets a test end the task from outside, at a moment of its choosing.
    void done(Status status = Success) { finish(status); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// The tasks and callbacks made here write to the fixture's log through a captured this.
class SchedulerTest : public ::testing::Test
{
protected:
    std::unique_ptr<LambdaTask> logTask(const std::string& name)
    {
        return std::make_unique<LambdaTask>([this, name] { log.push_back(name); });
    }
    void setCallbacks(TaskQueue* q)
    {
        // The name is copied into the callbacks, so they do not go back to the queue for it.
        const std::string n = q->name().toStdString();
        q->setStartCallback([this, n] { log.push_back("start " + n); });
        q->setStopCallback([this, n] { log.push_back("stop " + n); });
    }

    Scheduler scheduler;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(SchedulerTest, RunsQueueInOrderWithCallbacksAndNeverInsideAppend)
{
    auto* q = scheduler.addQueue("work", 2);
    setCallbacks(q);
    scheduler.start();
    q->appendTask(logTask("a"));
    // The vector is built in a lambda because unique_ptr cannot be copied out of an initializer
    // list.
    q->appendTasks([&] {
        std::vector<std::unique_ptr<Task>> v;
        v.push_back(logTask("b"));
        v.push_back(logTask("c"));
        return v;
    }());
    // The scheduler is already started, yet nothing has run: work begins in the event loop, not
    // inside append.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(q->hasTasks());
    EXPECT_TRUE(waitFor([&] { return !q->hasTasks() && !scheduler.isRunning(); }));
    // Gives anything still posted a chance to run, so that an extra task or callback would show in
    // the log.
    drain();
    EXPECT_EQ(log, (Log{"start work", "a", "b", "c", "stop work"}));
    EXPECT_EQ(scheduler.queue("work"), q);
    EXPECT_EQ(scheduler.queue("absent"), nullptr);
}

// The tasks are appended in nearly the opposite order and before the start, so all four wait when
// the first choice is made. midA goes before midB because its queue was created first, though its
// task came later.
TEST_F(SchedulerTest, LargerPriorityServedFirstTiesByCreation)
{
    auto* low = scheduler.addQueue("low", 1);
    auto* high = scheduler.addQueue("high", 4);
    auto* midA = scheduler.addQueue("midA", 3);
    auto* midB = scheduler.addQueue("midB", 3);
    low->appendTask(logTask("low"));
    midB->appendTask(logTask("midB"));
    midA->appendTask(logTask("midA"));
    high->appendTask(logTask("high"));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (Log{"high", "midA", "midB", "low"}));
}

TEST_F(SchedulerTest, RunningTaskIsNotPreemptedAndHigherQueueComesBetweenTasks)
{
    auto* low = scheduler.addQueue("low", 1);
    auto* high = scheduler.addQueue("high", 4);
    setCallbacks(low);
    auto first = std::make_unique<ManualTask>(log, "low1");
    // The queue takes ownership of the task, so a raw pointer is kept to finish it later; it must
    // not be used once the task has ended.
    auto* firstRaw = first.get();
    low->appendTask(std::move(first));
    low->appendTask(logTask("low2"));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    high->appendTask(logTask("high"));
    drain();
    EXPECT_EQ(log, (Log{"start low", "run low1"})); // nothing runs beside the running task
    firstRaw->done();
    EXPECT_TRUE(waitFor([&] { return !low->hasTasks() && !scheduler.isRunning(); }));
    drain();
    // The high task comes between low1 and low2 without a stop and new start of the low queue,
    // which still had work waiting.
    EXPECT_EQ(log, (Log{"start low", "run low1", "high", "low2", "stop low"}));
}

TEST_F(SchedulerTest, StartAsyncTaskRunsFirstEachTimeServingBegins)
{
    auto* q = scheduler.addQueue("configuration", 3);
    // This callback returns a task, which runs to its end before the queue's own tasks.
    q->setStartAsyncCallback([this]() -> std::unique_ptr<Task> { return logTask("stop pipeline"); });
    scheduler.start();
    q->appendTask(logTask("a"));
    EXPECT_TRUE(waitFor([&] { return log.size() == 2; }));
    // Lets the queue go idle, so that the next append begins a new period of serving and the start
    // task runs again.
    drain();
    q->appendTask(logTask("b"));
    EXPECT_TRUE(waitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (Log{"stop pipeline", "a", "stop pipeline", "b"}));
}

// Clearing drops waiting tasks, whose futures end canceled, and cancels the running one. The stop
// callback still follows, because the start callback had been called.
TEST_F(SchedulerTest, ClearDropsWaitingCancelsRunningThenStopCallback)
{
    auto* q = scheduler.addQueue("TriggerID", 1);
    auto* other = scheduler.addQueue("other", 1);
    setCallbacks(q);
    auto running = std::make_unique<ManualTask>(log, "sweep");
    q->appendTask(std::move(running));
    // use_future makes the append return a future for the function.
    QFuture<void> waiting = q->appendFuncAsTask([this] { log.push_back("never"); }, use_future);
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    other->appendTask(logTask("after"));
    q->clear();
    // Checked directly after clear, without the event loop: the queue is already empty and the
    // waiting future already ended.
    EXPECT_FALSE(q->hasTasks());
    EXPECT_TRUE(waiting.isCanceled());
    EXPECT_TRUE(waiting.isFinished());
    // The fifth entry comes from the other queue, whose task may run only after the stop callback
    // of the cleared one.
    EXPECT_TRUE(waitFor([&] { return log.size() == 5; }));
    EXPECT_EQ(log, (Log{"start TriggerID", "run sweep", "cancel sweep", "stop TriggerID", "after"}));

    // Clearing an idle queue calls nothing.
    log.clear();
    q->clear();
    drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(SchedulerTest, ClearWaitsForRunningTaskThatFinishesLater)
{
    auto* q = scheduler.addQueue("q", 1);
    auto* other = scheduler.addQueue("other", 4);
    QPromise<void> promise;
    // The promise stays open until the end of the test, so the FutureTask is still running when
    // its queue is cleared.
    promise.start();
    bool released = false;
    q->appendTask(std::make_unique<FutureTask>([&] { return promise.future(); }));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    // FutureTask finishes at once on cancel; it is still exactly one task at a time.
    other->appendTask(std::make_unique<LambdaTask>([&] { released = true; }));
    q->clear();
    // The cancel passes through the FutureTask to the future it waits for.
    EXPECT_TRUE(promise.future().isCanceled());
    // The other queue gets its turn while the promise is still unfinished, so the scheduler does
    // not wait for whoever holds the promise.
    EXPECT_TRUE(waitFor([&] { return released; }));
    promise.finish();
}

// Refusing covers tasks already waiting as well as later ones. Their futures are both canceled and
// finished, so a caller waiting on one is not left hanging. Starting the scheduler lifts the
// refusal.
TEST_F(SchedulerTest, RefuseTasksUntilStart)
{
    auto* q = scheduler.addQueue("ServiceID", 4);
    QFuture<void> dropped = q->appendFuncAsTask([this] { log.push_back("dropped"); }, use_future);
    scheduler.refuseTasks();
    EXPECT_TRUE(dropped.isCanceled());
    QFuture<void> refused = q->appendFuncAsTask([this] { log.push_back("refused"); }, use_future);
    EXPECT_TRUE(refused.isCanceled());
    EXPECT_TRUE(refused.isFinished());
    EXPECT_FALSE(q->hasTasks());

    scheduler.start();
    QFuture<void> accepted = q->appendFuncAsTask([this] { log.push_back("accepted"); }, use_future);
    EXPECT_TRUE(waitFor([&] { return accepted.isFinished(); }));
    EXPECT_FALSE(accepted.isCanceled());
    EXPECT_EQ(log, (Log{"accepted"}));

    scheduler.stopAndRefuseTasks();
    EXPECT_FALSE(scheduler.isStarted());
    EXPECT_TRUE(q->appendFuncAsTask([] {}, use_future).isCanceled());
}

TEST_F(SchedulerTest, StopLetsRunningTaskEndAndKeepsWaitingTasks)
{
    auto* q = scheduler.addQueue("q", 2);
    auto first = std::make_unique<ManualTask>(log, "first");
    auto* firstRaw = first.get();
    q->appendTask(std::move(first));
    q->appendTask(logTask("second"));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    EXPECT_TRUE(scheduler.isStarted());
    // Stopping does not cancel: the first task goes on until done is called, and the second stays
    // in its queue for the next start.
    scheduler.stop();
    firstRaw->done();
    drain();
    EXPECT_FALSE(scheduler.isRunning());
    EXPECT_EQ(log, (Log{"run first"}));
    EXPECT_TRUE(q->hasTasks());
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return !q->hasTasks(); }));
    EXPECT_EQ(log, (Log{"run first", "second"}));
}

TEST_F(SchedulerTest, FutureOfFuncFinishesAfterTaskLeftQueue)
{
    auto* q = scheduler.addQueue("configuration", 3);
    scheduler.start();
    bool ran = false;
    // An optional tells "the continuation has not run" apart from "it ran and saw false".
    std::optional<bool> hasTasksSeen;
    QFuture<void> f = q->appendFuncAsTask([&] { ran = true; }, use_future);
    // The task leaves the queue before its future finishes, so a continuation that asks hasTasks
    // does not find the task it has just waited for.
    f.then([&] { hasTasksSeen = q->hasTasks(); });
    EXPECT_TRUE(waitFor([&] { return hasTasksSeen.has_value(); }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(*hasTasksSeen);
}

// An exception ends the one task and the queue goes on with the next. It reaches the caller where
// a future was asked for; the plain LambdaTask that throws must not stop the queue either.
TEST_F(SchedulerTest, ThrowingFunctionFailsItsFutureAndTheSchedulerGoesOn)
{
    auto* q = scheduler.addQueue("q", 1);
    scheduler.start();
    QFuture<void> f = q->appendFuncAsTask([] { throw std::runtime_error("bad"); }, use_future);
    q->appendFuncAsTask([this] { log.push_back("next"); });
    q->appendTask(std::make_unique<LambdaTask>([] { throw std::runtime_error("plain"); }));
    q->appendFuncAsTask([this] { log.push_back("last"); });
    EXPECT_TRUE(waitFor([&] { return log.size() == 2; }));
    EXPECT_TRUE(dud::utils::hasException(f));
    EXPECT_EQ(log, (Log{"next", "last"}));
}

TEST_F(SchedulerTest, CancelBeforeRunFinishesWithFailureWithoutRunning)
{
    auto* q = scheduler.addQueue("q", 1);
    auto task = std::make_unique<LambdaTask>([this] { log.push_back("ran"); });
    std::optional<Task::Status> status;
    QObject::connect(task.get(), &Task::finished, [&](Task::Status s) { status = s; });
    // Canceled before it is queued, the task is still accepted; it finishes with Failure when its
    // turn comes, and its function is not called.
    task->cancel();
    q->appendTask(std::move(task));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return status.has_value(); }));
    EXPECT_EQ(*status, Task::Failure);
    EXPECT_TRUE(log.empty());
}

TEST_F(SchedulerTest, AppendFromInsideTaskIsNotRunReentrantly)
{
    auto* q = scheduler.addQueue("q", 1);
    scheduler.start();
    q->appendFuncAsTask([&] {
        log.push_back("outer begin");
        // Appending from a running task only queues the new one, so "outer end" is logged before
        // "inner".
        q->appendFuncAsTask([&] { log.push_back("inner"); });
        log.push_back("outer end");
    });
    EXPECT_TRUE(waitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (Log{"outer begin", "outer end", "inner"}));
}

TEST_F(SchedulerTest, StopCallbackMayAppendAndClearOtherQueues)
{
    // The pattern of a trigger controller: a service queue's start callback clears the sweep
    // queue, whose stop callback appends work again.
    auto* trigger = scheduler.addQueue("TriggerID", 1);
    auto* service = scheduler.addQueue("ServiceID", 4);
    setCallbacks(trigger);
    // Runs when the service queue is about to be served, after the current sweep has ended, and
    // drops the sweeps still waiting.
    service->setStartCallback([&] { trigger->clear(); });
    auto sweep = std::make_unique<ManualTask>(log, "sweep1");
    auto* sweepRaw = sweep.get();
    trigger->appendTask(std::move(sweep));
    trigger->appendTask(logTask("sweep2"));
    scheduler.start();
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    service->appendTask(logTask("configure"));
    // The service queue now wins by priority 4 against 1. Its start callback clears sweep2, which
    // brings the stop callback of the trigger queue before "configure" runs. sweep1 had already
    // finished, so no cancel is logged for it.
    sweepRaw->done();
    EXPECT_TRUE(waitFor([&] { return log.size() == 4; }));
    drain();
    EXPECT_EQ(log, (Log{"start TriggerID", "run sweep1", "stop TriggerID", "configure"}));
}

TEST_F(SchedulerTest, FutureTaskFinishedFromAnotherThread)
{
    auto* q = scheduler.addQueue("runSetup", 2);
    scheduler.start();
    QPromise<void> promise;
    promise.start();
    std::optional<Task::Status> status;
    auto task = std::make_unique<FutureTask>([&] { return promise.future(); });
    QObject::connect(task.get(), &Task::finished, [&](Task::Status s) { status = s; });
    q->appendTask(std::move(task));
    EXPECT_TRUE(waitFor([&] { return scheduler.isRunning(); }));
    std::thread worker([&] { promise.finish(); });
    // Joined before the wait, so the promise is finished by the time the main thread looks for the
    // status.
    worker.join();
    EXPECT_TRUE(waitFor([&] { return status.has_value(); }));
    EXPECT_EQ(*status, Task::Success);
}

// A failure can come from the future, canceled or holding an exception, or from the function
// throwing before it returns one; each ends as Failure.
TEST(FutureTask, StatusFollowsFuture)
{
    struct Case
    {
        const char* name;
        std::function<QFuture<void>()> make;
        Task::Status expected;
    };
    const std::vector<Case> cases = {
        {"ready", [] { return dud::utils::readyFuture(); }, Task::Success},
        {"canceled", [] { return dud::utils::canceledFuture(); }, Task::Failure},
        {"exception", [] { return dud::utils::exceptionalFuture(std::runtime_error("x")); }, Task::Failure},
        {"throws", []() -> QFuture<void> { throw std::runtime_error("y"); }, Task::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FutureTask task(c.make);
        std::optional<Task::Status> status;
        QObject::connect(&task, &Task::finished, [&](Task::Status s) { status = s; });
        task.execute();
        EXPECT_TRUE(waitFor([&] { return status.has_value(); }));
        // The fallback only avoids reading an empty optional; the expectation above already fails
        // if no status came.
        EXPECT_EQ(status.value_or(Task::Success), c.expected);
    }
    int calls = 0;
    FutureTask canceled([&] {
        ++calls;
        return dud::utils::readyFuture();
    });
    // A cancel before execute still lets the task finish, but the function that would start the
    // work is not called.
    canceled.cancel();
    canceled.execute();
    EXPECT_TRUE(canceled.isFinished());
    EXPECT_EQ(calls, 0);
}

// The children run one after another inside a single task, and the first failure ends the whole
// with Failure.
TEST(MultiTask, RunsInTurnAndStopsAtFailure)
{
    std::vector<std::string> log;
    {
        std::vector<std::unique_ptr<Task>> tasks;
        tasks.push_back(std::make_unique<LambdaTask>([&] { log.push_back("a"); }));
        tasks.push_back(std::make_unique<LambdaTask>([&] { log.push_back("b"); }));
        MultiTask multi(std::move(tasks));
        std::optional<Task::Status> status;
        QObject::connect(&multi, &Task::finished, [&](Task::Status s) { status = s; });
        multi.execute();
        // Lambda children finish inside their own run, so the status is there as soon as execute
        // returns.
        EXPECT_EQ(status, Task::Success);
        EXPECT_EQ(log, (Log{"a", "b"}));
    }
    log.clear();
    {
        std::vector<std::unique_ptr<Task>> tasks;
        tasks.push_back(std::make_unique<LambdaTask>([&] { log.push_back("a"); }));
        tasks.push_back(std::make_unique<FutureTask>([] { return dud::utils::canceledFuture(); }));
        tasks.push_back(std::make_unique<LambdaTask>([&] { log.push_back("c"); }));
        MultiTask multi(std::move(tasks));
        std::optional<Task::Status> status;
        QObject::connect(&multi, &Task::finished, [&](Task::Status s) { status = s; });
        multi.execute();
        EXPECT_EQ(status, Task::Failure);
        // The canceled future fails the second child, so "c" is not reached.
        EXPECT_EQ(log, (Log{"a"}));
    }
    log.clear();
    {
        std::vector<std::unique_ptr<Task>> tasks;
        auto manual = std::make_unique<ManualTask>(log, "m");
        tasks.push_back(std::move(manual));
        tasks.push_back(std::make_unique<LambdaTask>([&] { log.push_back("never"); }));
        MultiTask multi(std::move(tasks));
        std::optional<Task::Status> status;
        QObject::connect(&multi, &Task::finished, [&](Task::Status s) { status = s; });
        multi.execute();
        // The cancel goes to the child now running; its failure ends the whole task, and the child
        // after it does not start.
        multi.cancel();
        EXPECT_EQ(status, Task::Failure);
        EXPECT_EQ(log, (Log{"run m", "cancel m"}));
    }
}

// The future belongs to the request and not to a run: it can be taken before the task starts and
// is expected to end however the task ends.
TEST(AwaitableMixin, RequestFutureFollowsTask)
{
    using Awaitable = AwaitableMixin<LambdaTask>;
    {
        bool ran = false;
        Awaitable task([&] { ran = true; });
        QFuture<void> f = task.future();
        EXPECT_FALSE(f.isStarted());
        task.execute();
        EXPECT_TRUE(ran);
        EXPECT_TRUE(f.isFinished());
        EXPECT_FALSE(f.isCanceled());
    }
    {
        QFuture<void> f;
        {
            Awaitable task([] {});
            f = task.future();
        }
        // A task destroyed without having run ends its future as canceled, so a future that
        // outlives the task does not stay pending.
        EXPECT_TRUE(f.isFinished());
        EXPECT_TRUE(f.isCanceled());
    }
    {
        AwaitableMixin<FutureTask> task([] { return dud::utils::canceledFuture(); });
        QFuture<void> f = task.future();
        task.execute();
        EXPECT_TRUE(waitFor([&] { return f.isFinished(); }));
        // The mixin turns a Failure of the task into a canceled future.
        EXPECT_TRUE(f.isCanceled());
    }
    {
        // Cleared from a queue before it ran: its future ends canceled.
        Scheduler scheduler;
        auto* q = scheduler.addQueue("configuration", 3);
        auto task = std::make_unique<Awaitable>([] {});
        QFuture<void> f = task->future();
        q->appendTask(std::move(task));
        q->clear();
        EXPECT_TRUE(f.isCanceled());
        EXPECT_TRUE(f.isFinished());
    }
}
