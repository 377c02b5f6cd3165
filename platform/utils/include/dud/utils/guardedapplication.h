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
    static AllocationFailures* instance();

    // Tells that `what` was dropped because an allocation failed: logged ("Out of memory: …") and
    // signalled, at most once in a short spell (a storm, as when each turn of a loop fails alike, is
    // told a few times a second). Safe from any thread.
    void report(const char* what);

signals:
    void failed();

private:
    using QObject::QObject;

    std::atomic<qint64> m_last{0};       // when the last failure told came (milliseconds of a steady clock)
    std::atomic<qint64> m_unreported{0}; // failures of the present run not told
};

class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace dud::utils
