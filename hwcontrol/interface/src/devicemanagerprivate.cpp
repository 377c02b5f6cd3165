#include <sdk/accessorycreators.h>
#include <sdk/internal/devicemanagerprivate.h>
#include <sdk/usb/usbservicelibusb.h>
#include <sdk/vnadevicecreator.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <exception>
#include <iostream>

namespace sdk::internal {

void DeviceCreatorRegistry::add(IDeviceCreator* creator)
{
    std::lock_guard lock(m_mutex);
    if (creator && std::ranges::find(m_creators, creator) == m_creators.end())
        m_creators.push_back(creator);
}

void DeviceCreatorRegistry::remove(IDeviceCreator* creator)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_creators, creator);
}

std::vector<IDeviceCreator*> DeviceCreatorRegistry::creators() const
{
    std::lock_guard lock(m_mutex);
    return m_creators;
}

DeviceCreatorRegistry& deviceCreators()
{
    static DeviceCreatorRegistry registry;
    return registry;
}

// --- DeviceManagerImpl ------------------------------------------------------------------------------

DeviceManagerImpl::DeviceManagerImpl(asio::io_context& ioContext,
                                     const DeviceManager::UsbServiceFactory& usbServiceFactory)
    : m_ioContext(ioContext)
{
    m_usbService =
        usbServiceFactory ? usbServiceFactory(ioContext) : std::make_unique<usb::UsbServiceLibUsb>(ioContext);
    auto& creators = deviceCreators();
    creators.add(&VnaDeviceCreator::instance());
    creators.add(&AcmDeviceCreator::instance());
    creators.add(&LnaDeviceCreator::instance());
    if (!m_usbService)
        return;
    m_usbService->addObserver(this);
    for (const auto& usbDevice : m_usbService->getDevices())
        deviceAdded(usbDevice);
}

DeviceManagerImpl::~DeviceManagerImpl()
{
    m_observers.clear();
    if (m_usbService) {
        m_usbService->removeObserver(this);
        m_usbService.reset();
    }
    m_subscribers.clear();
    // Their departures reach this manager with empty lists: nobody is told.
    while (!m_devices.empty())
        m_devices.pop_front();
}

void DeviceManagerImpl::deviceAdded(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    asio::co_spawn(m_ioContext, recognise(std::move(usbDevice)), asio::detached);
}

asio::awaitable<void> DeviceManagerImpl::recognise(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    std::unique_ptr<Device> created;
    try {
        for (IDeviceCreator* creator : deviceCreators().creators()) {
            created = co_await creator->create(usbDevice);
            if (created)
                break;
        }
    } catch (const std::exception& e) {
        std::cerr << "Device creator failed: " << e.what() << std::endl;
        co_return;
    } catch (...) {
        std::cerr << "Device creator failed: unknown exception" << std::endl;
        co_return;
    }
    if (!created)
        co_return;
    // An instrument that left while it was being recognised is not recorded.
    const auto present =
        m_usbService ? m_usbService->getDevices() : std::vector<std::shared_ptr<usb::UsbDevice>>{};
    if (std::ranges::find(present, usbDevice) == present.end())
        co_return;
    std::shared_ptr<Device> device(std::move(created));
    m_devices.push_front(device);
    device->setObserver(this);
}

void DeviceManagerImpl::deviceRemoved(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    std::vector<std::shared_ptr<Device>> gone;
    m_devices.remove_if([&](const std::shared_ptr<Device>& device) {
        if (device->usbDevice() != usbDevice)
            return false;
        gone.push_back(device);
        return true;
    });
    for (const auto& device : gone)
        device->announceDeparture();
}

