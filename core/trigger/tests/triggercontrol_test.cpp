#include "control_fixture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::test;
using Behaviour = FakeTriggerable::Behaviour;
using Mode = Triggerable::Mode;

using TriggerControlTest = ControlFixture;

TEST_F(TriggerControlTest, ContinuousBatchesAlternateTriggeredAndFinished)
{
    auto* t = add();
    std::vector<State> statesDuringSweep;
    QObject::connect(t, &Triggerable::started, [&] { statesDuringSweep.push_back(control->currentState()); });
    EXPECT_EQ(control->source(), Source::Internal); // followed the first added source
    EXPECT_EQ(control->currentState(), State::WaitingForTrigger);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Completed) >= 4; }));
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        EXPECT_EQ(events[i], -1);
        EXPECT_EQ(events[i + 1], static_cast<int>(Status::Completed));
    }
    for (State s : statesDuringSweep)
        EXPECT_EQ(s, State::Measuring);
    EXPECT_EQ(t->lastPool, &pool);

    // Between batches the state is WaitingForTrigger again.
    auto waiting = control->waitState(State::WaitingForTrigger);
    EXPECT_TRUE(settle(waiting));
    EXPECT_FALSE(waiting.isCanceled());
}

// A sweep the analyzer refuses is not started again on its own: the other objects go on sweeping in
// every batch (the refused one is counted by its starts while they sweep), the batch with the refusal
// ends interrupted, and each thing that could make the sweep fit tries it once more: a change of the
// object's settings, the mode given again by the user, a trigger of a triggered source, the analyzer
// connected again.
TEST_F(TriggerControlTest, ARefusedSweepIsTriedAgainOnlyAfterAChange)
{
    const QString reason = QStringLiteral("the point delay 100 s is longer than the longest the analyzer takes");
    auto* refused = add();
    refused->refuseWith = reason;
    auto* other = add();
    QSignalSpy told(refused, &Triggerable::refusalChanged);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return refused->isRefused(); }));
    EXPECT_EQ(refused->refusal(), reason);
    EXPECT_TRUE(refused->lastSweepWasRefused());
    EXPECT_EQ(told.count(), 1);
    // The sweep after the refused one in its batch ran, and the batch ended interrupted.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_EQ(other->triggers, 1);
    EXPECT_EQ(events.at(1), static_cast<int>(Status::Interrupted));

    const auto triesOnceMore = [&](const char* what, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        const int before = refused->triggers;
        const int otherBefore = other->triggers;
        change();
        ASSERT_TRUE(waitFor([&] { return refused->triggers == before + 1 && refused->isRefused(); }));
        // Many batches later it has not been started again.
        ASSERT_TRUE(waitFor([&] { return other->triggers >= otherBefore + 20; }, 20000));
        EXPECT_EQ(refused->triggers, before + 1);
        EXPECT_EQ(refused->refusal(), reason);
    };
    // Free running, many batches later it has not been started again.
    ASSERT_TRUE(waitFor([&] { return other->triggers >= 20; }, 20000));
    EXPECT_EQ(refused->triggers, 1);
    triesOnceMore("its settings changed", [&] { refused->clearRefusal(); });
    triesOnceMore("the mode it has given again", [&] { refused->requestSetMode(Mode::Continuous); });
    triesOnceMore("the analyzer connected again", [&] {
        vna->disconnectDevice();
        vna->connectDevice();
    });
    // Under a triggered source each trigger tries it once, with the others.
    ASSERT_TRUE(settle(control->requestSource(Source::Manual)));
    for (int trigger = 1; trigger <= 2; ++trigger) {
        const int before = refused->triggers;
        const int otherBefore = other->triggers;
        QFuture<void> swept = control->trigger(Source::Manual);
        ASSERT_TRUE(settle(swept));
        EXPECT_EQ(refused->triggers, before + 1);
        EXPECT_EQ(other->triggers, otherBefore + 1);
        EXPECT_TRUE(refused->isRefused());
    }

    // Once the sweep fits, it sweeps in every batch again.
    ASSERT_TRUE(settle(control->requestSource(Source::Internal)));
    refused->refuseWith.clear();
    const int before = refused->triggers;
    refused->clearRefusal();
    ASSERT_TRUE(waitFor([&] { return refused->triggers >= before + 5; }));
    EXPECT_FALSE(refused->isRefused());
    EXPECT_FALSE(refused->lastSweepWasRefused());
    EXPECT_GT(told.count(), 1);
}

// A refusal of a sweep that started before a change of the object's settings is not kept: the next
// sweep takes the change; a sweep interrupted otherwise is started again at once, as ever.
TEST_F(TriggerControlTest, ARefusalFromBeforeAChangeIsNotKept)
{
    auto* t = add(Behaviour::Manual);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->sweeping; }));
    t->clearRefusal();
    t->refuse(QStringLiteral("the frequency 10 GHz is outside the analyzer's"));
    EXPECT_FALSE(t->isRefused());
    EXPECT_FALSE(t->lastSweepWasRefused());
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2 && t->sweeping; }));

    t->fail();
    ASSERT_TRUE(waitFor([&] { return t->triggers == 3 && t->sweeping; }));
    t->refuse(QStringLiteral("the frequency 10 GHz is outside the analyzer's"));
    EXPECT_TRUE(t->isRefused());
    spin(200);
    EXPECT_EQ(t->triggers, 3);
    EXPECT_EQ(control->currentState(), State::WaitingForTrigger);
}

