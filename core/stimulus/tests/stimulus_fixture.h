// A task queue run by a scheduler on the test's thread, and constraint records for tests.
#pragma once

#include <dud/devices/deviceconstraints.h>
#include <dud/runners/scheduler.h>

#include <event_wait.h>

#include <QCoreApplication>
#include <QFuture>

#include <gtest/gtest.h>

namespace dud::core::test {

inline devices::DeviceConstraints makeConstraints(int ports = 2)
{
    devices::DeviceConstraints c;
    c.setPortsCount(ports);
    c.setPointsRange({2, 1001});
    c.setFrequencyRange({1e5, 6e9});
    c.setPowerRange({-50.0, 10.0});
    c.setIfbwValues({10, 100, 1000, 10000});
    c.setDefaultIfbw(1000);
    c.setDefaultPointsCount(201);
    c.setDefaultPower(-10);
    c.setDelayRange({0.0, 1.0});
    c.setDelayResolution(0.001);
    return c;
}

class QueueFixture : public ::testing::Test
{
protected:
    QueueFixture()
    {
        queue = scheduler.addQueue("stimulus", 2);
        scheduler.start();
    }

    // Runs the event loop until the queue has no task left.
    void drain()
    {
        QCoreApplication::processEvents();
        dud::test::runEventsUntil([this] { return !queue->hasTasks(); }, 30000);
        QCoreApplication::processEvents();
        ASSERT_FALSE(queue->hasTasks());
    }

    template <class T> void wait(QFuture<T> future)
    {
        ASSERT_TRUE(dud::test::runEventsUntil([&future] { return future.isFinished(); }, 30000));
        drain();
    }

    runners::Scheduler scheduler;
    runners::TaskQueue* queue = nullptr;
};

} // namespace dud::core::test
