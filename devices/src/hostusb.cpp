#include "hostusb.h"
#include "queuedusbobserver.h"

#include <sdk/usb/usbservicelibusb.h>

#include <QtGlobal>

namespace dud::devices {

HostUsb::HostUsb(QObject* context, Notify arrived, Notify left)
{
    // The factory runs at once, on this thread, before the manager's thread starts.
    m_manager = std::make_unique<sdk::DeviceManager>([this](asio::io_context& io) {
        auto service = std::make_unique<sdk::usb::UsbServiceLibUsb>(io);
        m_hasUsbBus = service->hasUsbBus();
        return service;
    });
    if (!m_hasUsbBus) {
        qWarning("USB: no USB bus on this machine (libusb lists no device): no USB analyzer can be found; "
                 "the demo analyzers stay available");
    }
    m_receiver = std::make_unique<QObject>();
    m_receiver->moveToThread(context->thread());
    m_observer = std::make_unique<QueuedUsbObserver>(m_receiver.get(), std::move(arrived), std::move(left));
    m_manager->addObserver(m_observer.get());
    // Analyzers recognised before the observer came are handed on too (the rows are listed once).
    for (const sdk::DeviceInfoPtr& info : m_manager->devices())
        m_observer->deviceArrived(info);
}

HostUsb::~HostUsb()
{
    m_manager->removeObserver(m_observer.get());
    m_manager.reset();
}

} // namespace dud::devices
