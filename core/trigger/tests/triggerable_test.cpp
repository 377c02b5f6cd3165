/*
 * Checks the mode and sweep state of a triggerable and the two tasks that run its sweeps, one for
 * a single sweep and one for a series. A fake object decides how each sweep ends: at once, from
 * the event loop, on the test's word, by an exception or not at all. Tests run a task directly
 * with execute() and read the result from a small recorder. Where an end arrives through the event
 * loop they wait for it; elsewhere they check straight after the call, which also proves that the
 * end was immediate.
 */
#include "fake_triggerable.h"

#include <dud/runners/scheduler.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace dud;
using namespace dud::core;
using core::test::FakeTriggerable;
using core::test::waitFor;
using Mode = Triggerable::Mode;
using Reason = Triggerable::StateChangeReason;

// Records how often a task finished and with which status, so that a double finish shows up as a
// count of 2.
struct Finish
{
    int count = 0;
    // Starts as Success, so the status proves nothing until count shows that the task has
    // finished.
    runners::Task::Status status = runners::Task::Success;
    void attach(runners::Task& task)
    {
        // Captures this, so the recorder must not be moved and must live until the task can no
        // longer finish.
        QObject::connect(&task, &runners::Task::finished, [this](runners::Task::Status s) {
            ++count;
            status = s;
        });
    }
};

TEST(Triggerable, ModeChangesWithoutQueueApplyAtOnce)
{
    FakeTriggerable t;
    EXPECT_EQ(t.mode(), Mode::Continuous);
    QSignalSpy spy(&t, &Triggerable::modeChanged);
    // Asking for the current mode gives a future that is already done and emits no signal.
    auto same = t.requestSetMode(Mode::Continuous);
    EXPECT_TRUE(same.isFinished());
    EXPECT_EQ(spy.count(), 0);
    auto single = t.requestSetMode(Mode::Single);
    EXPECT_TRUE(single.isFinished());
    ASSERT_EQ(spy.count(), 1);
    // First emission, first argument: the signal carries the reason for the change, not the new
    // mode.
    EXPECT_EQ(spy.at(0).at(0).value<Reason>(), Reason::UserSet);
    // The property must lead to the same change as the request function.
    t.setProperty("mode", QVariant::fromValue(Mode::Hold));
    EXPECT_EQ(t.mode(), Mode::Hold);
}

TEST(Triggerable, FinalizeEndsOnlySingle)
{
    FakeTriggerable t;
    QSignalSpy spy(&t, &Triggerable::modeChanged);
    for (Mode m : {Mode::Continuous, Mode::Hold}) {
        t.requestSetMode(m);
        // requestSetMode() emits modeChanged itself, so the spy is emptied to count only what
        // finalize() does.
        spy.clear();
        t.finalize();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(t.mode(), m);
    }
    t.requestSetMode(Mode::Single);
    spy.clear();
    t.finalize();
    // The first call has already moved the object from Single to Hold, so this one must find
    // nothing to end.
    t.finalize();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Reason>(), Reason::SingleEnded);
    EXPECT_EQ(t.mode(), Mode::Hold);
}

TEST(Triggerable, QueuedModeChangeRunsOnTheQueue)
{
    runners::Scheduler scheduler;
    auto* queue = scheduler.addQueue("ServiceID", 4);
    FakeTriggerable t;
    t.setModeQueue(queue);
    auto future = t.requestSetMode(Mode::Hold);
    // The scheduler is not started yet, so the change has to wait and the old mode stays visible.
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(t.mode(), Mode::Continuous);
    scheduler.start();
    ASSERT_TRUE(waitFor([&] { return future.isFinished(); }));
    EXPECT_EQ(t.mode(), Mode::Hold);

    // A change still waiting when its object goes away does nothing.
    scheduler.stop();
    auto* gone = new FakeTriggerable;
    gone->setModeQueue(queue);
    auto late = gone->requestSetMode(Mode::Single);
    delete gone;
    scheduler.start();
    // The future must still finish although its object is gone; otherwise code waiting for it
    // would hang.
    ASSERT_TRUE(waitFor([&] { return late.isFinished(); }));
}