TEST_F(TriggerControlTest, ManualAndBusTriggers)
{
    control->requestSource(Source::Manual);
    auto* t = add(Behaviour::Manual);
    control->initialize(&pool);
    spin(50);
    EXPECT_EQ(t->triggers, 0);

    control->trigger(Source::Bus);
    spin(50);
    EXPECT_EQ(t->triggers, 0);

    control->trigger(Source::Manual);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    // A trigger while the sweep runs waits for the service queue, after that sweep.
    control->trigger(Source::Manual);
    spin(20);
    EXPECT_EQ(t->triggers, 1);
    t->complete();
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2; }));
    t->complete();
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Completed) == 2; }));
    spin(50);
    EXPECT_EQ(t->triggers, 2);

    // The same source on the bus.
    ASSERT_TRUE(settle(control->requestSource(Source::Bus)));
    control->trigger(Source::Manual);
    spin(30);
    EXPECT_EQ(t->triggers, 2);
    control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 3; }));
}

// What a bus trigger's caller waits on (a remote client's "*OPC?") ends with the batch that trigger
// started, never with an earlier batch's end; a configuration change that drops the batch before it
// ended plans it again once the change is made; an abort ends it; a trigger that starts nothing ends
// at once.
TEST_F(TriggerControlTest, ABusTriggerEndsWithTheBatchItStarted)
{
    ASSERT_TRUE(settle(control->requestSource(Source::Bus)));
    auto* first = add(Behaviour::Manual);
    auto* second = add(Behaviour::Manual);
    control->initialize(&pool);
    spin(20);
    ASSERT_EQ(first->triggers, 0);

    // Plainly: it ends when both channels have swept.
    QFuture<void> swept = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    spin(20);
    EXPECT_FALSE(swept.isFinished());
    second->complete();
    ASSERT_TRUE(settle(swept));

    // A trigger given while a batch runs (the window's trigger, which the bus refuses then) waits for
    // the service queue, where it ends the running batch after its sweep: both triggers end once every
    // channel has swept after it.
    QFuture<void> running = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    QFuture<void> next = control->trigger(Source::Bus);
    first->complete();
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    EXPECT_EQ(first->triggers, 3);
    EXPECT_EQ(second->triggers, 1);
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    spin(20);
    EXPECT_FALSE(running.isFinished());
    EXPECT_FALSE(next.isFinished());
    second->complete();
    ASSERT_TRUE(settle(running));
    ASSERT_TRUE(settle(next));

    // A change queued while the first channel sweeps runs before the second: the batch ends there
    // (its end is announced), and the trigger's batch is swept whole after the change.
    const int ended = finishedCount(Status::Completed);
    QFuture<void> cut = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    const QFuture<void> change = control->requestScope(TriggerControl::Scope::AllChannels);
    first->complete();
    ASSERT_TRUE(settle(change));
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Completed) == ended + 1; }));
    EXPECT_FALSE(cut.isFinished());
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    EXPECT_EQ(first->triggers, 5);
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    EXPECT_FALSE(cut.isFinished());
    second->complete();
    ASSERT_TRUE(settle(cut));

    // A change queued before the trigger's batch started drops the planned sweeps: they run after it.
    const QFuture<void> before = control->requestScope(TriggerControl::Scope::AllChannels);
    QFuture<void> planned = control->trigger(Source::Bus);
    ASSERT_TRUE(settle(before));
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    EXPECT_EQ(first->triggers, 6);
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    second->complete();
    ASSERT_TRUE(settle(planned));

    // An abort ends it once the running sweep has stopped; nothing is swept again.
    QFuture<void> aborted = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    control->interrupt();
    ASSERT_TRUE(settle(aborted));
    spin(50);
    EXPECT_EQ(first->triggers, 7);
    EXPECT_EQ(second->triggers, 4);

    // With every channel held a trigger starts nothing: it ends at once.
    ASSERT_TRUE(settle(first->requestSetMode(Mode::Hold)));
    ASSERT_TRUE(settle(second->requestSetMode(Mode::Hold)));
    spin(20);
    QFuture<void> nothing = control->trigger(Source::Bus);
    EXPECT_TRUE(nothing.isFinished());
    // Another source's trigger, too.
    EXPECT_TRUE(control->trigger(Source::Manual).isFinished());
    spin(20);
    EXPECT_EQ(first->triggers, 7);
}

