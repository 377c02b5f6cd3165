// Measures how long a sweep batch takes (from the trigger control's triggered() to its
// finished()) and announces it at most once per 250 ms: the first change at once, the last
// change of a burst at the next tick.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

namespace dud::core {

class TriggerControl;

class SweepTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 elapsedMilliseconds READ elapsedMilliseconds NOTIFY elapsedMillisecondsChanged)

public:
    explicit SweepTimer(TriggerControl* control);
    ~SweepTimer() override;

    qint64 elapsedMilliseconds() const { return m_elapsed; }
    bool isThrottling() const { return m_timer.isActive(); }
    int notificationInterval() const { return m_interval; }

signals:
    void elapsedMillisecondsChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void onTriggered();
    void onFinished();

    // The monotonic clock: a change of the wall clock or a time-zone lookup per sweep has no part in it.
    QElapsedTimer m_start;
    qint64 m_elapsed = 0;
    QBasicTimer m_timer;
    bool m_pending = false;
    int m_interval = 250;
    Qt::TimerType m_timerType = Qt::CoarseTimer;
};

} // namespace dud::core
