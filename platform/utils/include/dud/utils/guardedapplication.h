// The program's application object: an allocation that fails in any event handler of any thread
// (a queued step of a sweep on a channel's thread, a timer, a reply) ends that handler's work, not
// the program, and is told through allocationFailures().
#pragma once

#include <QApplication>

#include <atomic>

namespace dud::utils {

// Tells of failed allocations that the application caught; its signal may come from any thread.
class AllocationFailures : public QObject
{
    Q_OBJECT

public:
    // Failures closer together than this to the last one told are held back and told together.
    static constexpr qint64 quietMs = 250;

    static AllocationFailures* instance();

    // Tells that `what` was dropped because an allocation failed: logged ("Out of memory: …") and
    // signalled. A storm (each turn of a loop failing alike) is told a few times a second: a failure
    // within quietMs of the last one told is held back, counted, and told once that spell is over
    // ("… and N more") unless a failure told sooner carries its count. Safe from any thread.
    void report(const char* what);
    // As report(), at once: a refusal of one request (a larger set-up whose memory is not there),
    // which its requester must find answered when the request returns.
    void reportNow(const char* what);

    // Tells the failures held back until now at once, without waiting for the end of their spell:
    // what reads the errors told (a remote client its error queue) finds them there. From the
    // object's thread.
    void tellHeldBackNow() { tellHeldBack(false); }

    // Failures held back and not told yet.
    qint64 heldBack() const { return m_unreported.load(); }

signals:
    void failed();

private:
    using QObject::QObject;

    static qint64 clock();
    void tell(const char* what, qint64 now);
    void scheduleHeldBack();
    void tellHeldBack(bool afterTheSpell = true);

    std::atomic<qint64> m_last{0};       // when the last failure told came (milliseconds of a steady clock)
    std::atomic<qint64> m_unreported{0}; // failures held back and not told yet
    std::atomic<bool> m_scheduled{false}; // the telling of the held-back ones is on its way
};

class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    // Limits the allocator's arenas before the application starts any thread (see
    // limitAllocatorArenas), takes the emergency reserve and holds the global thread pool's threads
    // (see holdPoolThreads).
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Starts every thread of the global thread pool and keeps them for the program's life: a thread
// that has to be started under an address-space cap may find no room for its stack, and work handed
// to the pool then never runs (work side by side, where the caller waits for every part, would wait
// for ever). Each thread allocates once while all of them are held, so that it takes its allocator
// arena now (see limitAllocatorArenas). Returns whether all of them started, within a generous limit.
bool holdPoolThreads();

} // namespace dud::utils
