/*
 * Times each batch from triggered to finished and limits how often the result is announced. The
 * first result is signalled at once, and those that follow wait for the next tick of a repeating
 * timer.
 */
#include <dud/core/trigger/sweeptimer.h>
#include <dud/core/trigger/triggercontrol.h>

#include <QTimerEvent>

namespace dud::core {

SweepTimer::SweepTimer(TriggerControl* control)
{
    connect(control, &TriggerControl::triggered, this, &SweepTimer::onTriggered);
    connect(control, &TriggerControl::finished, this, &SweepTimer::onFinished);
}

SweepTimer::~SweepTimer() = default;

void SweepTimer::onTriggered()
{
    m_start.start();
}

void SweepTimer::onFinished()
{
    // Stored even while the timer runs, so a delayed signal stands for the latest batch.
    m_elapsed = m_start.isValid() ? m_start.elapsed() : 0;
    if (!m_timer.isActive()) {
        emit elapsedMillisecondsChanged();
        m_timer.start(m_interval, m_timerType, this);
    } else {
        m_pending = true;
    }
}

void SweepTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_pending) {
        m_pending = false;
        emit elapsedMillisecondsChanged();
    } else {
        // A whole interval without a new result ends the throttling, and the next one is signalled
        // immediately.
        m_timer.stop();
    }
}

} // namespace dud::core

#include <dud/core/trigger/moc_sweeptimer.cpp>