// A sweep its channel drops because what the channel measures changed is made again: the trigger that
// started the batch ends once the batch has been swept whole after the drop. A failed sweep, or an abort,
// ends the trigger with its batch and sweeps nothing again, also an abort while a change waits behind
// the batch (the change applies, and plans nothing for the trigger).
TEST_F(TriggerControlTest, ADroppedSweepIsMadeAgainForItsTrigger)
{
    ASSERT_TRUE(settle(control->requestSource(Source::Bus)));
    auto* first = add(Behaviour::Manual);
    auto* second = add(Behaviour::Manual);
    control->initialize(&pool);
    spin(20);

    QFuture<void> swept = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    second->drop();
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    EXPECT_EQ(first->triggers, 2);
    EXPECT_FALSE(swept.isFinished());
    first->complete();
    ASSERT_TRUE(waitFor([&] { return second->sweeping; }));
    EXPECT_FALSE(swept.isFinished());
    second->complete();
    ASSERT_TRUE(settle(swept));
    spin(50);
    EXPECT_EQ(first->triggers, 2);
    EXPECT_EQ(second->triggers, 2);

    QFuture<void> failed = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    first->fail();
    ASSERT_TRUE(settle(failed));
    spin(50);
    EXPECT_EQ(first->triggers, 3);
    EXPECT_EQ(second->triggers, 2);

    QFuture<void> aborted = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return first->sweeping; }));
    const QFuture<void> change = control->requestScope(TriggerControl::Scope::AllChannels);
    spin(20);
    EXPECT_FALSE(change.isFinished());
    control->interrupt();
    ASSERT_TRUE(settle(aborted));
    ASSERT_TRUE(settle(change));
    spin(50);
    EXPECT_EQ(first->triggers, 4);
    EXPECT_EQ(second->triggers, 2);
    EXPECT_EQ(control->currentState(), State::WaitingForTrigger);
}

// A trigger that releases an exclusive sweep waiting for it ends with that sweep's batch.
TEST_F(TriggerControlTest, ATriggerThatReleasesAnExclusiveSweepEndsWithIt)
{
    ASSERT_TRUE(settle(control->requestSource(Source::Bus)));
    auto* t = add(Behaviour::Manual, Mode::Hold);
    control->initialize(&pool);
    const QFuture<void> exclusive = control->requestExclusiveTrigger(t, TriggerControl::ExclusiveRunMode::Triggered);
    ASSERT_TRUE(waitFor([&] { return control->isWaitingForExclusiveTrigger(); }));
    QFuture<void> released = control->trigger(Source::Bus);
    ASSERT_TRUE(waitFor([&] { return t->sweeping; }));
    spin(20);
    EXPECT_FALSE(released.isFinished());
    t->complete();
    ASSERT_TRUE(settle(exclusive));
    ASSERT_TRUE(settle(released));
    EXPECT_FALSE(exclusive.isCanceled());
}

TEST_F(TriggerControlTest, TriggerBeforeInitializeIsIgnored)
{
    control->requestSource(Source::Manual);
    auto* t = add();
    control->trigger(Source::Manual);
    spin(30);
    EXPECT_EQ(t->triggers, 0);
}

TEST_F(TriggerControlTest, ScopeOfTheActiveChannel)
{
    control->requestScope(TriggerControl::Scope::ActiveChannel);
    auto* a = add(Behaviour::Manual);
    auto* b = add(Behaviour::Queued);
    control->initialize(&pool);
    spin(50);
    EXPECT_EQ(a->triggers + b->triggers, 0); // no active triggerable: nothing planned
    EXPECT_EQ(control->currentState(), State::WaitingForTrigger);

    control->requestActivate(a);
    ASSERT_TRUE(waitFor([&] { return a->triggers == 1; }));
    // Another active triggerable ends the running batch.
    control->requestActivate(b);
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Interrupted) == 1 && b->triggers >= 2; }));
    EXPECT_EQ(a->interrupts, 1);
    EXPECT_EQ(a->triggers, 1);

    // Under AllChannels activating changes nothing.
    ASSERT_TRUE(settle(control->requestScope(TriggerControl::Scope::AllChannels)));
    const int interruptedBefore = finishedCount(Status::Interrupted);
    control->requestActivate(a);
    spin(30);
    EXPECT_EQ(finishedCount(Status::Interrupted), interruptedBefore);
}

TEST_F(TriggerControlTest, InterruptAndRestartStartANewBatch)
{
    for (const bool useRestart : {false, true}) {
        SCOPED_TRACE(useRestart ? "restart" : "interrupt");
        events.clear();
        auto* t = add(Behaviour::Manual);
        control->initialize(&pool);
        ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
        useRestart ? control->restart() : control->interrupt();
        ASSERT_TRUE(waitFor([&] { return t->triggers == 2; }));
        EXPECT_EQ(t->interrupts, 1);
        EXPECT_EQ(finishedCount(Status::Interrupted), 1);
        auto removed = control->requestRemove(t);
        ASSERT_TRUE(waitFor([&] {
            t->complete();
            return removed.isFinished();
        }));
        EXPECT_GE(finishedCount(Status::Completed), 1);
    }
}

TEST_F(TriggerControlTest, TriggerableInterruptEndsTheBatch)
{
    auto* t = add(Behaviour::Manual);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    t->fail();
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Interrupted) == 1 && t->triggers == 2; }));
}

