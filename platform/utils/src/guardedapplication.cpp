#include <dud/utils/guardedapplication.h>

#include <QDebug>

#include <new>

namespace dud::utils {

AllocationFailures* AllocationFailures::instance()
{
    static AllocationFailures* const failures = new AllocationFailures(nullptr);
    return failures;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    AllocationFailures::instance();
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Out of memory: the work of" << (receiver ? receiver->metaObject()->className() : "")
                              << "was dropped";
        emit AllocationFailures::instance()->failed();
        return false;
    }
}

} // namespace dud::utils
