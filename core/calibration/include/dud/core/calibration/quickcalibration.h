// The life cycle every quick calibration window follows: shown, the window initializes the
// calibration (Configuration), a run goes InProgress and back, hidden it deinitializes it.
#pragma once

#include <QObject>

namespace dud::core {

class QuickCalibration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum State
    {
        Uninitialized = 0,
        Configuration = 1,
        InProgress = 2,
        Finished = 3
    };
    Q_ENUM(State)

    explicit QuickCalibration(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE virtual void initialize() = 0;
    Q_INVOKABLE virtual void deinitialize() = 0;
    State state() const { return m_state; }

signals:
    void stateChanged();

protected:
    // Emits only on a change.
    void setState(State state);

private:
    State m_state = Uninitialized;
};

} // namespace dud::core
