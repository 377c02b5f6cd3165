// A task that runs one function and succeeds.
#pragma once

#include <dud/runners/task.h>

#include <functional>

namespace dud::runners {

class LambdaTask : public Task
{
    Q_OBJECT

public:
    explicit LambdaTask(std::move_only_function<void()> function, QObject* parent = nullptr);
    void run() override;

private:
    std::move_only_function<void()> m_function;
};

} // namespace dud::runners
