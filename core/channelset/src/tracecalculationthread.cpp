#include <dud/core/channelset/tracecalculationthread.h>

#include <QMetaObject>

namespace dud::core {

TraceCalculationThread::TraceCalculationThread() : m_anchor(new QObject)
{
    m_thread.setObjectName(QStringLiteral("trace calculation"));
    m_anchor->moveToThread(&m_thread);
    m_thread.start();
}

TraceCalculationThread::~TraceCalculationThread()
{
    m_thread.quit();
    m_thread.wait();
    // The thread has ended: nothing runs on the anchor any more.
    delete m_anchor;
}

void TraceCalculationThread::afterQueuedWork(QObject* context, std::function<void()> step)
{
    // Events from one thread to another arrive in the order they were posted: what the stages
    // handed to the context's thread before this call returns from the thread is there first.
    QMetaObject::invokeMethod(
        m_anchor,
        [context, step = std::move(step)]() mutable {
            QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace dud::core
