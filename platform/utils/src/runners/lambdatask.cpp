/*
 * Runs a stored function once and then finishes with Success, also when there is no function; an
 * exception skips the finish() call.
 */
#include <dud/runners/lambdatask.h>

namespace dud::runners {

LambdaTask::LambdaTask(std::move_only_function<void()> function, QObject* parent)
    : Task(parent), m_function(std::move(function))
{
}

void LambdaTask::run()
{
    if (m_function) {
        auto function = std::move(m_function);
        m_function = nullptr;
        function();
    }
    finish(Success);
}

} // namespace dud::runners

#include <dud/runners/moc_lambdatask.cpp>
