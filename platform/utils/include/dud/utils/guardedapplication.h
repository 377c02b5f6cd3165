// The program's application object: an allocation that fails in any event handler of any thread
// (a queued step of a sweep on a channel's thread, a timer, a reply) ends that handler's work, not
// the program, and is told through allocationFailures().
#pragma once

#include <QApplication>

namespace dud::utils {

// Tells of failed allocations that the application caught; its signal may come from any thread.
class AllocationFailures : public QObject
{
    Q_OBJECT

public:
    static AllocationFailures* instance();

signals:
    void failed();

private:
    using QObject::QObject;
};

class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace dud::utils