TEST(Triggerable, OnTriggerFlagFollowsTheSweep)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Manual);
    EXPECT_FALSE(t.isOnTrigger());
    // Called without a task, which shows that the flag follows the object's own signals. The fake
    // only stores the pool pointer, so null will do.
    t.trigger(nullptr);
    EXPECT_TRUE(t.isOnTrigger());
    t.complete();
    EXPECT_FALSE(t.isOnTrigger());
    t.trigger(nullptr);
    t.fail();
    EXPECT_FALSE(t.isOnTrigger());
}

TEST(TriggerTask, FinishesOnceWithTheFirstStatus)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Manual);
    TriggerTask task(&t, nullptr);
    Finish f;
    f.attach(task);
    task.execute();
    EXPECT_EQ(t.triggers, 1);
    // The first signal ends the task with Failure and disconnects it, so the finished() that
    // follows can neither change the status nor report again.
    emit t.interrupted();
    emit t.finished();
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.status, runners::Task::Failure);
}

TEST(TriggerTask, EndsOnEveryKindOfFailure)
{
    struct Case
    {
        const char* name;
        // Takes the pointer by reference so that the case which destroys the object can also clear
        // it; the delete at the end of the loop then acts on null.
        std::function<void(FakeTriggerable*&, TriggerTask&)> act;
        runners::Task::Status expected;
    };
    const std::vector<Case> cases = {
        {"finished", [](FakeTriggerable*& t, TriggerTask&) { t->complete(); }, runners::Task::Success},
        {"interrupted", [](FakeTriggerable*& t, TriggerTask&) { t->fail(); }, runners::Task::Failure},
        {"destroyed during the sweep",
         [](FakeTriggerable*& t, TriggerTask&) { delete std::exchange(t, nullptr); }, runners::Task::Failure},
        {"canceled", [](FakeTriggerable*&, TriggerTask& task) { task.cancel(); }, runners::Task::Failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* t = new FakeTriggerable(FakeTriggerable::Behaviour::Manual);
        TriggerTask task(t, nullptr);
        Finish f;
        f.attach(task);
        task.execute();
        c.act(t, task);
        // Needed for the canceled case: interrupt() only queues interrupted(), so the task ends in
        // a later turn of the event loop. The other cases have finished by now.
        ASSERT_TRUE(waitFor([&] { return f.count > 0; }, 1000));
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.status, c.expected);
        delete t;
    }
}

TEST(TriggerTask, FailsWithoutWaitingWhenTheSweepCannotRun)
{
    {
        SCOPED_TRACE("object gone before run");
        auto* t = new FakeTriggerable;
        TriggerTask task(t, nullptr);
        // The task does not keep its object alive. run() must notice the loss and fail inside
        // execute(), as no signal could end the task later.
        delete t;
        Finish f;
        f.attach(task);
        task.execute();
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.status, runners::Task::Failure);
    }
    {
        SCOPED_TRACE("trigger throws");
        FakeTriggerable t(FakeTriggerable::Behaviour::Throw);
        TriggerTask task(&t, nullptr);
        Finish f;
        f.attach(task);
        task.execute();
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.status, runners::Task::Failure);
    }
    {
        SCOPED_TRACE("canceled while the object reports no sweep");
        // Silent never emits started(), so isOnTrigger() stays false and interrupt() brings no
        // interrupted() signal. cancel() therefore has to end the task itself, which the count of
        // 1 without an event loop turn confirms.
        FakeTriggerable t(FakeTriggerable::Behaviour::Silent);
        TriggerTask task(&t, nullptr);
        Finish f;
        f.attach(task);
        task.execute();
        EXPECT_EQ(f.count, 0);
        task.cancel();
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.status, runners::Task::Failure);
        EXPECT_EQ(t.interrupts, 1);
    }
}