void DeviceManagerImpl::infoChanged(Device* device, const DeviceInfoPtr& previous,
                                    const DeviceInfoPtr& current)
{
    // Copies: an observer or subscriber may be removed while the list is walked.
    const std::vector<DeviceManager::Observer*> observers(m_observers.begin(), m_observers.end());
    if (!previous) {
        for (auto* observer : observers)
            observer->deviceArrived(current);
        offerToSubscribers(device);
        return;
    }
    if (!current) {
        device->setObserver(nullptr);
        for (auto* observer : observers)
            observer->deviceLeft(previous);
        const std::vector<DeviceSubscriber*> subscribers(m_subscribers.begin(), m_subscribers.end());
        for (auto* subscriber : subscribers) {
            if (releaseSafely(subscriber, device))
                break;
        }
        return;
    }
    for (auto* observer : observers)
        observer->deviceChanged(previous, current);
    if (previous->busy && !current->busy)
        offerToSubscribers(device);
}

void DeviceManagerImpl::offerToSubscribers(Device* device)
{
    const std::vector<DeviceSubscriber*> subscribers(m_subscribers.begin(), m_subscribers.end());
    for (auto* subscriber : subscribers) {
        if (offerSafely(subscriber, device))
            return;
    }
}

bool DeviceManagerImpl::offerSafely(DeviceSubscriber* subscriber, Device* device)
{
    try {
        return subscriber->offer(device);
    } catch (const std::exception& e) {
        std::cerr << "Device offer failed: " << e.what() << std::endl;
    }
    return false;
}

bool DeviceManagerImpl::releaseSafely(DeviceSubscriber* subscriber, Device* device)
{
    try {
        return subscriber->release(device);
    } catch (const std::exception& e) {
        std::cerr << "Device release failed: " << e.what() << std::endl;
    }
    return false;
}

void DeviceManagerImpl::subscribe(DeviceSubscriber* subscriber)
{
    m_subscribers.push_front(subscriber);
    const std::vector<std::shared_ptr<Device>> devices(m_devices.begin(), m_devices.end());
    for (const auto& device : devices) {
        if (offerSafely(subscriber, device.get()))
            return;
    }
}

void DeviceManagerImpl::unsubscribe(DeviceSubscriber* subscriber)
{
    m_subscribers.remove(subscriber);
    const std::vector<std::shared_ptr<Device>> devices(m_devices.begin(), m_devices.end());
    for (const auto& device : devices) {
        if (releaseSafely(subscriber, device.get()))
            return;
    }
}

void DeviceManagerImpl::addObserver(DeviceManager::Observer* observer)
{
    m_observers.push_front(observer);
}

void DeviceManagerImpl::removeObserver(DeviceManager::Observer* observer)
{
    m_observers.remove(observer);
}

std::vector<DeviceInfoPtr> DeviceManagerImpl::deviceInfos() const
{
    std::vector<DeviceInfoPtr> infos;
    for (const auto& device : m_devices)
        infos.push_back(device->info());
    return infos;
}

// --- DeviceManagerPrivate ---------------------------------------------------------------------------

DeviceManagerPrivate::DeviceManagerPrivate(const DeviceManager::UsbServiceFactory& usbServiceFactory)
    : m_impl(m_ioContext, usbServiceFactory), m_workGuard(m_ioContext.get_executor()),
      m_thread([this] {
          // Known before the first job runs (the service's first listing is queued before the thread
          // starts): a job that calls in from this thread never posts to itself and waits.
          m_threadId = std::this_thread::get_id();
          m_ioContext.run();
      })
{
    m_threadId = m_thread.get_id();
}

DeviceManagerPrivate::~DeviceManagerPrivate()
{
    m_ioContext.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_workGuard.reset();
}

void DeviceManagerPrivate::subscribe(DeviceSubscriber* subscriber)
{
    runOnIoThread([this, subscriber] { m_impl.subscribe(subscriber); });
}

void DeviceManagerPrivate::unsubscribe(DeviceSubscriber* subscriber)
{
    runOnIoThread([this, subscriber] { m_impl.unsubscribe(subscriber); });
}

} // namespace sdk::internal
