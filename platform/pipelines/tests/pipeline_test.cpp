/*
 * Exercises event delivery, state changes and thread moves of a pipeline built from recording
 * elements. The fixture links the first stage to the two others, so one event handed to the
 * pipeline leaves three journal entries, whose text and thread the tests compare. The journal is
 * locked because stages write to it from whichever thread they live on. A gate, a promise put into
 * a stage before a request, holds that stage's state change open until the test finishes or
 * cancels it.
 */
#include <dud/pipe/pipeline.h>

#include <QCoreApplication>
#include <QPromise>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using dud::pipe::Element;
using dud::pipe::Event;
using dud::pipe::Pipeline;
using dud::pipe::State;

namespace {

// Shared by the stages of a test. Entries and threads grow together under the mutex, so the same
// index in both describes one call.
struct Journal
{
    std::mutex mutex;
    std::vector<std::string> entries;
    // Tests iterate over this without the lock, so they do it only after the futures of the calls
    // they posted have finished.
    std::vector<QThread*> threads;

    void add(std::string entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        threads.push_back(QThread::currentThread());
    }
    std::vector<std::string> read()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

class NamedEvent : public Event
{
public:
    QString name() const override { return QStringLiteral("NamedEvent"); }
};

// Carries no data: its type alone makes Stage::handleEvent throw.
class ThrowingEvent : public Event
{};

// Records what reaches it; can hold its state change back until the test releases it.
class Stage : public Element
{
    Q_OBJECT
public:
    Stage(std::string name, Journal* journal)
        : name_(std::move(name))
        , journal_(journal)
    {}

    void handleEvent(const std::shared_ptr<Event>& event) override
    {
        // Thrown before the journal entry and the signal, so a failed event leaves no trace and
        // reaches no linked stage.
        if (std::dynamic_pointer_cast<ThrowingEvent>(event))
            throw std::runtime_error("bad event");
        journal_->add(name_ + " " + event->name().toStdString());
        // The base emits eventHandled; over direct links the following stages run inside this
        // call, which gives the order a, b, c.
        Element::handleEvent(event);
    }

    bool processing() const { return canProcessData(); }
    // Set before requestSetState and used up by the next state change, so it delays one request
    // only. Null means no delay.
    std::shared_ptr<QPromise<void>> gate;

protected:
    QFuture<void> handleNewState(State state) override
    {
        // Journals the enum's number, for example "a state 1" for Released.
        journal_->add(name_ + " state " + std::to_string(static_cast<int>(state)));
        if (!gate)
            return Element::handleNewState(state);
        // The test keeps its own reference to the promise. If the reset below dropped the last
        // one, the promise would die unfinished and the future would end canceled.
        auto pending = gate->future();
        gate.reset();
        // The base handling runs only when the gate finished normally.
        return pending.then(this, [this, state] { return Element::handleNewState(state); }).unwrap();
    }

private:
    std::string name_;
    Journal* journal_;
};

void link(const std::shared_ptr<Stage>& from, const std::shared_ptr<Stage>& to)
{
    // AutoConnection decides at each emission: a direct call when the receiver lives on the
    // emitting thread, a queued one otherwise, so links survive a move of the stages.
    // UniqueConnection needs member function pointers as here; it does not work with lambdas.
    QObject::connect(from.get(), &Element::eventHandled, to.get(), &Element::handleEvent,
                     static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
}

void waitFor(const QFuture<void>& future)
{
    // Keeps this thread's event loop turning while it waits, so calls queued to objects living
    // here can run. On a timeout the assertion leaves this helper only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
}

class PipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"a", "b", "c"}) {
            stages.push_back(std::make_shared<Stage>(name, &journal));
            pipeline.add(stages.back());
        }
        // A fans out to B and C, as a branched measurement does.
        link(stages[0], stages[1]);
        link(stages[0], stages[2]);
        link(stages[0], stages[1]); // unique: no second delivery
    }
    void TearDown() override
    {
        // Stop the elements' thread first: objects are deleted only once nothing runs them.
        if (worker.isRunning()) {
            worker.quit();
            worker.wait();
        }
        // The pipeline and the vector share ownership, so the stages can die only once both have
        // let go.
        pipeline.clear();
        stages.clear();
    }

    // Declared before the stages, which hold a plain pointer to it, so that it is destroyed after
    // them.
    Journal journal;
    std::vector<std::shared_ptr<Stage>> stages;
    Pipeline pipeline;
    QThread worker;
};

