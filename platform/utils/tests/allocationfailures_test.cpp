// Failed allocations are told a few times a second at most, and none silently: those held back
// within a spell are told with their count once it is over (from any thread), with the next one
// told sooner, or when the errors told are read; a refusal of one request is told at once.
#include <dud/utils/guardedapplication.h>

#include "test_wait.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

namespace {

using dud::utils::AllocationFailures;

QMutex logMutex;
QStringList logged;

void keepOutOfMemoryLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("Out of memory:"))) {
        const QMutexLocker lock(&logMutex);
        logged << message;
    }
}

QStringList takeLogged()
{
    const QMutexLocker lock(&logMutex);
    return std::exchange(logged, {});
}

TEST(AllocationFailures, NoneIsSilent)
{
    const QtMessageHandler previous = qInstallMessageHandler(keepOutOfMemoryLines);
    AllocationFailures* failures = AllocationFailures::instance();
    int told = 0;
    const QMetaObject::Connection counting =
        QObject::connect(failures, &AllocationFailures::failed, failures, [&told] { ++told; }, Qt::DirectConnection);
    // Whatever came before this test has been told.
    ASSERT_TRUE(utilstest::waitFor([&] { return failures->heldBack() == 0; }));
    utilstest::drain();
    told = 0;
    takeLogged();
    const auto quiet = [&] {
        // A spell without failures: the next one is told at once.
        const int now = told;
        utilstest::waitFor([] { return false; }, int(AllocationFailures::quietMs) + 50);
        ASSERT_EQ(told, now);
    };

    // A storm: the first told at once, the rest held back and told together after the spell.
    ASSERT_NO_FATAL_FAILURE(quiet());
    failures->report("the first");
    EXPECT_EQ(told, 1);
    for (int i = 0; i < 5; ++i)
        failures->report("one of the storm");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(failures->heldBack(), 5);
    ASSERT_TRUE(utilstest::waitFor([&] { return told == 2; }));
    EXPECT_EQ(failures->heldBack(), 0);
    QStringList lines = takeLogged();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "Out of memory: the first was dropped");
    EXPECT_EQ(lines[1], "Out of memory: 5 more failures' work was dropped");

    // Held-back failures ride with a refusal told at once, which is never held back itself.
    ASSERT_NO_FATAL_FAILURE(quiet());
    failures->report("a sweep's data");
    failures->report("a sweep's data");
    failures->reportNow("a larger set-up");
    EXPECT_EQ(told, 2 + 2);
    EXPECT_EQ(failures->heldBack(), 0);
    failures->reportNow("a larger set-up");
    EXPECT_EQ(told, 2 + 3);
    lines = takeLogged();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], "Out of memory: a larger set-up was dropped (and 1 more failures held back before it)");
    EXPECT_EQ(lines[2], "Out of memory: a larger set-up was dropped");
    // Nothing is left to tell after the spell.
    ASSERT_NO_FATAL_FAILURE(quiet());
    EXPECT_TRUE(takeLogged().isEmpty());

    // Failures of other threads (a sweep's, a task's) are held back and told the same way.
    failures->report("the first");
    told = 0;
    std::thread worker([failures] {
        for (int i = 0; i < 3; ++i)
            failures->report("a task's work");
    });
    worker.join();
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(utilstest::waitFor([&] { return told == 1; }));
    lines = takeLogged();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], "Out of memory: 3 more failures' work was dropped");

    // What reads the errors told has those held back told at once, before the spell is over.
    ASSERT_NO_FATAL_FAILURE(quiet());
    told = 0;
    failures->report("the first");
    failures->report("a sweep's data");
    failures->report("a sweep's data");
    EXPECT_EQ(told, 1);
    failures->tellHeldBackNow();
    EXPECT_EQ(told, 2);
    EXPECT_EQ(failures->heldBack(), 0);
    failures->tellHeldBackNow();
    EXPECT_EQ(told, 2);
    lines = takeLogged();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], "Out of memory: 2 more failures' work was dropped");
    ASSERT_NO_FATAL_FAILURE(quiet());
    EXPECT_TRUE(takeLogged().isEmpty());

    QObject::disconnect(counting);
    qInstallMessageHandler(previous);
}

} // namespace