TEST(TriggerTask, ImmediateSweepIsMarked)
{
    // This sweep emits finished() inside trigger(), while the task has the call marked. The queued
    // sweep below ends from a timer, after the mark is cleared.
    FakeTriggerable t(FakeTriggerable::Behaviour::Immediate);
    TriggerTask task(&t, nullptr);
    task.execute();
    EXPECT_TRUE(t.lastSweepWasImmediate());
    FakeTriggerable q(FakeTriggerable::Behaviour::Queued);
    TriggerTask task2(&q, nullptr);
    Finish f;
    f.attach(task2);
    task2.execute();
    ASSERT_TRUE(waitFor([&] { return f.count > 0; }));
    EXPECT_FALSE(q.lastSweepWasImmediate());
}

TEST(AveragingTriggerTask, SweepsCountTimes)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Queued);
    AveragingTriggerTask task(&t, nullptr, 3);
    Finish f;
    f.attach(task);
    task.execute();
    // Each queued end raises the done count and starts the next sweep. After the third, 3 of 3 are
    // done and the task reports Success.
    ASSERT_TRUE(waitFor([&] { return f.count > 0; }));
    EXPECT_EQ(f.status, runners::Task::Success);
    EXPECT_EQ(t.triggers, 3);
    EXPECT_EQ(task.done(), 3);
}

TEST(AveragingTriggerTask, ManyImmediateSweepsDoNotNest)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Immediate);
    // Each sweep ends while startNextTask() is still running. The nested call only sets a flag and
    // the loop there starts the next sweep, so the stack stays flat; with recursion, 20000 sweeps
    // could overflow it.
    AveragingTriggerTask task(&t, nullptr, 20000);
    Finish f;
    f.attach(task);
    task.execute();
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.status, runners::Task::Success);
    EXPECT_EQ(t.triggers, 20000);
    core::test::spin(2);
}

TEST(AveragingTriggerTask, NonPositiveCountFailsWithoutSweeping)
{
    // run() has to reject these counts first: in startNextTask() 0 done of 0 would already pass as
    // Success.
    for (int count : {0, -2}) {
        FakeTriggerable t;
        AveragingTriggerTask task(&t, nullptr, count);
        Finish f;
        f.attach(task);
        task.execute();
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.status, runners::Task::Failure);
        EXPECT_EQ(t.triggers, 0);
    }
}

TEST(AveragingTriggerTask, InterruptedSecondSweepFails)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Manual);
    AveragingTriggerTask task(&t, nullptr, 3);
    Finish f;
    f.attach(task);
    task.execute();
    // Ending the first sweep starts the second within this same call, so two triggers are seen
    // without turning the event loop.
    t.complete();
    EXPECT_EQ(t.triggers, 2);
    t.fail();
    ASSERT_TRUE(waitFor([&] { return f.count > 0; }));
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.status, runners::Task::Failure);
    EXPECT_EQ(t.triggers, 2);
    // The failed sweep is counted as done as well: one completed plus one interrupted makes 2. The
    // third is never started.
    EXPECT_EQ(task.done(), 2);
}

TEST(AveragingTriggerTask, CancelStopsTheRunningSweep)
{
    FakeTriggerable t(FakeTriggerable::Behaviour::Manual);
    AveragingTriggerTask task(&t, nullptr, 5);
    Finish f;
    f.attach(task);
    task.execute();
    // The sub-task interrupts the object and its end arrives from the event loop. The failure
    // handling then calls cancel() once more, but the sub-task has been released by then, so
    // interrupts stays at 1.
    task.cancel();
    ASSERT_TRUE(waitFor([&] { return f.count > 0; }));
    EXPECT_EQ(f.status, runners::Task::Failure);
    EXPECT_EQ(t.triggers, 1);
    EXPECT_EQ(t.interrupts, 1);
}

} // namespace
