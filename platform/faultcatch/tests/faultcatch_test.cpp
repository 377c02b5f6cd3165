// The crash handler in children that really crash (death tests re-run this program).
#include <faultcatch/faultcatch.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

namespace {

// Must build the same path as the Faultcatch constructor, or the tests would look in the wrong
// place.
QDir crashDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash"));
}

class FaultcatchDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A forked child of a Qt program is unreliable: re-run the program for each death.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Removes reports left by earlier tests or runs, so that a test can count on finding only
        // its own.
        crashDir().removeRecursively();
    }
};

struct FaultCase
{
    const char* name;
    int signal;
    // A regular expression matched against the child's stderr, which is why literal parentheses
    // are escaped.
    const char* pattern;
};

TEST_F(FaultcatchDeathTest, FatalSignalsLeaveAReportAndStillEndTheProcess)
{
    const FaultCase cases[] = {
        {"Segfault", SIGSEGV, "fatal signal 11 \\(SIGSEGV\\).*Backtrace:"},
        {"FloatingPoint", SIGFPE, "fatal signal 8 \\(SIGFPE\\).*Backtrace:"},
        {"Abort", SIGABRT, "fatal signal 6 \\(SIGABRT\\).*Backtrace:"},
    };
    for (const FaultCase& c : cases) {
        // Names the case in a failure message, as all cases share the same source line.
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Faultcatch catcher;
                raise(c.signal);
            },
            ::testing::KilledBySignal(c.signal), c.pattern);
    }
}

// Deep enough to overflow any stack; the volatile buffer keeps each frame real.
int recurseForever(int depth)
{
    if (depth < 0) // never: the stack runs out long before the counter wraps
        return 0;
    volatile char frame[1024];
    // The index cycles through the buffer: depth 1025 writes element 1.
    frame[depth % sizeof frame] = char(depth);
    // Reading the frame after the call prevents a tail call, which could reuse one frame and never
    // overflow.
    return recurseForever(depth + 1) + frame[0];
}

TEST_F(FaultcatchDeathTest, StackOverflowIsReportedFromTheSpareStack)
{
    EXPECT_EXIT(
        {
            Faultcatch catcher;
            recurseForever(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "fatal signal 11 \\(SIGSEGV\\).*Backtrace:");
}

TEST_F(FaultcatchDeathTest, ReportFileNamesProgramAndSignal)
{
    EXPECT_EXIT(
        {
            Faultcatch catcher;
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
    // The name holds the child's process number, which is not known here, hence the wildcard.
    const QFileInfoList reports = crashDir().entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile report(reports.first().absoluteFilePath());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    // The name comes from QCoreApplication::applicationName(), so this text has to match what the
    // test program reports there.
    EXPECT_TRUE(text.contains("zadudo-tests")) << text.constData();
    EXPECT_TRUE(text.contains("fatal signal 11 (SIGSEGV)"));
    EXPECT_TRUE(text.contains("Backtrace:"));
}

TEST_F(FaultcatchDeathTest, UncaughtExceptionIsNamed)
{
    EXPECT_EXIT(
        {
            Faultcatch catcher;
            try {
                throw std::runtime_error("broken calibration");
            } catch (...) {
                // Called inside the catch block so that the exception is still current when
                // onTerminate asks for it. A plain throw would be caught by the death test itself
                // and never reach the terminate handler.
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT), "uncaught exception: broken calibration.*SIGABRT");
}

TEST(FaultcatchTest, RestoresPreviousHandlersAndAllowsOneInstanceAtATime)
{
    struct sigaction before
    {
    };
    sigaction(SIGSEGV, nullptr, &before);
    {
        Faultcatch first;
        EXPECT_TRUE(first.isActive());
        Faultcatch second;
        // The inactive second instance is destroyed first and must leave the handlers alone; the
        // first one then restores them.
        EXPECT_FALSE(second.isActive()) << "the first instance keeps the handlers";
        struct sigaction during
        {
        };
        sigaction(SIGSEGV, nullptr, &during);
        EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    }
    struct sigaction after
    {
    };
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // Succeeds only because the first instance's destructor cleared the installed flag.
    Faultcatch again;
    EXPECT_TRUE(again.isActive());
}

TEST(FaultcatchTest, SwitchedOffByEnvironment)
{
    qputenv("DUD_FAULTCATCH", "off");
    {
        Faultcatch catcher;
        EXPECT_FALSE(catcher.isActive());
    }
    // The variable belongs to the whole process; left set, it would keep later instances inactive.
    qunsetenv("DUD_FAULTCATCH");
}

} // namespace
