// The device object of the reflectometers "zuvi2", "zuvi73", "zek29", "zek703", "zuvi486d" and "zek625":
// modules by model and hardware revision, the binder with its control I/O, the reply parser, and the
// family's serial-number reader.
#pragma once

#include <sdk/idevicebinder.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnausbdevice.h>

namespace sdk {

class VnaUsbDeviceReflectometer : public VnaUsbDevice
{
public:
    // Throws std::runtime_error for a hardware revision the family does not know.
    VnaUsbDeviceReflectometer(const DeviceSpec* spec, asio::any_io_executor executor);

    // A new binder with a new control I/O object over the I/O.
    std::unique_ptr<IDeviceBinder> createBinder(IVnaIO* io) override;
    std::unique_ptr<IStreamReplyParser> createReplyParser() override;
};

// The serial record: 'U', four bytes not used, then the serial number as 32 bits, little-endian; at 0x1000
// on the zek703, zuvi486d, zuvi2 and zuvi73 models and at 0 on the others.
class ReflectometerSerialReader : public ISerialReader
{
public:
    ReflectometerSerialReader(std::unique_ptr<IVnaBinaryMemory> memory, Model model);
    asio::awaitable<SerialNumberResult> readSerialNumber() override;

    static std::uint32_t recordAddress(Model model);
    // The serial number of a record; general error 5 unless it starts with 'U'. A record shorter than nine
    // bytes is read as if the missing bytes were 0.
    static SerialNumberResult parseRecord(std::span<const std::uint8_t> record);

    static constexpr std::size_t kRecordSize = 9;

private:
    std::unique_ptr<IVnaBinaryMemory> m_memory;
    Model m_model;
};

} // namespace sdk