TEST_F(PipelineTest, ContainerOperations)
{
    EXPECT_EQ(pipeline.size(), 3);
    EXPECT_EQ(pipeline.last(), stages[2]);
    EXPECT_EQ(pipeline.at(1), stages[1]);
    EXPECT_EQ(pipeline.at(3), nullptr);
    EXPECT_EQ(pipeline.indexOf(stages[2].get()), 2);
    Stage stranger("x", &journal);
    EXPECT_EQ(pipeline.indexOf(&stranger), -1);
    // Empties the pipeline only; the vector still owns the stages, so the pointer looked up below
    // stays valid.
    pipeline.clear();
    EXPECT_EQ(pipeline.last(), nullptr);
    EXPECT_EQ(pipeline.indexOf(stages[0].get()), -1);
    EXPECT_TRUE(pipeline.handleEvent(std::make_shared<NamedEvent>()).isFinished());
}

TEST_F(PipelineTest, SameThreadEventCompletesBeforeReturning)
{
    const QFuture<void> done = pipeline.handleEvent(std::make_shared<NamedEvent>());
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a NamedEvent", "b NamedEvent", "c NamedEvent"}));
    pipeline.handleEvent(std::make_shared<Event>());
    EXPECT_EQ(journal.read().back(), "c dud::pipe::Event");
}

TEST_F(PipelineTest, CrossThreadEventReachesBothBranchesOnTheElementsThread)
{
    worker.start();
    pipeline.setElementsThread(&worker);
    for (const auto& stage : stages)
        ASSERT_EQ(stage->thread(), &worker);

    // Several events in a row arrive in order.
    QFuture<void> first = pipeline.handleEvent(std::make_shared<NamedEvent>());
    QFuture<void> second = pipeline.handleEvent(std::make_shared<Event>());
    // Waiting for the second is enough: both calls are queued to the same stage and run in posting
    // order. Blocking is possible here because the worker's loop does the work.
    second.waitForFinished();
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a NamedEvent", "b NamedEvent", "c NamedEvent",
                                                        "a dud::pipe::Event", "b dud::pipe::Event",
                                                        "c dud::pipe::Event"}));
    for (QThread* thread : journal.threads)
        EXPECT_EQ(thread, &worker);

    // A call made on the elements' thread must not wait for its own event loop.
    bool finishedAtOnce = false;
    // The blocking connection keeps the locals captured by reference alive until the lambda has
    // run. It needs the stage on another thread; on this one it would deadlock.
    QMetaObject::invokeMethod(
        stages[0].get(),
        [&] {
            QFuture<void> inner = pipeline.handleEvent(std::make_shared<NamedEvent>());
            inner.waitForFinished();
            finishedAtOnce = inner.isFinished();
        },
        Qt::BlockingQueuedConnection);
    EXPECT_TRUE(finishedAtOnce);
}

TEST_F(PipelineTest, CallerOnAnotherThreadMayBlockWhileTheElementsRun)
{
    // Elements stay on the GUI thread; a worker blocks on the future while the GUI loop runs.
    std::atomic<bool> done = false;
    std::thread caller([&] {
        pipeline.handleEvent(std::make_shared<NamedEvent>()).waitForFinished();
        pipeline.requestSetState(State::Running).waitForFinished();
        done = true;
    });
    // This loop must run before the join: the caller's event and state request are queued to this
    // thread, and joining first would leave both sides waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    caller.join();
    // Three entries for the event and three for the state change.
    EXPECT_EQ(journal.read().size(), 6u);
    EXPECT_EQ(pipeline.state(), State::Running);
}

TEST_F(PipelineTest, ExceptionsEndInTheFutureNotInTheEventLoop)
{
    QFuture<void> same = pipeline.handleEvent(std::make_shared<ThrowingEvent>());
    // The call itself did not throw: the exception was stored in the returned future, and
    // waitForFinished rethrows it.
    EXPECT_THROW(same.waitForFinished(), std::runtime_error);

    worker.start();
    pipeline.setElementsThread(&worker);
    QFuture<void> queued = pipeline.handleEvent(std::make_shared<ThrowingEvent>());
    waitFor(queued);
    EXPECT_THROW(queued.waitForFinished(), std::runtime_error);
}

