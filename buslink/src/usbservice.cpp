/*
 * Holds the known devices by guid and the service's observers, and passes device events on to
 * them. Neither collection is locked here, so calls from several threads need ordering by the
 * caller.
 */
#include <sdk/usb/usbservice.h>

namespace sdk::usb {

UsbService::UsbService(asio::io_context& ioContext) : m_ioContext(ioContext) {}

UsbService::~UsbService() = default;

std::vector<std::shared_ptr<UsbDevice>> UsbService::getDevices()
{
    // Copies of the shared pointers: the result stays valid when devices are removed later.
    std::vector<std::shared_ptr<UsbDevice>> result;
    result.reserve(m_devices.size());
    for (const auto& [guid, device] : m_devices)
        result.push_back(device);
    return result;
}

void UsbService::addObserver(Observer* observer)
{
    m_observers.push_front(observer);
}

void UsbService::removeObserver(Observer* observer)
{
    m_observers.remove(observer);
}

void UsbService::notifyDeviceAdded(std::shared_ptr<UsbDevice> device)
{
    for (Observer* observer : m_observers)
        observer->deviceAdded(device);
}

void UsbService::notifyDeviceRemoved(std::shared_ptr<UsbDevice> device)
{
    for (Observer* observer : m_observers)
        observer->deviceRemoved(device);
}

void UsbService::notifyWillDestroyUsbService()
{
    for (Observer* observer : m_observers)
        observer->willDestroyUsbService();
}

void UsbService::disconnectDevice(UsbDevice& device)
{
    // Observers hear of the removal before onDisconnect closes the handles.
    device.notifyDeviceRemoved();
    device.onDisconnect();
}

} // namespace sdk::usb
