/*
 * Starts the program again after its event loop has ended. requireReboot() sets a flag and queues
 * a quit; exec(), which wraps QApplication::exec(), finds the flag once the loop has returned and
 * launches the same executable with the same arguments. A restart therefore needs the program to
 * run its loop through this exec(). The single AppRestarter belongs to the application object.
 */
#include <dud/utils/apprestarter.h>

#include <QApplication>
#include <QPointer>
#include <QProcess>

namespace dud::utils {
namespace {

// Becomes null by itself when the application deletes its child.
QPointer<AppRestarter> g_restarter;

AppRestarter::Launcher& launcher()
{
    // Returned by reference from a function static, so the default exists on first use and
    // setLauncher() can replace it for the whole process.
    static AppRestarter::Launcher function = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return function;
}

} // namespace

AppRestarter::AppRestarter(QObject* parent) : QObject(parent) {}

void AppRestarter::initialize(QApplication& application)
{
    // A second call for the same application keeps the object, along with its connections and
    // flag.
    if (g_restarter && g_restarter->parent() == &application)
        return;
    delete g_restarter.data();
    g_restarter = new AppRestarter(&application);
}

AppRestarter* AppRestarter::instance()
{
    return g_restarter.data();
}

AppRestarter* AppRestarter::ensureInstance()
{
    // Without an application there is no parent to own the object, and the result is null.
    if (!g_restarter && QCoreApplication::instance())
        g_restarter = new AppRestarter(QCoreApplication::instance());
    return g_restarter.data();
}

int AppRestarter::exec()
{
    const int code = QApplication::exec();
    // The pointer is tested again because the object may have been deleted while the loop ran.
    if (g_restarter && g_restarter->m_rebootRequired) {
        // Cleared before launching, so a later exec() doesn't restart without a new request.
        g_restarter->m_rebootRequired = false;
        // Drops the program name, which the launcher gets separately: "app -v" passes on just
        // "-v".
        const QStringList arguments = QCoreApplication::arguments().mid(1);
        if (!launcher()(QCoreApplication::applicationFilePath(), arguments))
            qWarning("AppRestarter: the program could not be started again");
    }
    // The loop's own exit code, whether or not the new process started.
    return code;
}

void AppRestarter::requireReboot()
{
    m_rebootRequired = true;
    emit rebootRequired();
    // Queued, so that a call from QML returns before the loop ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppRestarter::setLauncher(Launcher function)
{
    launcher() = std::move(function);
}

} // namespace dud::utils

#include <dud/utils/moc_apprestarter.cpp>
