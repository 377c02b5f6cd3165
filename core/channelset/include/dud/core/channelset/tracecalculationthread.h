// The thread a channel's traces compute on: their stage chains live there and take the
// measurement's data through queued calls, so the GUI thread only shows the results.
#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace dud::core {

class TraceCalculationThread
{
public:
    TraceCalculationThread();
    // Ends the thread after the work queued on it; every trace must have left it before.
    ~TraceCalculationThread();
    TraceCalculationThread(const TraceCalculationThread&) = delete;
    TraceCalculationThread& operator=(const TraceCalculationThread&) = delete;

    QThread* thread() { return &m_thread; }

    // Runs `step` on the thread of `context` once the work queued on this thread so far has
    // run, and the results it handed to the thread of `context` have arrived there. `context`
    // outlives this object (its step is dropped when it goes).
    void afterQueuedWork(QObject* context, std::function<void()> step);

private:
    QThread m_thread;
    // Lives on the thread: the queued round trips pass through it.
    QObject* m_anchor;
};

} // namespace dud::core