TEST_F(TriggerControlTest, SingleIsSweptOnceAndFallsBackToHold)
{
    auto* t = add(Behaviour::Queued, Mode::Single);
    QSignalSpy modes(t, &Triggerable::modeChanged);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->mode() == Mode::Hold; }));
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<Triggerable::StateChangeReason>(), Triggerable::StateChangeReason::SingleEnded);
    ASSERT_TRUE(settle(control->waitState(State::Hold)));
    spin(100);
    EXPECT_EQ(t->triggers, 1);
    EXPECT_EQ(triggeredCount(), 1);

    // A user mode change is queued on the service queue and plans a batch.
    ASSERT_TRUE(settle(t->requestSetMode(Mode::Single)));
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2 && t->mode() == Mode::Hold; }));
}

TEST_F(TriggerControlTest, AveragingCountSweepsPerBatch)
{
    auto* t = add(Behaviour::Queued, Mode::Single);
    t->averages = 3;
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->mode() == Mode::Hold; }));
    EXPECT_EQ(t->triggers, 3);
    EXPECT_EQ(triggeredCount(), 1);
}

TEST_F(TriggerControlTest, FailedSweepIsNotFinalized)
{
    auto* t = add(Behaviour::Throw, Mode::Single);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers >= 2; }));
    EXPECT_EQ(t->mode(), Mode::Single);
    EXPECT_GE(finishedCount(Status::Completed), 1);
}

TEST_F(TriggerControlTest, SilentSweepEndsOnInterrupt)
{
    // A triggerable whose sweep never reports back: the interrupt must still free the scheduler.
    auto* t = add(Behaviour::Silent);
    auto* other = add(Behaviour::Queued);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    spin(20);
    EXPECT_EQ(other->triggers, 0);
    control->interrupt();
    // The scheduler is free again: a new batch starts (with the silent one first).
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2; }));
    EXPECT_EQ(finishedCount(Status::Interrupted), 1);
    EXPECT_EQ(t->interrupts, 1);
}

TEST_F(TriggerControlTest, NothingToMeasureDoesNotSpin)
{
    auto* idle = add(Behaviour::Immediate);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return idle->triggers == 1; }));
    spin(300);
    EXPECT_LE(idle->triggers, 3);
    // It still restarts, only slower.
    ASSERT_TRUE(waitFor([&] { return idle->triggers >= 4; }));

    // Real (asynchronous) sweeps follow one another without that pause.
    ASSERT_TRUE(settle(idle->requestSetMode(Mode::Hold)));
    auto* busy = add(Behaviour::Queued);
    ASSERT_TRUE(waitFor([&] { return busy->triggers >= 1; }));
    const int first = busy->triggers;
    spin(300);
    EXPECT_GE(busy->triggers - first, 10);
}

TEST_F(TriggerControlTest, NoTaskNoBatch)
{
    auto* t = add();
    t->noTask = true;
    control->initialize(&pool);
    spin(100);
    EXPECT_EQ(triggeredCount(), 0);
    EXPECT_LE(t->tasksMade, 3);
}

TEST_F(TriggerControlTest, ExclusiveTriggered)
{
    control->requestSource(Source::Manual);
    auto* t = add(Behaviour::Queued, Mode::Hold);
    control->initialize(&pool);
    auto future = control->requestExclusiveTrigger(t, TriggerControl::ExclusiveRunMode::Triggered);
    ASSERT_TRUE(waitFor([&] { return control->isWaitingForExclusiveTrigger(); }));
    control->trigger(Source::Bus);
    spin(30);
    EXPECT_TRUE(control->isWaitingForExclusiveTrigger());
    EXPECT_EQ(t->triggers, 0);
    control->trigger(Source::Manual);
    EXPECT_FALSE(control->isWaitingForExclusiveTrigger());
    ASSERT_TRUE(settle(future));
    EXPECT_FALSE(future.isCanceled());
    EXPECT_EQ(t->triggers, 1);

    // An interrupt drops the waiting exclusive sweep; its future ends cancelled.
    auto dropped = control->requestExclusiveTrigger(t, TriggerControl::ExclusiveRunMode::Triggered);
    ASSERT_TRUE(waitFor([&] { return control->isWaitingForExclusiveTrigger(); }));
    control->interrupt();
    EXPECT_FALSE(control->isWaitingForExclusiveTrigger());
    ASSERT_TRUE(settle(dropped));
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_EQ(t->triggers, 1);
}

TEST_F(TriggerControlTest, ExclusiveImmediateHoldsNormalBatches)
{
    auto* normal = add(Behaviour::Queued);
    auto* exclusive = add(Behaviour::Manual, Mode::Single);
    ASSERT_TRUE(settle(control->requestScope(TriggerControl::Scope::ActiveChannel)));
    control->requestActivate(normal);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return normal->triggers >= 2; }));
    auto future = control->requestExclusiveTrigger(exclusive, TriggerControl::ExclusiveRunMode::Triggered);
    ASSERT_TRUE(waitFor([&] { return exclusive->triggers == 1; })); // Internal: no wait
    const int before = normal->triggers;
    spin(50);
    EXPECT_EQ(normal->triggers, before);
    exclusive->complete();
    ASSERT_TRUE(settle(future));
    EXPECT_FALSE(future.isCanceled());
    EXPECT_EQ(exclusive->mode(), Mode::Hold); // finalized
    ASSERT_TRUE(waitFor([&] { return normal->triggers > before; }));
}

