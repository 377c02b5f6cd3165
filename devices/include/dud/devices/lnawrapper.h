// An amplifier unit behind a worker thread: every call runs on the wrapper's activity, one at a time
// in call order, and answers with a future.
#pragma once

#include <dud/devices/devicewrapperrelay.h>
#include <dud/devices/lnadevice.h>

#include <memory>
#include <string>
#include <utility>

namespace dud::devices {

template <class Activity> class LnaWrapper
{
public:
    explicit LnaWrapper(std::unique_ptr<ILna> lna) : m_lna(std::move(lna)), m_activity(std::make_shared<Activity>())
    {}
    LnaWrapper(const LnaWrapper&) = delete;
    LnaWrapper& operator=(const LnaWrapper&) = delete;
    // Ends the worker (queued calls end canceled, a running one completes), then the unit.
    ~LnaWrapper() { m_activity.reset(); }

    // Runs f(ILna&) on the worker thread.
    template <class F> auto call(F&& f)
    {
        return m_activity->run([lna = m_lna.get(), f = std::forward<F>(f)]() mutable { return f(*lna); });
    }

    auto connect()
    {
        return call([](ILna& l) { return l.connect(); });
    }
    auto disconnect()
    {
        return call([](ILna& l) { l.disconnect(); });
    }

    // A watcher whose notifications arrive on the worker thread. Made on the caller's thread: the
    // unit's watchers may be made on any thread, and a caller need not wait behind a running call.
    std::unique_ptr<ILna::IWatcher> createWatcher()
    {
        auto relay = std::make_unique<Relay>(m_lna->createWatcher(), std::weak_ptr<Activity>(m_activity));
        relay->start();
        return relay;
    }

    // Identity and state, which the unit answers on any thread without waiting.
    std::string modelName() const { return m_lna->modelName(); }
    int serialNumber() const { return m_lna->serialNumber(); }
    ILna::ConnectionState connectionState() const { return m_lna->connectionState(); }

    ILna* device() const { return m_lna.get(); }
    Activity& activity() const { return *m_activity; }

private:
    class Relay : public details::RelayWatcherBase<ILna::IWatcher, ILna::IWatcher::IObserver, Activity>
    {
    public:
        using details::RelayWatcherBase<ILna::IWatcher, ILna::IWatcher::IObserver, Activity>::RelayWatcherBase;
        ~Relay() override { this->stop(); }

    private:
        void connectionStateChanged(ILna::ConnectionState state) override
        {
            this->post([state](ILna::IWatcher::IObserver& o) { o.connectionStateChanged(state); });
        }
        void errorOccurred(const std::string& message) override
        {
            this->post([message](ILna::IWatcher::IObserver& o) { o.errorOccurred(message); });
        }
    };

    std::unique_ptr<ILna> m_lna;
    std::shared_ptr<Activity> m_activity;
};

} // namespace dud::devices
