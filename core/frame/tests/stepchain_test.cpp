// Step chains: the shutdown's, which reaches its end whatever a step's future does, and the
// recall's, which stops at a failed step.
#include <dud/core/frame/stepchain.h>

#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

#include <wait_until.h>

#include <stdexcept>

using dud::core::runStepChain;

namespace {

// The flag is taken by reference because the wait reads it again while a callback sets it; a copy
// would never change. The result of waitUntil is dropped here, so the checks after each call have
// to show whether the flag was really set.
void waitFor(const bool& flag)
{
    dud::test::waitUntil([&flag] { return flag; });
}

} // namespace

TEST(StepChain, StepsRunInOrderEachAfterThePreviousFinished)
{
    QObject context;
    QStringList log;
    bool done = false;
    // Started but not finished, the promise keeps the first step's future open. It is shared
    // because both the step and the timer's callback hold it, and a QPromise cannot be copied.
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    runStepChain(&context,
                 {[&] {
                      log << "first";
                      QTimer::singleShot(20, [pending] { pending->finish(); });
                      return pending->future();
                  },
                  [&] {
                      log << "second";
                      return dud::utils::readyFuture();
                  }},
                 [&] {
                     log << "done";
                     done = true;
                 });
    // The first step has already run inside the call. The timer cannot fire until waitFor
    // processes events, so the log holds one entry here however slow the machine is.
    EXPECT_EQ(log, QStringList{"first"}) << "the second step waits for the first one's future";
    waitFor(done);
    EXPECT_EQ(log, (QStringList{"first", "second", "done"}));
}

// The fourth step is a null function, which the chain has to pass over rather than call: four
// steps give three log entries, then "done".
TEST(StepChain, CancelledFailedAndThrowingStepsDoNotStopTheChain)
{
    QObject context;
    QStringList log;
    bool done = false;
    runStepChain(&context,
                 {[&] {
                      log << "cancelled";
                      return dud::utils::canceledFuture();
                  },
                  [&] {
                      log << "failed";
                      return dud::utils::exceptionalFuture(std::runtime_error("step failed"));
                  },
                  [&]() -> QFuture<void> {
                      log << "throws";
                      throw std::runtime_error("could not start");
                  },
                  nullptr},
                 [&] {
                     log << "done";
                     done = true;
                 });
    waitFor(done);
    EXPECT_EQ(log, (QStringList{"cancelled", "failed", "throws", "done"}));
}

TEST(StepChain, NothingRunsAfterTheContextIsGone)
{
    bool done = false;
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    {
        QObject context;
        runStepChain(&context, {[pending] { return pending->future(); }}, [&] { done = true; });
    }
    // The step ends only after its context was destroyed, so this is the moment at which a chain
    // still alive would call the end handler.
    pending->finish();
    // The flag is expected to stay false, so there is nothing to wait for. A bounded number of
    // event rounds gives a queued continuation its chance to run before the check.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(done);
}

// The recall's chain: a failed step stops it and the chain says how it ended.
TEST(StepChain, AChainStopsAtAFailedStepAndEndsAsItDid)
{
    struct Case
    {
        const char* name;
        std::function<QFuture<void>()> failing;
        // A Qt future that holds an exception also reports itself as cancelled, so isCanceled is
        // true in all three cases and only this tells a plain cancellation from an error.
        bool carriesException;
    };
    const Case cases[] = {
        {"cancelled", [] { return dud::utils::canceledFuture(); }, false},
        {"failed", [] { return dud::utils::exceptionalFuture(std::runtime_error("step failed")); }, true},
        {"throws", []() -> QFuture<void> { throw std::runtime_error("could not start"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        QStringList log;
        QFuture<void> chain = dud::core::chainSteps(&context, {[&] {
                                                                   log << "first";
                                                                   return dud::utils::readyFuture();
                                                               },
                                                               c.failing,
                                                               [&] {
                                                                   log << "after";
                                                                   return dud::utils::readyFuture();
                                                               }});
        ASSERT_TRUE(chain.isFinished()) << "steps that end at once run inside the call";
        EXPECT_TRUE(chain.isCanceled());
        EXPECT_EQ(dud::utils::hasException(chain), c.carriesException);
        EXPECT_EQ(log, QStringList{"first"});
    }
}

TEST(StepChain, AChainWaitsForEachStepAndCanBeCancelledBetweenThem)
{
    QObject context;
    QStringList log;
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    // The outer lambda refers to the variable pending, while the first step copies the pointer it
    // holds at that time. Each call of steps() therefore builds a chain on the current promise.
    const auto steps = [&]() -> std::vector<dud::core::ChainStep> {
        return {[&, pending] {
                    log << "first";
                    return pending->future();
                },
                [&] {
                    log << "second";
                    return dud::utils::readyFuture();
                }};
    };
    QFuture<void> chain = dud::core::chainSteps(&context, steps());
    EXPECT_FALSE(chain.isFinished());
    QTimer::singleShot(10, [pending] { pending->finish(); });
    bool finished = false;
    dud::utils::onFinished(chain, &context, [&] { finished = true; });
    waitFor(finished);
    EXPECT_FALSE(chain.isCanceled());
    EXPECT_EQ(log, (QStringList{"first", "second"}));

    // Cancelled from outside while its first step runs: the second step never starts.
    log.clear();
    // A finished promise cannot be used again, so the second chain gets a new one, which has to be
    // in place before steps() is called.
    pending = std::make_shared<QPromise<void>>();
    pending->start();
    chain = dud::core::chainSteps(&context, steps());
    // Cancelling comes before finishing, so the chain is already cancelled when the end of its
    // first step reaches it.
    chain.cancel();
    pending->finish();
    // Without this reset the flag would still be true from the first chain, and waitFor would
    // return at once.
    finished = false;
    dud::utils::onFinished(chain, &context, [&] { finished = true; });
    waitFor(finished);
    EXPECT_TRUE(chain.isCanceled());
    EXPECT_EQ(log, QStringList{"first"});
}

TEST(StepChain, AChainWhoseContextIsGoneEndsCancelled)
{
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    bool ran = false;
    // Declared outside the block so that the future outlives the context and can be asked how the
    // chain ended. Whoever holds it must see it finish as cancelled, not stay open for good.
    QFuture<void> chain;
    {
        QObject context;
        chain = dud::core::chainSteps(&context, {[pending] { return pending->future(); },
                                                 [&] {
                                                     ran = true;
                                                     return dud::utils::readyFuture();
                                                 }});
    }
    pending->finish();
    EXPECT_TRUE(dud::test::waitUntil([&chain] { return chain.isFinished(); }));
    EXPECT_TRUE(chain.isCanceled());
    EXPECT_FALSE(ran);
}
