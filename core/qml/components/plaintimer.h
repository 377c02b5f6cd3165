#pragma once
// A repeating timer for QML on the event loop's own clock. QML's Timer runs on the animation
// clock, so while one runs the scene graph ticks at every frame; this one wakes the program only
// at its interval.

#include <QBasicTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace dud::core {

class PlainTimer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)

public:
    explicit PlainTimer(QObject* parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int interval);
    bool isRunning() const { return m_timer.isActive(); }
    void setRunning(bool running);

    Q_INVOKABLE void start() { setRunning(true); }
    Q_INVOKABLE void stop() { setRunning(false); }

signals:
    void intervalChanged();
    void runningChanged();
    void triggered();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_interval = 1000;
    QBasicTimer m_timer;
};

} // namespace dud::core
