#include <dud/utils/guardedapplication.h>

#include <QDebug>

#include <chrono>
#include <new>

namespace dud::utils {

namespace {
// Failures closer together than this to the last one told belong to its run and are not told again.
constexpr qint64 quietMs = 250;
} // namespace

AllocationFailures* AllocationFailures::instance()
{
    static AllocationFailures* const failures = new AllocationFailures(nullptr);
    return failures;
}

void AllocationFailures::report(const char* what)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count() +
                       1; // never 0, the mark of no failure yet
    // Counted from the last failure told, not the last one: a storm is told a few times a second,
    // and the failure of a sweep that follows one that failed throughout is told as well.
    qint64 last = m_last.load();
    if ((last != 0 && now - last < quietMs) || !m_last.compare_exchange_strong(last, now)) {
        ++m_unreported;
        return;
    }
    const qint64 before = m_unreported.exchange(0);
    // Telling needs memory as well, and it is told from catch handlers of any thread (some not Qt's):
    // a log line or signal that cannot be had is given up, never thrown on.
    try {
        if (before > 0)
            qCritical().noquote() << "Out of memory:" << what << "was dropped (" << before
                                  << "more failures of the run before it were not told)";
        else
            qCritical().noquote() << "Out of memory:" << what << "was dropped";
    } catch (...) {
    }
    try {
        emit failed();
    } catch (...) {
        // Not told: the next failure is told at once.
        m_unreported += before + 1;
        m_last.store(0);
    }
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
        const QByteArray what = QByteArrayLiteral("the work of ") +
                                (receiver ? receiver->metaObject()->className() : "an object");
        AllocationFailures::instance()->report(what.constData());
        return false;
    }
}

} // namespace dud::utils
