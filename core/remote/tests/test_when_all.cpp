// Waiting for groups of futures.
#include <dud/core/remote/when_all.h>
#include <dud/utils/futures.h>

#include <QCoreApplication>
#include <QFutureInterface>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using dud::utils::whenAllFinished;
using dud::core::whenAny;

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
    QCoreApplication::processEvents();
    EXPECT_FALSE(all.isFinished());
    b.reportCanceled(); // a cancelled input counts as finished
    b.reportFinished();
    EXPECT_FALSE(all.isFinished()); // never inside the input's completion
    EXPECT_TRUE(QTest::qWaitFor([&] { return all.isFinished(); }, 2000));
    EXPECT_FALSE(all.isCanceled());
}

TEST(WhenAny, ReadyWhenOneIsFinished)
{
    auto a = startedPromise();
    EXPECT_TRUE(whenAny({finished(), a.future()}).isFinished());
    a.reportFinished();
}

TEST(WhenAny, FinishesWithTheFirstAndIgnoresTheSecond)
{
    auto a = startedPromise();
    auto b = startedPromise();
    QFuture<void> any = whenAny({a.future(), b.future()});
    EXPECT_FALSE(any.isFinished());
    b.reportCanceled();
    b.reportFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return any.isFinished(); }, 2000));
    EXPECT_FALSE(any.isCanceled());
    a.reportFinished();
    QCoreApplication::processEvents();
    EXPECT_TRUE(any.isFinished());
}

} // namespace
