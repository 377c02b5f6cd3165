/*
 * Wraps a QBasicTimer whose active state serves as the running property, so the two cannot
 * disagree; each timeout of that timer emits triggered() until it is stopped.
 */
#include "plaintimer.h"

#include <QTimerEvent>

#include <algorithm>

namespace dud::core {

PlainTimer::PlainTimer(QObject* parent) : QObject(parent) {}

void PlainTimer::setInterval(int interval)
{
    interval = std::max(interval, 0);
    if (interval == m_interval)
        return;
    m_interval = interval;
    // An active QBasicTimer keeps its old period, so it is started anew; the wait under way begins
    // again.
    if (m_timer.isActive())
        m_timer.start(m_interval, Qt::CoarseTimer, this);
    emit intervalChanged();
}

void PlainTimer::setRunning(bool running)
{
    if (running == m_timer.isActive())
        return;
    if (running)
        m_timer.start(m_interval, Qt::CoarseTimer, this);
    else
        m_timer.stop();
    emit runningChanged();
}

void PlainTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    emit triggered();
}

} // namespace dud::core
