// The device manager behind the facade: its I/O thread, the USB service it watches, the recognised
// devices, the device objects that want them and the observers. Everything here runs on the I/O thread;
// the facade's calls and subscribe/unsubscribe hop onto it and wait.
#pragma once

#include <sdk/devicemanager.h>
#include <sdk/usb/usbservice.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <forward_list>
#include <future>
#include <thread>
#include <vector>

namespace sdk::internal {

// The process-wide creators, tried in the order they were added; adding one again changes nothing.
class DeviceCreatorRegistry
{
public:
    void add(IDeviceCreator* creator);
    void remove(IDeviceCreator* creator);
    std::vector<IDeviceCreator*> creators() const;

private:
    mutable std::mutex m_mutex;
    std::vector<IDeviceCreator*> m_creators;
};
DeviceCreatorRegistry& deviceCreators();

class DeviceManagerImpl : public usb::UsbService::Observer, public Device::Observer
{
public:
    DeviceManagerImpl(asio::io_context& ioContext, const DeviceManager::UsbServiceFactory& usbServiceFactory);
    ~DeviceManagerImpl() override;

    void deviceAdded(std::shared_ptr<usb::UsbDevice> usbDevice) override;
    void deviceRemoved(std::shared_ptr<usb::UsbDevice> usbDevice) override;
    void willDestroyUsbService() override {}
    void infoChanged(Device* device, const DeviceInfoPtr& previous, const DeviceInfoPtr& current) override;

    void subscribe(DeviceSubscriber* subscriber);
    void unsubscribe(DeviceSubscriber* subscriber);
    void addObserver(DeviceManager::Observer* observer);
    void removeObserver(DeviceManager::Observer* observer);
    std::vector<DeviceInfoPtr> deviceInfos() const;

private:
    asio::awaitable<void> recognise(std::shared_ptr<usb::UsbDevice> usbDevice);
    // Offers to the subscribers in list order until one accepts.
    void offerToSubscribers(Device* device);
    static bool offerSafely(DeviceSubscriber* subscriber, Device* device);
    static bool releaseSafely(DeviceSubscriber* subscriber, Device* device);

    asio::io_context& m_ioContext;
    std::forward_list<std::shared_ptr<Device>> m_devices;
    std::forward_list<DeviceSubscriber*> m_subscribers;
    std::unique_ptr<usb::UsbService> m_usbService;
    std::forward_list<DeviceManager::Observer*> m_observers;
};

class DeviceManagerPrivate : public std::enable_shared_from_this<DeviceManagerPrivate>
{
public:
    explicit DeviceManagerPrivate(const DeviceManager::UsbServiceFactory& usbServiceFactory);
    ~DeviceManagerPrivate();
    DeviceManagerPrivate(const DeviceManagerPrivate&) = delete;
    DeviceManagerPrivate& operator=(const DeviceManagerPrivate&) = delete;

    asio::io_context& ioContext() { return m_ioContext; }
    asio::io_context::executor_type executor() { return m_ioContext.get_executor(); }
    bool onIoThread() const { return std::this_thread::get_id() == m_threadId; }

    // From any thread except a device object's own while the manager offers to it.
    void subscribe(DeviceSubscriber* subscriber);
    void unsubscribe(DeviceSubscriber* subscriber);

    // Runs f on the I/O thread and waits for its result (at once when already there).
    template <typename F> auto runOnIoThread(F f) -> decltype(f())
    {
        if (onIoThread())
            return f();
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(m_ioContext, [&task] { task(); });
        return result.get();
    }

    DeviceManagerImpl& impl() { return m_impl; }

private:
    asio::io_context m_ioContext;
    DeviceManagerImpl m_impl;
    asio::executor_work_guard<asio::io_context::executor_type> m_workGuard;
    // Before the thread, which stores its id here first.
    std::atomic<std::thread::id> m_threadId{};
    std::thread m_thread;
};

} // namespace sdk::internal
