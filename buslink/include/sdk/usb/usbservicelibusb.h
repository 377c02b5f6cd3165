// The USB service over libusb: enumeration at construction, then hot-plug arrivals and removals.
#pragma once

#include <sdk/usb/usbcontext.h>
#include <sdk/usb/usbdevicelibusb.h>
#include <sdk/usb/usbservice.h>

#include <functional>
#include <map>

namespace sdk::usb {

class UsbServiceLibUsb : public UsbService
{
public:
    // Creates the libusb context; returns libusb's result (0 on success).
    using Initialiser = std::function<int(libusb_context**)>;

    explicit UsbServiceLibUsb(asio::io_context& ioContext);
    UsbServiceLibUsb(asio::io_context& ioContext, const Initialiser& initialise);
    ~UsbServiceLibUsb() override;

    // Whether libusb could be initialised (an uninitialised service lists nothing, ever).
    bool isInitialised() const { return static_cast<bool>(m_context); }
    bool hotplugRegistered() const { return m_hotplugHandle != 0; }
    const std::shared_ptr<UsbContext>& usbContext() const { return m_context; }

private:
    void addDevice(std::shared_ptr<UsbDeviceLibUsb> device);
    void removeDevice(std::shared_ptr<UsbDeviceLibUsb> device);
    std::shared_ptr<UsbDeviceLibUsb> createUsbDevice(ScopedLibusbDeviceRef ref);
    void enableHotPlug();
    static int LIBUSB_CALL hotplugCallback(libusb_context* context, libusb_device* device,
                                           libusb_hotplug_event event, void* userData);
    void libusbDeviceAdded(ScopedLibusbDeviceRef ref);
    void libusbDeviceRemoved(ScopedLibusbDeviceRef ref);

    std::shared_ptr<UsbContext> m_context;
    libusb_hotplug_callback_handle m_hotplugHandle = 0;
    bool m_started = false;
    std::map<libusb_device*, std::shared_ptr<UsbDeviceLibUsb>> m_libusbDevices;
};

} // namespace sdk::usb
