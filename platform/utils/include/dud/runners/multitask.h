// Runs its sub-tasks in order; fails as soon as one fails or on cancel.
#pragma once

#include <dud/runners/task.h>

#include <memory>
#include <vector>

namespace dud::runners {

class MultiTask : public Task
{
    Q_OBJECT

public:
    explicit MultiTask(std::vector<std::unique_ptr<Task>> tasks, QObject* parent = nullptr);
    ~MultiTask() override;
    void run() override;
    void cancel() override;

private:
    void runNext();
    void onSubTaskFinished(Task* task, Status status);

    std::vector<std::unique_ptr<Task>> m_tasks;
    std::size_t m_next = 0;
    Task* m_current = nullptr;
    bool m_advancing = false;
};

} // namespace dud::runners
