// Event-loop helpers for the tests.
#pragma once

#include <event_wait.h>

#include <QCoreApplication>
#include <QEventLoop>

namespace utilstest {

// Processes events until the condition holds or the time runs out.
template <class F> bool waitFor(F condition, int ms = 5000)
{
    return dud::test::runEventsUntil(condition, ms);
}

// Processes the events pending now and those they post, a few rounds.
inline void drain(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace utilstest
