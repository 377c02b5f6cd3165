// Recognition of an attached analyzer: the manager's analyzer creator and the common serial reader.
#pragma once

#include <sdk/device.h>
#include <sdk/idevicebinder.h>
#include <sdk/vnabinarymemory.h>

#include <memory>
#include <optional>

namespace sdk {

struct DeviceSpec;
class IVnaIO;

// Finds the model record by the USB identity, loads the firmware of an instrument still waiting for it
// (it then comes back under its second identity), and otherwise reads the serial number.
class VnaDeviceCreator : public IDeviceCreator
{
public:
    static VnaDeviceCreator& instance();
    asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) override;

    // The serial number; 0 when the instrument has none stored (general error 5); empty on other errors.
    static asio::awaitable<std::optional<std::uint32_t>> readSerialNumber(IVnaIO* io, const DeviceSpec& spec);
};

// Reads the serial number as up to 8 decimal digits at `memoryTop` - 56.
class CommonSerialReader : public ISerialReader
{
public:
    CommonSerialReader(std::unique_ptr<VnaBinaryMemory> memory, const DeviceSpec* spec);
    asio::awaitable<SerialNumberResult> readSerialNumber() override;

    static constexpr std::uint32_t kSerialOffsetFromTop = 56;

private:
    std::unique_ptr<VnaBinaryMemory> m_memory;
    const DeviceSpec* m_spec;
};

} // namespace sdk
