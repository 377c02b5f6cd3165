// The USB service over libusb: enumeration at construction, then hot-plug arrivals and removals, or a
// rescan every few seconds where libusb has no hot plug.
#pragma once

#include <sdk/usb/usbcontext.h>
#include <sdk/usb/usbdevicelibusb.h>
#include <sdk/usb/usbservice.h>

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace sdk::usb {

class UsbServiceLibUsb : public UsbService
{
public:
    // Creates the libusb context; returns libusb's result (0 on success).
    using Initialiser = std::function<int(libusb_context**)>;

    // How arrivals and removals are learnt: through libusb's hot plug where libusb has it and takes the
    // callback, otherwise by listing the devices again every rescan period; or always by rescanning.
    enum class Watch
    {
        HotPlugOrRescan,
        Rescan,
    };
    static constexpr std::chrono::milliseconds kRescanPeriod{3000};

    explicit UsbServiceLibUsb(asio::io_context& ioContext);
    UsbServiceLibUsb(asio::io_context& ioContext, const Initialiser& initialise);
    UsbServiceLibUsb(asio::io_context& ioContext, const Initialiser& initialise, Watch watch,
                     std::chrono::milliseconds rescanPeriod = kRescanPeriod);
    ~UsbServiceLibUsb() override;

    // Whether libusb could be initialised (an uninitialised service lists nothing, ever).
    bool isInitialised() const { return static_cast<bool>(m_context); }
    bool hotplugRegistered() const { return m_hotplugHandle != 0; }
    // Whether libusb's last device list held any device at all: every USB bus has a root hub that
    // libusb lists, so an empty list means the machine shows no USB bus (nor does a failed start).
    bool hasUsbBus() const { return m_busSeen; }
    // Whether the service rescans on its timer, and how many rescans have run.
    bool rescanning() const { return static_cast<bool>(m_rescanTimer); }
    std::uint64_t rescanCount() const { return m_rescans; }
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
    void scheduleRescan();
    void rescan();

    std::shared_ptr<UsbContext> m_context;
    libusb_hotplug_callback_handle m_hotplugHandle = 0;
    bool m_started = false;
    bool m_busSeen = false;
    std::chrono::milliseconds m_rescanPeriod{kRescanPeriod};
    std::unique_ptr<asio::steady_timer> m_rescanTimer;
    std::uint64_t m_rescans = 0;
    std::map<libusb_device*, std::shared_ptr<UsbDeviceLibUsb>> m_libusbDevices;
};

} // namespace sdk::usb
