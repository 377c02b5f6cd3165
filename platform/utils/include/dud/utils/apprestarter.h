// Runs the application's event loop and, when a restart was asked for, starts the program
// again once the loop has ended.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QApplication;

namespace dud::utils {

class AppRestarter : public QObject
{
    Q_OBJECT

public:
    // Starts a detached process; true when it was started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    // Binds the one restarter to the application.
    static void initialize(QApplication& application);
    // Runs the event loop; returns its exit code. After a requested restart, the program is
    // started again with the same arguments before this returns.
    static int exec();
    // The bound restarter; null before initialize().
    static AppRestarter* instance();
    // The bound restarter, created on the running application when none was bound yet.
    static AppRestarter* ensureInstance();

    // Quits the event loop; exec() then restarts the program.
    Q_INVOKABLE void requireReboot();
    bool isRebootRequired() const { return m_rebootRequired; }

    // Replaces the way the new process is started (tests).
    static void setLauncher(Launcher launcher);

signals:
    void rebootRequired();

private:
    explicit AppRestarter(QObject* parent);

    bool m_rebootRequired = false;
};

} // namespace dud::utils