TEST_F(PipelineTest, EventForAnElementThatDiesFirstEndsCanceled)
{
    QThread idle; // never started: the queued call cannot run
    pipeline.setElementsThread(&idle);
    QFuture<void> pending = pipeline.handleEvent(std::make_shared<NamedEvent>());
    EXPECT_FALSE(pending.isFinished());
    // Once both owners let go, the first stage dies and its queued call is dropped. That call held
    // the last reference to the promise, so the future ends canceled.
    pipeline.clear();
    stages.clear();
    EXPECT_TRUE(pending.isFinished());
    EXPECT_TRUE(pending.isCanceled());
}

TEST_F(PipelineTest, SameThreadStateChangeIsSynchronous)
{
    EXPECT_EQ(pipeline.state(), State::Stopped);
    EXPECT_FALSE(stages[0]->processing());
    const QFuture<void> running = pipeline.requestSetState(State::Running);
    EXPECT_TRUE(running.isFinished());
    EXPECT_EQ(pipeline.state(), State::Running);
    for (const auto& stage : stages)
        EXPECT_TRUE(stage->processing());
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a state 0", "b state 0", "c state 0"}));
}

TEST_F(PipelineTest, StateChangeWaitsForEveryElementFuture)
{
    struct Case
    {
        const char* name;
        bool cancelGate;
        bool secondProcessing;
    };
    // With a canceled gate the stage's base handling is skipped, so it stays stopped, yet the
    // pipeline still reports Running because a canceled future counts as finished.
    for (const Case& c : {Case{"gate finishes", false, true}, Case{"gate canceled", true, false}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves Running behind; without this reset the check for Stopped below
        // would fail in the second.
        pipeline.requestSetState(State::Stopped);
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        stages[1]->gate = gate;

        QFuture<void> running = pipeline.requestSetState(State::Running);
        EXPECT_FALSE(running.isFinished());
        EXPECT_EQ(pipeline.state(), State::Stopped);
        EXPECT_TRUE(stages[2]->processing()); // later elements were asked in order already

        // Canceling has to precede finish(): a normal finish would start the continuation and set
        // the stage to Running.
        if (c.cancelGate) {
            gate->future().cancel();
        }
        gate->finish();
        waitFor(running);
        EXPECT_FALSE(running.isCanceled());
        EXPECT_EQ(pipeline.state(), State::Running);
        EXPECT_EQ(stages[1]->processing(), c.secondProcessing);
    }
}

TEST_F(PipelineTest, CrossThreadStateChangeRunsInOrderOnTheElementsThread)
{
    worker.start();
    pipeline.setElementsThread(&worker);
    QFuture<void> stopped = pipeline.requestSetState(State::Released);
    waitFor(stopped);
    EXPECT_EQ(pipeline.state(), State::Released);
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"a state 1", "b state 1", "c state 1"}));
    for (QThread* thread : journal.threads)
        EXPECT_EQ(thread, &worker);

    // Moving them back from this thread is carried out on the worker.
    pipeline.setElementsThread(QThread::currentThread());
    for (const auto& stage : stages)
        EXPECT_EQ(stage->thread(), QThread::currentThread());
    // The stages live on the calling thread again and no gate is set, so the request completes
    // within the call.
    EXPECT_TRUE(pipeline.requestSetState(State::Running).isFinished());
}

TEST(Pipeline, AnOlderRequestFinishingLateDoesNotOverrideANewerOne)
{
    Journal journal;
    auto stage = std::make_shared<Stage>("a", &journal);
    Pipeline pipeline;
    pipeline.add(stage);
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    stage->gate = gate;
    QFuture<void> stop = pipeline.requestSetState(State::Stopped);
    // The first request used up the gate, so this one finishes at once while the first is still
    // pending.
    QFuture<void> run = pipeline.requestSetState(State::Running);
    EXPECT_TRUE(run.isFinished());
    EXPECT_EQ(pipeline.state(), State::Running);
    gate->finish();
    waitFor(stop);
    // The requests carry generations 1 and 2. When the first completes, the current generation is
    // 2, so its Stopped is not stored although its future finishes.
    EXPECT_EQ(pipeline.state(), State::Running);
}

} // namespace

#include "pipeline_test.moc"
