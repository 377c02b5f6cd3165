// A triggerable for tests: its sweeps end on their own (queued), at once, on the test's word,
// or fail.
#pragma once

#include <dud/core/trigger/triggerable.h>
#include <dud/core/trigger/triggertask.h>

#include <event_wait.h>

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace dud::core::test {

class FakeTriggerable : public Triggerable
{
public:
    enum class Behaviour
    {
        Queued,
        Immediate,
        Manual,
        Throw,
        Silent
    };

    explicit FakeTriggerable(Behaviour behaviour = Behaviour::Queued, QObject* parent = nullptr)
        : Triggerable(parent), behaviour(behaviour)
    {}

    std::unique_ptr<runners::Task> makeTriggerTask(utils::Association<devices::IDevicePool> pool) override
    {
        ++tasksMade;
        if (noTask)
            return nullptr;
        if (averages > 0)
            return std::make_unique<AveragingTriggerTask>(this, pool, averages);
        return std::make_unique<TriggerTask>(this, pool);
    }

    void trigger(utils::Association<devices::IDevicePool> pool) override
    {
        lastPool = pool.get();
        ++triggers;
        switch (behaviour) {
        case Behaviour::Throw:
            throw std::runtime_error("no analyzer");
        case Behaviour::Silent:
            return;
        default:
            break;
        }
        emit started();
        sweeping = true;
        if (!refuseWith.isEmpty()) {
            QTimer::singleShot(0, this, [this] { refuse(refuseWith); });
            return;
        }
        if (behaviour == Behaviour::Immediate) {
            sweeping = false;
            emit finished();
        } else if (behaviour == Behaviour::Queued) {
            QTimer::singleShot(0, this, [this] { complete(); });
        }
    }

    void interrupt() override
    {
        ++interrupts;
        if (sweeping) {
            sweeping = false;
            QTimer::singleShot(0, this, [this] { emit interrupted(); });
        }
    }

    void complete()
    {
        if (!sweeping)
            return;
        sweeping = false;
        emit finished();
    }
    void fail()
    {
        sweeping = false;
        emit interrupted();
    }
    // Ends the sweep as dropped by a change of what the object measures.
    void drop()
    {
        sweeping = false;
        dropSweep();
    }
    // Ends the sweep as refused by the analyzer, naming what does not fit.
    void refuse(const QString& reason)
    {
        if (!sweeping)
            return;
        sweeping = false;
        refuseSweep(reason);
    }

    Behaviour behaviour;
    bool sweeping = false;
    bool noTask = false;
    // Each sweep is refused with this reason (queued), when not empty.
    QString refuseWith;
    int averages = 0;
    int triggers = 0;
    int interrupts = 0;
    int tasksMade = 0;
    devices::IDevicePool* lastPool = nullptr;
};

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return dud::test::runEventsUntil(condition, timeoutMs);
}

// Runs the event loop for a number of turns without sleeping.
inline void spin(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace dud::core::test