TEST_F(TriggerControlTest, ExclusiveNeedsAReadyAnalyzer)
{
    auto* t = add(Behaviour::Queued, Mode::Hold);
    auto before = control->requestExclusiveTrigger(t, TriggerControl::ExclusiveRunMode::Immediate);
    EXPECT_TRUE(before.isCanceled());
    control->initialize(&pool);
    vna->disconnectDevice();
    auto disconnected = control->requestExclusiveTrigger(t, TriggerControl::ExclusiveRunMode::Immediate);
    EXPECT_TRUE(disconnected.isCanceled());
    control->exclusiveTrigger(nullptr);
}

TEST_F(TriggerControlTest, SourceFollowsTheContainer)
{
    TriggerSourceContainer empty;
    TriggerControl other(&empty, &inputController, &outputController);
    EXPECT_EQ(other.source(), Source::None);
    QSignalSpy changed(&other, &TriggerControl::sourceChanged);
    empty.add(Source::Bus);
    EXPECT_EQ(other.source(), Source::Bus);
    empty.add(Source::Internal);
    EXPECT_EQ(other.source(), Source::Bus);
    empty.remove(Source::Bus);
    EXPECT_EQ(other.source(), Source::Internal);
    empty.remove(Source::Internal);
    EXPECT_EQ(other.source(), Source::None);
    EXPECT_EQ(changed.count(), 3);

    // A source the container lacks is refused with a ready future.
    auto refused = other.requestSource(Source::External);
    EXPECT_TRUE(refused.isFinished());
    EXPECT_EQ(other.source(), Source::None);
    other.requestScope(TriggerControl::Scope::ActiveChannel);
    other.requestPreset();
    EXPECT_EQ(other.source(), Source::None);
    EXPECT_EQ(other.scope(), TriggerControl::Scope::AllChannels);
}

TEST_F(TriggerControlTest, ConnectionLossInterruptsAndReturnResumes)
{
    auto* t = add(Behaviour::Manual);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    vna->disconnectDevice();
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Interrupted) == 1; }));
    spin(50);
    EXPECT_EQ(t->triggers, 1);
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2; }));
}

// The connection ends in a single sweep: that sweep has failed for good, its channel is held again (told as the
// end of the single sweep) and the connection's return sweeps nothing for it; a continuous channel beside it
// sweeps again. A channel armed for one sweep while the analyzer is not connected keeps its arming.
TEST_F(TriggerControlTest, TheEndOfTheConnectionEndsASingleSweepForGood)
{
    auto* single = add(Behaviour::Manual, Mode::Single);
    auto* continuous = add(Behaviour::Queued, Mode::Continuous);
    QSignalSpy modes(single, &Triggerable::modeChanged);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return single->sweeping; }));
    vna->disconnectDevice();
    ASSERT_TRUE(waitFor([&] { return finishedCount(Status::Interrupted) == 1; }));
    EXPECT_EQ(single->mode(), Mode::Hold);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<Triggerable::StateChangeReason>(), Triggerable::StateChangeReason::SingleEnded);
    EXPECT_EQ(continuous->mode(), Mode::Continuous);
    EXPECT_EQ(control->currentState(), State::WaitingForTrigger);

    // Armed while the analyzer is away: swept once it is back.
    auto* armedWhileAway = add(Behaviour::Queued, Mode::Single);
    const int before = continuous->triggers;
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return continuous->triggers > before + 1; }));
    ASSERT_TRUE(waitFor([&] { return armedWhileAway->mode() == Mode::Hold; }));
    EXPECT_EQ(armedWhileAway->triggers, 1);
    EXPECT_EQ(single->triggers, 1);
    EXPECT_EQ(single->mode(), Mode::Hold);
}

TEST_F(TriggerControlTest, DeinitializeAndInitializeAgain)
{
    auto* t = add(Behaviour::Manual);
    control->initialize(&pool);
    EXPECT_TRUE(control->isInitialized());
    ASSERT_TRUE(waitFor([&] { return t->triggers == 1; }));
    // A running sweep that never ends by itself does not hold the shutdown up.
    auto done = control->deinitalize();
    ASSERT_TRUE(settle(done));
    EXPECT_FALSE(done.isCanceled());
    EXPECT_FALSE(control->isInitialized());
    EXPECT_EQ(t->interrupts, 1);

    // Requests now apply at once; triggers are ignored.
    auto scope = control->requestScope(TriggerControl::Scope::ActiveChannel);
    EXPECT_TRUE(scope.isFinished());
    EXPECT_EQ(control->scope(), TriggerControl::Scope::ActiveChannel);
    control->requestScope(TriggerControl::Scope::AllChannels);
    control->trigger(Source::Internal);
    spin(30);
    EXPECT_EQ(t->triggers, 1);

    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers == 2; }));
    t->complete();

    // Another pool switches the monitored analyzer.
    devices::DevicePool second;
    second.setVna(vna.get());
    control->initialize(&second);
    ASSERT_TRUE(waitFor([&] { return t->triggers >= 3; }));
    EXPECT_EQ(t->lastPool, &second);
}

