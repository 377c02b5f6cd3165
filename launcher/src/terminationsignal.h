// SIGTERM (a system shutdown, a service manager, `kill`) ends the program in order: the
// application is asked to quit as when its main window closes, so the plug-ins save the default
// state and tear down, and the program exits with the event loop's code.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace dud::launcher {

class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    // Installs the handler; the previous one comes back with the object's end. One object at a
    // time: a second one installs nothing and reports itself not active.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    // Emitted on the object's thread once per signal received, before the application is asked
    // to quit.
    void received();

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace dud::launcher
