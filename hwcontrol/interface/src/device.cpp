#include <sdk/device.h>
#include <sdk/usb/usbdevice.h>

namespace sdk {

Device::Device(std::shared_ptr<usb::UsbDevice> usbDevice, DeviceInfo info)
    : m_usbDevice(std::move(usbDevice)), m_info(std::make_shared<const DeviceInfo>(info))
{}

Device::~Device()
{
    announceDeparture();
}

DeviceInfoPtr Device::info() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

std::shared_ptr<usb::UsbDevice> Device::usbDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_usbDevice;
}

void Device::setBusy(bool busy)
{
    DeviceInfoPtr previous;
    DeviceInfoPtr current;
    Observer* observer = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_info || m_info->busy == busy)
            return;
        auto changed = std::make_shared<DeviceInfo>(*m_info);
        changed->busy = busy;
        previous = m_info;
        m_info = changed;
        current = m_info;
        observer = m_observer;
    }
    if (observer)
        observer->infoChanged(this, previous, current);
}

void Device::setObserver(Observer* observer)
{
    DeviceInfoPtr current;
    {
        std::lock_guard lock(m_mutex);
        m_observer = observer;
        current = m_info;
    }
    if (observer)
        observer->infoChanged(this, nullptr, current);
}

void Device::announceDeparture()
{
    DeviceInfoPtr last;
    Observer* observer = nullptr;
    {
        std::lock_guard lock(m_mutex);
        observer = m_observer;
        last = m_info;
    }
    if (observer)
        observer->infoChanged(this, last, nullptr);
}

} // namespace sdk