TEST_F(TriggerControlTest, RemoveStopsSweeping)
{
    auto* a = add(Behaviour::Queued);
    auto* b = add(Behaviour::Queued);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return b->triggers >= 1; }));
    ASSERT_TRUE(settle(control->requestRemove(b)));
    EXPECT_FALSE(control->contains(b));
    EXPECT_TRUE(control->contains(a));
    EXPECT_EQ(b->modeQueue(), nullptr);
    const int before = b->triggers;
    ASSERT_TRUE(waitFor([&] { return a->triggers >= before + 3; }));
    EXPECT_EQ(b->triggers, before);
    EXPECT_TRUE(b->requestSetMode(Mode::Hold).isFinished());
}

// An interrupted batch ends when its sweep has stopped, not when its tasks were dropped: until
// then the state says it measures and nobody hears of the end; then it ends Interrupted. A
// free-running source then starts the next batch, a triggered one waits.
TEST_F(TriggerControlTest, AnInterruptedBatchEndsOnceItsSweepHasStopped)
{
    sources.add(Source::External);
    for (const Source source : {Source::Internal, Source::Bus, Source::Manual, Source::External}) {
        SCOPED_TRACE(static_cast<int>(source));
        FakeTriggerable t(Behaviour::Manual);
        TriggerControl local(&sources, &inputController, &outputController);
        std::vector<int> ends;
        ASSERT_NO_FATAL_FAILURE(startSweeping(local, t, source, ends));
        ASSERT_EQ(local.currentState(), State::Measuring);

        local.interrupt();
        EXPECT_EQ(t.interrupts, 1);
        EXPECT_EQ(local.currentState(), State::Measuring);
        EXPECT_TRUE(local.isRunning());
        EXPECT_TRUE(ends.empty());
        const QFuture<void> waiting = local.waitState(State::WaitingForTrigger);
        EXPECT_FALSE(waiting.isFinished());

        ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
        EXPECT_EQ(ends, std::vector<int>{static_cast<int>(Status::Interrupted)});
        EXPECT_TRUE(waiting.isFinished());
        if (triggersource::isFreeRunning(source)) {
            ASSERT_TRUE(waitFor([&] { return t.triggers == 2; }));
        } else {
            spin(50);
            EXPECT_EQ(t.triggers, 1);
            EXPECT_EQ(local.currentState(), State::WaitingForTrigger);
        }
        local.requestRemove(&t);
    }
}

