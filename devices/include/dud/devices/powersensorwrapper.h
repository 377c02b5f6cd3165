// A power sensor behind a worker thread: every call runs on the wrapper's activity, one at a time
// in call order, and answers with a future.
#pragma once

#include <dud/devices/devicewrapperrelay.h>
#include <dud/devices/powersensor.h>

#include <QFuture>

#include <memory>
#include <type_traits>
#include <utility>

namespace dud::devices {

template <class Activity> class PowerSensorWrapper
{
public:
    explicit PowerSensorWrapper(std::unique_ptr<IPowerSensor> sensor)
        : m_sensor(std::move(sensor)), m_activity(std::make_shared<Activity>())
    {}
    PowerSensorWrapper(const PowerSensorWrapper&) = delete;
    PowerSensorWrapper& operator=(const PowerSensorWrapper&) = delete;
    // Ends the worker (queued calls end canceled, a running one completes), then the sensor.
    ~PowerSensorWrapper() { m_activity.reset(); }

    // Runs f(IPowerSensor&) on the worker thread.
    template <class F> auto call(F&& f)
    {
        return m_activity->run(
            [sensor = m_sensor.get(), f = std::forward<F>(f)]() mutable { return f(*sensor); });
    }

    auto measure(double frequencyHz)
    {
        return call([frequencyHz](IPowerSensor& s) { return s.measure(frequencyHz); });
    }
    auto zero()
    {
        return call([](IPowerSensor& s) { return s.zero(); });
    }
    auto connect()
    {
        return call([](IPowerSensor& s) { return s.connect(); });
    }
    auto disconnect()
    {
        return call([](IPowerSensor& s) { return s.disconnect(); });
    }
    auto state()
    {
        return call([](IPowerSensor& s) { return s.state(); });
    }
    auto info()
    {
        return call([](IPowerSensor& s) { return s.info(); });
    }
    // A watcher whose stateChanged arrives on the worker thread.
    auto createWatcher()
    {
        return call([activity = std::weak_ptr<Activity>(m_activity)](IPowerSensor& s) {
            auto relay = std::make_unique<Relay>(s.createWatcher(), activity);
            relay->start();
            return std::unique_ptr<IPowerSensor::IWatcher>(std::move(relay));
        });
    }

    // The device itself, for the simulation's hooks (not for calls: they belong on the worker).
    IPowerSensor* device() const { return m_sensor.get(); }
    Activity& activity() const { return *m_activity; }

private:
    class Relay : public details::RelayWatcherBase<IPowerSensor::IWatcher, IPowerSensor::IWatcher::IObserver,
                                                   Activity>
    {
    public:
        using details::RelayWatcherBase<IPowerSensor::IWatcher, IPowerSensor::IWatcher::IObserver,
                                        Activity>::RelayWatcherBase;
        ~Relay() override { this->stop(); }

    private:
        void stateChanged(IPowerSensor::State state) override
        {
            this->post([state](IPowerSensor::IWatcher::IObserver& o) { o.stateChanged(state); });
        }
    };

    std::unique_ptr<IPowerSensor> m_sensor;
    std::shared_ptr<Activity> m_activity;
};

} // namespace dud::devices
