/*
 * Reports whether a measurement is running, with starts announced at once and stops held back by a
 * timer. notifyRunningChanged and timerEvent share that timer and m_announcedRunning, the state
 * that listeners were last told.
 */
#include <dud/core/channels/measurement.h>

#include <QTimerEvent>

namespace dud::core {

Measurement::Measurement(const devices::DeviceConstraints& constraints, objkit::UndoManager* undoManager,
                         QObject* parent)
    : QObject(parent), m_undoManager(undoManager), m_constraints(constraints)
{}

Measurement::~Measurement()
{
    m_runningTimer.stop();
}

void Measurement::notifyRunningChanged(bool running)
{
    if (running) {
        // A start within 200 ms of a stop cancels the pending report; m_announcedRunning is still
        // true then, so listeners hear of neither.
        m_runningTimer.stop();
        if (!m_announcedRunning) {
            m_announcedRunning = true;
            emit runningChanged();
        }
        return;
    }
    // A stop is reported late, so that continuous sweeps do not flicker.
    if (m_announcedRunning && !m_runningTimer.isActive())
        m_runningTimer.start(200, Qt::CoarseTimer, this);
}

void Measurement::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_runningTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_runningTimer.stop();
    m_announcedRunning = false;
    emit runningChanged();
}

} // namespace dud::core

#include <dud/core/channels/moc_measurement.cpp>