// The user's abort ends the running batch for good for the channels armed for one sweep, under every
// source: they fall back to hold (the one sweeping and the one whose turn had not come), nothing
// sweeps them again, and the abort's future ends once the sweep has really stopped, the state then
// saying so. A continuous channel beside them is swept again by a free-running source and waits
// under a triggered one. Armed again, a channel sweeps once more. A plain interrupt keeps a single
// sweep armed: it is swept again.
TEST_F(TriggerControlTest, AnAbortHoldsTheChannelsArmedForOneSweep)
{
    sources.add(Source::External);
    for (const Source source : {Source::Internal, Source::Bus, Source::Manual, Source::External}) {
        for (const bool withContinuous : {false, true}) {
            SCOPED_TRACE(static_cast<int>(source));
            SCOPED_TRACE(withContinuous ? "beside a continuous channel" : "single channels only");
            FakeTriggerable first(Behaviour::Manual);
            FakeTriggerable second(Behaviour::Manual);
            FakeTriggerable continuous(Behaviour::Queued);
            first.requestSetMode(Mode::Single);
            second.requestSetMode(Mode::Single);
            TriggerControl local(&sources, &inputController, &outputController);
            std::vector<int> ends;
            QObject::connect(&local, &TriggerControl::finished,
                             [&ends](Status status) { ends.push_back(static_cast<int>(status)); });
            local.requestSource(source);
            local.requestAppend(&first);
            local.requestAppend(&second);
            if (withContinuous)
                local.requestAppend(&continuous);
            local.initialize(&pool);
            if (!triggersource::isFreeRunning(source))
                local.trigger(source);
            ASSERT_TRUE(waitFor([&] { return first.sweeping; }));

            const QFuture<void> stopped = local.abort();
            EXPECT_EQ(first.mode(), Mode::Hold);
            EXPECT_EQ(second.mode(), Mode::Hold);
            EXPECT_EQ(first.interrupts, 1);
            EXPECT_FALSE(stopped.isFinished());
            EXPECT_EQ(local.currentState(), State::Measuring);
            ASSERT_TRUE(settle(stopped));
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.front(), static_cast<int>(Status::Interrupted));
            if (!withContinuous) {
                EXPECT_EQ(local.currentState(), State::Hold);
                // A trigger finds nothing armed: it ends without a batch.
                ASSERT_TRUE(settle(local.trigger(source)));
                spin(50);
                EXPECT_EQ(ends.size(), 1u);
                EXPECT_EQ(local.currentState(), State::Hold);
            } else if (triggersource::isFreeRunning(source)) {
                ASSERT_TRUE(waitFor([&] { return continuous.triggers >= 2; }));
            } else {
                EXPECT_EQ(local.currentState(), State::WaitingForTrigger);
                spin(50);
                EXPECT_EQ(continuous.triggers, 0);
            }
            EXPECT_EQ(first.triggers, 1);
            EXPECT_EQ(second.triggers, 0);

            // Armed again, it sweeps again, once.
            ASSERT_TRUE(settle(first.requestSetMode(Mode::Single)));
            if (!triggersource::isFreeRunning(source))
                local.trigger(source);
            ASSERT_TRUE(waitFor([&] { return first.sweeping; }));
            EXPECT_EQ(first.triggers, 2);
            first.complete();
            ASSERT_TRUE(waitFor([&] { return first.mode() == Mode::Hold; }));
            EXPECT_EQ(second.triggers, 0);
            const QFuture<void> removed = local.requestRemove(&first);
            local.requestRemove(&second);
            local.requestRemove(&continuous);
            ASSERT_TRUE(settle(removed));
        }
    }

    // With nothing running the abort ends at once, and the channel waiting for its trigger is held.
    ASSERT_TRUE(settle(control->requestSource(Source::Bus)));
    auto* waiting = add(Behaviour::Manual, Mode::Single);
    control->initialize(&pool);
    ASSERT_TRUE(settle(control->waitState(State::WaitingForTrigger)));
    EXPECT_TRUE(control->abort().isFinished());
    EXPECT_EQ(waiting->mode(), Mode::Hold);
    EXPECT_EQ(control->currentState(), State::Hold);
    EXPECT_TRUE(control->trigger(Source::Bus).isFinished());
    spin(50);
    EXPECT_EQ(waiting->triggers, 0);

    // An interrupt is no abort: the single sweep it ended is made again.
    ASSERT_TRUE(settle(control->requestSource(Source::Internal)));
    ASSERT_TRUE(settle(waiting->requestSetMode(Mode::Single)));
    ASSERT_TRUE(waitFor([&] { return waiting->sweeping; }));
    control->interrupt();
    ASSERT_TRUE(waitFor([&] { return waiting->triggers == 2 && waiting->sweeping; }));
    EXPECT_EQ(waiting->mode(), Mode::Single);
    waiting->complete();
    ASSERT_TRUE(waitFor([&] { return waiting->mode() == Mode::Hold; }));
}

// A source change ends the running batch first, whatever the source was: the change does not wait
// for a sweep planned under the old source. Setting the same source again leaves the batch alone.
TEST_F(TriggerControlTest, ASourceChangeEndsTheRunningBatch)
{
    sources.add(Source::External);
    struct Case
    {
        Source from;
        Source to;
    };
    const Case cases[] = {
        {Source::Internal, Source::Bus},      {Source::Internal, Source::Manual}, {Source::Internal, Source::External},
        {Source::Bus, Source::Internal},      {Source::Manual, Source::Bus},      {Source::External, Source::Internal},
        {Source::External, Source::Bus},      {Source::Internal, Source::Internal}, {Source::Bus, Source::Bus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + " -> " + std::to_string(static_cast<int>(c.to)));
        FakeTriggerable t(Behaviour::Manual);
        TriggerControl local(&sources, &inputController, &outputController);
        std::vector<int> ends;
        QObject::connect(&local, &TriggerControl::finished,
                         [&](Status status) { ends.push_back(static_cast<int>(status)); });
        local.requestSource(c.from);
        local.requestAppend(&t);
        local.initialize(&pool);
        if (!triggersource::isFreeRunning(c.from))
            local.trigger(c.from);
        ASSERT_TRUE(waitFor([&] { return t.sweeping; }));

        const QFuture<void> changed = local.requestSource(c.to);
        if (c.from != c.to) {
            ASSERT_TRUE(settle(changed));
            EXPECT_EQ(t.interrupts, 1);
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.front(), static_cast<int>(Status::Interrupted));
        } else {
            spin(50);
            EXPECT_FALSE(changed.isFinished());
            t.complete();
            ASSERT_TRUE(settle(changed));
            EXPECT_EQ(t.interrupts, 0);
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.front(), static_cast<int>(Status::Completed));
        }
        EXPECT_EQ(local.source(), c.to);
        if (!triggersource::isFreeRunning(c.to)) {
            spin(50);
            EXPECT_EQ(local.currentState(), State::WaitingForTrigger);
        }
        local.requestRemove(&t);
    }
}

