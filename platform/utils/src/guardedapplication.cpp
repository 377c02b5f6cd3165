#include <dud/utils/guardedapplication.h>

#include <dud/utils/memoryroom.h>

#include <QDebug>
#include <QEvent>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

namespace dud::utils {

namespace {

// How soon a window whose frame was put off for want of memory asks again.
constexpr int frameRetryMs = 250;

// The arguments' count, once the allocator's arenas are limited to one for each thread of the global
// thread pool and one for the main thread: before the application object starts any thread.
int& withAllocatorArenasLimited(int& argc)
{
    limitAllocatorArenas(QThread::idealThreadCount() + 1);
    return argc;
}

// How long the start waits for the thread pool's threads: long on a busy machine, and only reached
// when a thread cannot be started.
constexpr int holdPoolThreadsMs = 30000;

} // namespace

AllocationFailures* AllocationFailures::instance()
{
    static AllocationFailures* const failures = new AllocationFailures(nullptr);
    return failures;
}

qint64 AllocationFailures::clock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           1; // never 0, the mark of no failure yet
}

void AllocationFailures::report(const char* what)
{
    // Memory ran out somewhere: the window and the clients get the emergency reserve now.
    keepServingRoom();
    const qint64 now = clock();
    // Counted from the last failure told, not the last one: a storm is told a few times a second,
    // and the failure of a sweep that follows one that failed throughout is told as well.
    qint64 last = m_last.load();
    if ((last != 0 && now - last < quietMs) || !m_last.compare_exchange_strong(last, now)) {
        ++m_unreported;
        scheduleHeldBack();
        return;
    }
    tell(what, now);
}

void AllocationFailures::reportNow(const char* what)
{
    keepServingRoom();
    const qint64 now = clock();
    m_last.store(now);
    tell(what, now);
}

void AllocationFailures::tell(const char* what, qint64 now)
{
    const qint64 before = m_unreported.exchange(0);
    // Telling needs memory as well, and it is told from catch handlers of any thread (some not Qt's):
    // a log line or signal that cannot be had is given up, never thrown on.
    try {
        if (before > 0)
            qCritical().noquote() << "Out of memory:" << what << "was dropped (and" << before
                                  << "more failures held back before it)";
        else
            qCritical().noquote() << "Out of memory:" << what << "was dropped";
    } catch (...) {
    }
    try {
        emit failed();
    } catch (...) {
        // Not told: held back again, and told once the spell is over.
        m_unreported += before + 1;
        if (m_last.load() == now)
            m_last.store(0);
        scheduleHeldBack();
    }
}

// The held-back failures are told a spell after the last one told; the telling is posted to this
// object's thread. A post that cannot be had leaves them counted for the next failure told, and
// the one after them tries the post again.
void AllocationFailures::scheduleHeldBack()
{
    if (m_scheduled.exchange(true))
        return;
    try {
        const bool posted = QMetaObject::invokeMethod(
            this,
            [this] {
                QTimer::singleShot(std::chrono::milliseconds(quietMs), this, [this] { tellHeldBack(); });
            },
            Qt::QueuedConnection);
        if (!posted)
            m_scheduled.store(false);
    } catch (...) {
        m_scheduled.store(false);
    }
}

void AllocationFailures::tellHeldBack(bool afterTheSpell)
{
    if (afterTheSpell)
        m_scheduled.store(false);
    const qint64 now = clock();
    const qint64 last = m_last.load();
    if (afterTheSpell && last != 0 && now - last < quietMs) {
        // A failure was told since the post: the held-back ones wait for the end of its spell.
        if (m_unreported.load() > 0)
            scheduleHeldBack();
        return;
    }
    const qint64 held = m_unreported.exchange(0);
    if (held <= 0)
        return;
    m_last.store(now);
    try {
        qCritical().noquote() << "Out of memory:" << held << "more failures' work was dropped";
    } catch (...) {
    }
    try {
        emit failed();
    } catch (...) {
        m_unreported += held;
        m_last.store(0);
        scheduleHeldBack();
    }
}

bool holdPoolThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // Threads the pool has are never let go; with all of them started, no work waits for a new one.
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    // Each piece of work holds its thread until all have started, so that each starts a thread.
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, release] {
            // Not left out by the compiler: the thread's first allocation takes its arena.
            void* volatile first = std::malloc(1);
            std::free(first);
            started->release();
            release->acquire();
        });
    const bool all = started->tryAcquire(threads, holdPoolThreadsMs);
    release->release(threads);
    return all;
}

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(withAllocatorArenasLimited(argc), argv)
{
    AllocationFailures::instance();
    takeEmergencyReserve();
    if (!holdPoolThreads())
        qWarning() << "Not every thread of the thread pool started: its work may wait when memory is short";
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // A window is about to draw a frame, which allocates without checking: when the room has run
    // short it draws in the emergency reserve.
    const bool frame = event && event->type() == QEvent::UpdateRequest;
    const qint64 room = frame || (event && event->type() == QEvent::Expose) ? keepServingRoom() : 0;
    // Even with the reserve given back there may be no room at all (a cap lowered below what the
    // program holds): the frame is put off, told as dropped work, and asked for again, so that the
    // window draws once memory is back and the clients are served meanwhile.
    if (frame && room < frameRoom) {
        if (auto* window = qobject_cast<QWindow*>(receiver)) {
            AllocationFailures::instance()->report("a frame of the window");
            try {
                QTimer::singleShot(frameRetryMs, window, [window] { window->requestUpdate(); });
            } catch (const std::bad_alloc&) {
                // The next change that wants a frame asks for it again.
            }
            return true;
        }
    }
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

#include <dud/utils/moc_guardedapplication.cpp>
