/*
 * Keeps the part of a device and its open handles that does not depend on libusb: identity,
 * observers and the handle list. A handle owns its device while the device holds its handles
 * weakly, so the two do not keep each other alive. Closing works from both sides: a disconnect
 * closes the handles still alive, and a handle that closes takes itself off the device's list.
 */
#include <sdk/usb/usbdevice.h>

#include <algorithm>

namespace sdk::usb {

UsbDevice::UsbDevice(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t bcdDevice,
                     std::uint8_t busNumber, std::uint8_t portNumber)
    : m_info{drawGuid(), vendorId, productId, bcdDevice, busNumber, portNumber}
{}

UsbDevice::~UsbDevice() = default;

void UsbDevice::addObserver(Observer* observer)
{
    std::lock_guard lock(m_observersMutex);
    m_observers.push_front(observer);
}

void UsbDevice::removeObserver(Observer* observer)
{
    std::lock_guard lock(m_observersMutex);
    m_observers.remove(observer);
}

void UsbDevice::notifyDeviceRemoved()
{
    // Held while notifying, so an observer that leaves on another thread is never called afterwards.
    std::lock_guard lock(m_observersMutex);
    // The loop walks a copy and looks each observer up again, so a list changed during a callback
    // neither breaks the iteration nor leads to an observer already removed.
    const std::vector<Observer*> observers(m_observers.begin(), m_observers.end());
    for (Observer* observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->deviceRemoved(getptr());
    }
}

std::vector<std::shared_ptr<UsbDeviceHandle>> UsbDevice::handles() const
{
    std::lock_guard lock(m_handlesMutex);
    std::vector<std::shared_ptr<UsbDeviceHandle>> result;
    for (const auto& [raw, weak] : m_handles) {
        if (auto handle = weak.lock())
            result.push_back(std::move(handle));
    }
    return result;
}

void UsbDevice::addHandle(const std::shared_ptr<UsbDeviceHandle>& handle)
{
    std::lock_guard lock(m_handlesMutex);
    m_handles.emplace_back(handle.get(), handle);
}

void UsbDevice::handleClosed(UsbDeviceHandle* handle)
{
    std::lock_guard lock(m_handlesMutex);
    // Matched by address, because the call can come from the handle's destructor, when its weak
    // pointer has already expired.
    std::erase_if(m_handles, [handle](const auto& entry) { return entry.first == handle; });
}

void UsbDevice::onDisconnect()
{
    std::vector<std::pair<UsbDeviceHandle*, std::weak_ptr<UsbDeviceHandle>>> handles;
    {
        std::lock_guard lock(m_handlesMutex);
        // Emptied under the lock but closed outside it: close() leads to handleClosed, which takes
        // the same mutex.
        handles.swap(m_handles);
    }
    for (auto& [raw, weak] : handles) {
        // A handle being destroyed on another thread closes itself.
        if (auto handle = weak.lock())
            handle->close();
    }
}

UsbDeviceHandle::UsbDeviceHandle(std::shared_ptr<UsbDevice> device) : m_device(std::move(device)) {}

UsbDeviceHandle::~UsbDeviceHandle()
{
    UsbDeviceHandle::close();
}

std::shared_ptr<UsbDevice> UsbDeviceHandle::device() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_device;
}

void UsbDeviceHandle::close()
{
    std::shared_ptr<UsbDevice> device;
    {
        std::lock_guard lock(m_deviceMutex);
        // The swap leaves m_device empty, so of two concurrent calls just one reports the closing,
        // and a repeated call does nothing.
        device.swap(m_device);
    }
    if (device)
        device->handleClosed(this);
}

} // namespace sdk::usb