// Under the external or encoder source a batch may wait for an edge that never comes: a change queued
// behind it (a channel's mode, the scope, an exclusive sweep) ends the batch first, applies, and the
// source arms and sweeps again. Under the other sources the change waits for the running sweep.
TEST_F(TriggerControlTest, AChangeQueuedBehindAHardwareTriggeredBatchEndsIt)
{
    sources.add(Source::External);
    sources.add(Source::Encoder);
    enum class Change
    {
        Mode,
        Scope,
        Exclusive
    };
    for (const Source source : {Source::External, Source::Encoder, Source::Internal, Source::Bus}) {
        for (const Change change : {Change::Mode, Change::Scope, Change::Exclusive}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(source)) + ", change " +
                         std::to_string(static_cast<int>(change)));
            const bool hardware = source == Source::External || source == Source::Encoder;
            FakeTriggerable t(Behaviour::Manual);
            FakeTriggerable alone(Behaviour::Queued, nullptr);
            TriggerControl local(&sources, &inputController, &outputController);
            std::vector<int> ends;
            ASSERT_NO_FATAL_FAILURE(startSweeping(local, t, source, ends));

            QFuture<void> applied;
            switch (change) {
            case Change::Mode:
                applied = t.requestSetMode(Mode::Continuous);
                break;
            case Change::Scope:
                applied = local.requestScope(TriggerControl::Scope::AllChannels);
                break;
            case Change::Exclusive:
                applied = local.requestExclusiveTrigger(&alone, TriggerControl::ExclusiveRunMode::Immediate);
                break;
            }
            if (hardware) {
                ASSERT_TRUE(settle(applied));
                EXPECT_FALSE(applied.isCanceled());
                EXPECT_EQ(t.interrupts, 1);
                ASSERT_FALSE(ends.empty());
                EXPECT_EQ(ends.front(), static_cast<int>(Status::Interrupted));
                // Armed again, the next batch sweeps.
                ASSERT_TRUE(waitFor([&] { return t.triggers == 2 && t.sweeping; }));
            } else {
                spin(50);
                EXPECT_FALSE(applied.isFinished());
                t.complete();
                ASSERT_TRUE(settle(applied));
                EXPECT_FALSE(applied.isCanceled());
                EXPECT_EQ(t.interrupts, 0);
                ASSERT_FALSE(ends.empty());
                EXPECT_EQ(ends.front(), static_cast<int>(Status::Completed));
            }
            EXPECT_EQ(alone.triggers, change == Change::Exclusive ? 1 : 0);
            EXPECT_EQ(local.source(), source);
            local.requestRemove(&t);
        }
    }
}

TEST_F(TriggerControlTest, WaitStateCompletesOnTheNextBatch)
{
    auto* t = add(Behaviour::Manual, Mode::Hold);
    control->requestSource(Source::Manual);
    EXPECT_TRUE(control->waitState(State::Hold).isFinished());
    auto measuring = control->waitState(State::Measuring);
    control->initialize(&pool);
    ASSERT_TRUE(settle(t->requestSetMode(Mode::Continuous)));
    EXPECT_FALSE(measuring.isFinished());
    control->trigger(Source::Manual);
    ASSERT_TRUE(settle(measuring));
    EXPECT_FALSE(measuring.isCanceled());

    auto never = control->waitState(State::Hold);
    control.reset();
    EXPECT_TRUE(never.isCanceled());
}

TEST_F(TriggerControlTest, ExternalSourceArmsBeforeEachBatch)
{
    sources.add(Source::External);
    control->requestSource(Source::External);
    auto* t = add(Behaviour::Queued);
    control->initialize(&pool);
    ASSERT_TRUE(waitFor([&] { return t->triggers >= 3; }));
}

TEST_F(TriggerControlTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    control->requestSource(Source::Bus);
    control->requestScope(TriggerControl::Scope::ActiveChannel);
    add(Behaviour::Queued);
    settings.beginGroup("trigger");
    control->save(settings);
    settings.endGroup();
    EXPECT_EQ(settings.value("trigger/source").toInt(), 3);
    EXPECT_EQ(settings.value("trigger/scope").toInt(), 0);
    EXPECT_EQ(settings.value("trigger/state").toInt(), 2);

    TriggerControl other(&sources, &inputController, &outputController);
    settings.beginGroup("trigger");
    other.recall(settings);
    settings.endGroup();
    EXPECT_EQ(other.source(), Source::Bus);
    EXPECT_EQ(other.scope(), TriggerControl::Scope::ActiveChannel);
    EXPECT_EQ(other.currentState(), State::WaitingForTrigger);

    // Missing keys keep the source and give AllChannels and Hold; unknown sources are ignored.
    settings.beginGroup("empty");
    other.recall(settings);
    settings.endGroup();
    EXPECT_EQ(other.source(), Source::Bus);
    EXPECT_EQ(other.scope(), TriggerControl::Scope::AllChannels);
    EXPECT_EQ(other.currentState(), State::Hold);
    settings.setValue("bad/source", 1);
    settings.setValue("bad/scope", "garbage");
    settings.setValue("bad/state", 99);
    settings.beginGroup("bad");
    other.recall(settings);
    settings.endGroup();
    EXPECT_EQ(other.source(), Source::Bus);
    EXPECT_EQ(other.scope(), TriggerControl::Scope::AllChannels);
    EXPECT_EQ(other.currentState(), State::Hold);
}

} // namespace
