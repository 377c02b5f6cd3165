// Letting the event loop run in tests until what they check holds, never for a time.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <functional>

namespace dud::test {

// Lets the event loop run until the condition holds; returns the condition. The thread sleeps
// until an event comes and looks again at least every millisecond for what other threads change
// without one, so a waiting test leaves the processors to the work it waits for. The limit is
// only reached when the condition never comes.
inline bool runEventsUntil(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    const bool eventLoop = QAbstractEventDispatcher::instance() != nullptr;
    QTimer wake;
    if (eventLoop)
        wake.start(1);
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return condition();
        if (eventLoop)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(1); // the pace of the polling on a thread without events
    }
    return true;
}

} // namespace dud::test
