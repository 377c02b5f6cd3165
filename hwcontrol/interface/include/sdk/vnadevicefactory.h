// The one place where the analyzer families register, per model, their device object and their serial
// reader, and where the SDK makes an analyzer's USB I/O.
#pragma once

#include <sdk/idevicebinder.h>
#include <sdk/model.h>

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <unordered_map>

namespace sdk {

namespace usb {
class UsbDevice;
}
struct DeviceSpec;
class IVnaDevice;
class IVnaIO;

class VnaDeviceFactory
{
public:
    using DeviceCreator =
        std::function<std::unique_ptr<IVnaDevice>(const DeviceSpec*, asio::any_io_executor)>;
    using SerialReaderCreator = std::function<std::unique_ptr<ISerialReader>(IVnaIO*, const DeviceSpec*)>;

    // A second registration for a model replaces the first.
    void registerCreator(Model model, DeviceCreator creator);
    void registerSerialReader(Model model, SerialReaderCreator creator);

    // Whether a family registered a device object for the model (an empty entry counts as none).
    bool hasCreator(Model model) const;
    // Throws std::runtime_error "Unsupported device model" for a model without a creator.
    std::unique_ptr<IVnaDevice> createDevice(const DeviceSpec* spec, asio::any_io_executor executor) const;
    // The registered reader, or the common reader over the instrument's binary memory.
    std::unique_ptr<ISerialReader> createSerialReader(IVnaIO* io, const DeviceSpec* spec) const;
    std::unique_ptr<IVnaIO> createIo(std::shared_ptr<usb::UsbDevice> usbDevice, const DeviceSpec* spec,
                                     asio::any_io_executor executor) const;

    // The I/O option bits of a model (VnaUsbIo::Options).
    static std::uint32_t ioOptions(Model model);

private:
    std::unordered_map<Model, DeviceCreator> m_creators;
    std::unordered_map<Model, SerialReaderCreator> m_serialReaders;
};

// Created on first use; filled by the families' initialisers at library load, read-only afterwards.
VnaDeviceFactory& vnaDeviceFactory();

} // namespace sdk
