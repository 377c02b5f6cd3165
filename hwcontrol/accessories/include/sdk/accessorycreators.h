// The device manager's creators of calibration modules (ACM) and amplifiers (LNA).
#pragma once

#include <sdk/device.h>

namespace sdk {

// Recognises a calibration module by its vendor and product and the model id of its identity block; any
// other USB device, or one whose identity cannot be read, yields none.
class AcmDeviceCreator : public IDeviceCreator
{
public:
    static AcmDeviceCreator& instance();
    asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) override;
};

// Recognises an amplifier unit by its vendor and product, the model id of its device block and its serial.
class LnaDeviceCreator : public IDeviceCreator
{
public:
    static LnaDeviceCreator& instance();
    asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) override;
};

} // namespace sdk
