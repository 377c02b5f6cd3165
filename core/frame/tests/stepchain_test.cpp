// The shutdown's step chain: every step in order, and the end reached whatever a step's future does.
#include <dud/core/frame/stepchain.h>

#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using dud::core::runStepChain;

namespace {

void waitFor(const bool& flag)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

} // namespace

TEST(StepChain, StepsRunInOrderEachAfterThePreviousFinished)
{
    QObject context;
    QStringList log;
    bool done = false;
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
    EXPECT_EQ(log, QStringList{"first"}) << "the second step waits for the first one's future";
    waitFor(done);
    EXPECT_EQ(log, (QStringList{"first", "second", "done"}));
}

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
    pending->finish();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(done);
}
