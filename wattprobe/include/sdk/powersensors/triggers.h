// What makes the sources scan again: USB arrivals and removals, and echoes of a trigger that repeat it a
// few times at a fixed period (an instrument may need a moment after its arrival to answer).
#pragma once
#include <sdk/powersensors/observerlist.h>
#include <sdk/usb/usbservice.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace sdk::powersensors {

// Passes USB hot-plug events, and timed repeats of them, to whoever has to scan again. A trigger
// owns its watcher and hands out a weak pointer, so a subscriber locks it to register and finds it
// expired once the trigger is gone. The hub listens to the USB service and offers one trigger for
// arrivals and one for removals. The echo trigger is both an observer of another trigger and a
// trigger itself, so it can be chained behind either of them.
class ITrigger
{
public:
    class IWatcher
    {
    public:
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void onTriggered() = 0;
        };
        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };
    class WatcherImpl : public IWatcher
    {
    public:
        void addObserver(IObserver* observer) override { m_observers.add(observer); }
        void removeObserver(IObserver* observer) override { m_observers.remove(observer); }
        // Works on a snapshot, so onTriggered may add or remove observers: one added during a
        // round is first called in the next, one removed is still called in this one.
        void fire() const { m_observers.notify([](IObserver* o) { o->onTriggered(); }); }

    private:
        ObserverList<IObserver> m_observers;
    };

    virtual ~ITrigger() = default;
    virtual std::weak_ptr<IWatcher> watcher() = 0;
};

class UsbHotPlugTriggerHub : public sdk::usb::UsbService::Observer
{
public:
    class Subtrigger : public ITrigger
    {
    public:
        std::weak_ptr<IWatcher> watcher() override { return m_watcher; }
        void fire() const { m_watcher->fire(); }

    private:
        std::shared_ptr<WatcherImpl> m_watcher = std::make_shared<WatcherImpl>();
    };

    explicit UsbHotPlugTriggerHub(sdk::usb::UsbService* service);
    ~UsbHotPlugTriggerHub();
    UsbHotPlugTriggerHub(const UsbHotPlugTriggerHub&) = delete;
    UsbHotPlugTriggerHub& operator=(const UsbHotPlugTriggerHub&) = delete;

    ITrigger& arrivalTrigger() { return *m_arrival; }
    ITrigger& removalTrigger() { return *m_removal; }

    void deviceAdded(std::shared_ptr<sdk::usb::UsbDevice> device) override;
    void deviceRemoved(std::shared_ptr<sdk::usb::UsbDevice> device) override;
    void willDestroyUsbService() override;

private:
    std::unique_ptr<Subtrigger> m_arrival;
    std::unique_ptr<Subtrigger> m_removal;
    // Not owned. PowerSensorManagerImpl declares its service before the hub, so the service is
    // destroyed after it; the pointer is null there when no service could be made.
    sdk::usb::UsbService* m_service;
};

// Has to be owned by a shared_ptr, as the manager does with make_shared, because shared_from_this
// throws on an object without one.
class EchoTrigger : public ITrigger,
                    public std::enable_shared_from_this<EchoTrigger>,
                    public ITrigger::IWatcher::IObserver
{
public:
    EchoTrigger(asio::io_context& context, ITrigger& source, std::chrono::milliseconds period, std::uint64_t count);
    ~EchoTrigger() override;
    EchoTrigger(const EchoTrigger&) = delete;
    EchoTrigger& operator=(const EchoTrigger&) = delete;

    std::weak_ptr<IWatcher> watcher() override { return m_watcher; }
    void onTriggered() override;

private:
    void scheduleNext();

    std::shared_ptr<WatcherImpl> m_watcher = std::make_shared<WatcherImpl>();
    std::weak_ptr<ITrigger::IWatcher> m_source;
    std::chrono::milliseconds m_period;
    std::uint64_t m_echoCount;
    std::uint64_t m_remaining = 0;
    asio::steady_timer m_timer;
};

} // namespace sdk::powersensors
