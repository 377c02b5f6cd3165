// SIGTERM asks the application to quit through its event loop, as closing the main window does:
// whoever filters the application's Quit event (the core plug-in, which saves and tears down
// first) sees it, and the loop ends with the code its owner gives.
#include "terminationsignal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Holds the first Quit events back, as the plug-in does while it shuts down, then ends the loop
// with its own code.
class QuitWatcher : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
            return false;
        ++quits;
        if (!finishing) {
            finishing = true;
            QTimer::singleShot(20, [] { QCoreApplication::exit(7); });
        }
        event->ignore();
        return true;
    }
    int quits = 0;
    bool finishing = false;
};

TEST(TerminationSignal, EndsTheEventLoopThroughTheApplicationsQuit)
{
    struct Case
    {
        const char* label;
        int count; // sent one after another from inside the loop
    };
    const Case cases[] = {{"one signal", 1}, {"a second signal while the first is handled", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dud::launcher::TerminationSignal termination;
        ASSERT_TRUE(termination.isActive());
        int received = 0;
        QObject::connect(&termination, &dud::launcher::TerminationSignal::received, [&] { ++received; });
        QuitWatcher watcher;
        QCoreApplication::instance()->installEventFilter(&watcher);
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < c.count; ++i)
                std::raise(SIGTERM);
        });
        // Were the signal not handled, the test program would end here by it.
        // The guard ends with the case, so a later loop is not ended by this exit.
        QObject guard;
        QTimer::singleShot(10000, &guard, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QCoreApplication::exec(), 7);
        QCoreApplication::instance()->removeEventFilter(&watcher);
        EXPECT_GE(received, 1);
        EXPECT_LE(received, c.count);
        EXPECT_EQ(watcher.quits, received);
    }
    // With none left, the handler that was there before is back.
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(TerminationSignal, OneHandlerAtATime)
{
    dud::launcher::TerminationSignal first;
    dud::launcher::TerminationSignal second;
    EXPECT_TRUE(first.isActive());
    EXPECT_FALSE(second.isActive());
}

} // namespace
