// Scheduler tasks that sweep a triggerable once (TriggerTask) or a given number of times in a
// row (AveragingTriggerTask).
#pragma once

#include <dud/core/trigger/triggerable.h>
#include <dud/runners/task.h>
#include <dud/utils/association.h>

#include <memory>

namespace dud::core {

class TriggerTask : public runners::Task
{
public:
    TriggerTask(utils::Association<Triggerable> triggerable, utils::Association<devices::IDevicePool> pool);
    ~TriggerTask() override;

    void run() override;
    void cancel() override;

private:
    void tryEmitFinished(Status status);

    utils::Association<Triggerable> m_triggerable;
    utils::Association<devices::IDevicePool> m_pool;
    bool m_finishedEmitted = false;
    bool m_running = false;
};

class AveragingTriggerTask : public runners::Task
{
public:
    AveragingTriggerTask(utils::Association<Triggerable> triggerable, utils::Association<devices::IDevicePool> pool,
                         int count);
    ~AveragingTriggerTask() override;

    void run() override;
    void cancel() override;

    int done() const { return m_done; }

private:
    void startNextTask();
    void onSubtaskFinished(Status status);

    utils::Association<Triggerable> m_triggerable;
    utils::Association<devices::IDevicePool> m_pool;
    int m_count = 0;
    int m_done = 0;
    std::unique_ptr<TriggerTask> m_current;
    bool m_cancelled = false;
    bool m_started = false;
    // Sweeps that end inside their own start are taken in a loop, not by recursion.
    bool m_inStart = false;
    bool m_startAgain = false;
};

} // namespace dud::core
