#include <dud/runners/task.h>

#include <dud/utils/guardedapplication.h>

#include <QDebug>
#include <exception>
#include <new>

namespace dud::runners {

Task::Task(QObject* parent) : QObject(parent)
{
    // First connection: records the end also when a subclass emits finished() itself.
    connect(this, &Task::finished, this, [this] { m_finished = true; }, Qt::DirectConnection);
}

Task::~Task() = default;

void Task::cancel()
{
    m_cancelRequested = true;
}

void Task::execute()
{
    if (m_started || m_finished)
        return;
    m_started = true;
    if (m_cancelRequested) {
        finish(Failure);
        return;
    }
    try {
        run();
    } catch (const std::bad_alloc&) {
        // The task's work is dropped; the program goes on and says the memory ran out.
        utils::AllocationFailures::instance()->report("a task's work");
        finish(Failure);
    } catch (const std::exception& e) {
        qWarning() << "dud::runners::Task: run() threw:" << e.what();
        finish(Failure);
    } catch (...) {
        qWarning() << "dud::runners::Task: run() threw an unknown exception";
        finish(Failure);
    }
}

void Task::finish(Status status)
{
    if (m_finished)
        return;
    emit finished(status);
}

} // namespace dud::runners

#include <dud/runners/moc_task.cpp>
