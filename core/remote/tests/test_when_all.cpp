// Waiting for groups of futures.
#include <dud/automation/automation_error.h>
#include <dud/core/remote/when_all.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QFutureInterface>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using dud::utils::whenAllFinished;
using dud::core::whenAny;

// Tests the helpers that join futures: whenAllFinished waits for a whole list, whenAny for the
// first of its inputs, and afterSettled holds a command's result until a second future is done.
// The tests finish promises by hand in a chosen order and look at the joined future between the
// steps. Completion is delivered through the Qt event loop, so the tests run that loop before they
// expect a pending result to change.
QFutureInterface<void> startedPromise()
{
    QFutureInterface<void> promise;
    promise.reportStarted();
    return promise;
}

QFuture<void> finished()
{
    return QtFuture::makeReadyFuture();
}

TEST(WhenAllFutures, EmptyAndFinishedListsAreReadyAtOnce)
{
    // With no input there is no completion to wait for, so an empty list must be ready at once or
    // it would never finish.
    EXPECT_TRUE(whenAllFinished(QList<QFuture<void>>{}).isFinished());
    EXPECT_TRUE(whenAllFinished(QList<QFuture<void>>{finished(), finished()}).isFinished());
}

TEST(WhenAllFutures, FinishesAfterTheLastInputFromTheEventLoop)
{
    auto a = startedPromise();
    auto b = startedPromise();
    QFuture<void> all = whenAllFinished(QList<QFuture<void>>{finished(), a.future(), b.future()});
    EXPECT_FALSE(all.isFinished());
    a.reportFinished();
    // Runs the pending events so that a result that wrongly finished after one input would show
    // here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(all.isFinished());
    b.reportCanceled(); // a cancelled input counts as finished
    // Canceling a promise does not finish it; the finish has to be reported as well.
    b.reportFinished();
    EXPECT_FALSE(all.isFinished()); // never inside the input's completion
    EXPECT_TRUE(QTest::qWaitFor([&] { return all.isFinished(); }, 2000));
    // The cancellation of one input must not pass to the joined future.
    EXPECT_FALSE(all.isCanceled());
}

TEST(WhenAny, ReadyWhenOneIsFinished)
{
    auto a = startedPromise();
    EXPECT_TRUE(whenAny({finished(), a.future()}).isFinished());
    // Ends the remaining promise after the joined future was already ready.
    a.reportFinished();
}

TEST(WhenAny, FinishesWithTheFirstAndIgnoresTheSecond)
{
    auto a = startedPromise();
    auto b = startedPromise();
    QFuture<void> any = whenAny({a.future(), b.future()});
    EXPECT_FALSE(any.isFinished());
    // The input listed second ends first, and by cancellation, so neither its place in the list
    // nor its outcome may matter.
    b.reportCanceled();
    b.reportFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return any.isFinished(); }, 2000));
    EXPECT_FALSE(any.isCanceled());
    // The late input must not disturb a result that is already finished; the events are run so
    // that its notification is really delivered.
    a.reportFinished();
    QCoreApplication::processEvents();
    EXPECT_TRUE(any.isFinished());
}

} // namespace

namespace {

using dud::core::afterSettled;

// The error code a finished command future carries; 0 for none, -1 for a bare cancellation.
int codeOf(QFuture<void> future)
{
    try {
        // Waiting rethrows an exception stored in the future, which is how the error code gets
        // out.
        future.waitForFinished();
    } catch (const dud::automation::AutomationError& error) {
        return error.code();
    } catch (...) {
        // Any other exception gets a value of its own, so it cannot pass for one of the outcomes
        // the tests expect.
        return -2;
    }
    // A bare cancellation does not throw, so it has to be asked for after the wait.
    return future.isCanceled() ? -1 : 0;
}

// A command is held until what it set has settled, asked only once its own work is done, and
// ends as its work ended: done, failed with its error, or canceled.
TEST(AfterSettled, HoldsTheCommandUntilSettledWithTheWorksOutcome)
{
    struct Case
    {
        const char* name;
        int code; // the work's outcome: 0 done, -1 canceled, else its error
    };
    for (const Case& c : {Case{"done", 0}, Case{"failed", -222}, Case{"canceled", -1}}) {
        SCOPED_TRACE(c.name);
        QObject context;
        auto work = startedPromise();
        auto settle = startedPromise();
        int asked = 0;
        QFuture<void> command = afterSettled(work.future(), &context, [&] {
            ++asked;
            return settle.future();
        });
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 0) << "settling is asked only once the work is done";
        // Picks only the row with a real error code, as -1 stands for cancellation and 0 for
        // success.
        if (c.code < -1)
            work.reportException(dud::automation::AutomationError(static_cast<short>(c.code)));
        if (c.code == -1)
            work.reportCanceled();
        work.reportFinished();
        // Settling is asked for after failed and canceled work too, exactly once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
        QCoreApplication::processEvents();
        // Even a failure is held back: its outcome is known by now but may not show until settling
        // ends.
        EXPECT_FALSE(command.isFinished()) << "the command waits for what it set to settle";
        settle.reportFinished();
        ASSERT_TRUE(QTest::qWaitFor([&] { return command.isFinished(); }, 5000));
        EXPECT_EQ(codeOf(command), c.code);
    }
}

TEST(AfterSettled, ContextGoingFirstCancelsTheCommand)
{
    auto context = std::make_unique<QObject>();
    auto settle = startedPromise();
    bool asked = false;
    QFuture<void> command = afterSettled(finished(), context.get(), [&] {
        asked = true;
        return settle.future();
    });
    // The context may go only after settling has been asked for; otherwise the test would cover an
    // earlier stage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    context.reset();
    // Settling ends normally here, so the cancellation seen below can come only from the lost
    // context.
    settle.reportFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return command.isFinished(); }, 5000));
    EXPECT_TRUE(command.isCanceled());
}

} // namespace
