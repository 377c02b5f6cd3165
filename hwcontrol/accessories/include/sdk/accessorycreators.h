// The device manager's creators of calibration modules (ACM) and amplifiers (LNA).
#pragma once

#include <sdk/device.h>

namespace sdk {

// The ACM's own USB I/O and identification read come with the ACM device; until then no unit is
// recognised and every USB device yields none.
class AcmDeviceCreator : public IDeviceCreator
{
public:
    static AcmDeviceCreator& instance();
    asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) override;
};

// Likewise for the LNA.
class LnaDeviceCreator : public IDeviceCreator
{
public:
    static LnaDeviceCreator& instance();
    asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) override;
};

} // namespace sdk
