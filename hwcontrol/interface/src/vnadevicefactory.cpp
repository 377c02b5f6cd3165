/*
 * Keeps, for each model, the functions that build its device and its serial reader, and builds the
 * USB io from a spec's endpoints and options. Registering a model again replaces its earlier
 * function. The look-ups treat a miss differently: createDevice throws, while createSerialReader
 * falls back to the common reader.
 */
#include <sdk/devicespec.h>
#include <sdk/identityserialreader.h>
#include <sdk/ivnadevice.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnadevicecreator.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbio.h>

#include <stdexcept>

namespace sdk {

namespace {

// Accepts 1 to 255 only: 0x81 passes, while 0 and 256 give no endpoint. Without the upper check
// the cast would cut 0x181 down to 0x81.
std::optional<std::uint8_t> presetEndpoint(std::uint16_t field)
{
    if (field == 0 || field >= 256)
        return std::nullopt;
    return static_cast<std::uint8_t>(field);
}

// The serial readers of the shared kinds; the family readers come with their families.
[[maybe_unused]] const bool kIdentityReadersRegistered = [] {
    // Runs during static initialization, so the registration needs no call from elsewhere.
    for (const char* model : {"zuvi371", "vi4817"}) {
        vnaDeviceFactory().registerSerialReader(Model(model), [](IVnaIO* io, const DeviceSpec*) {
            return std::make_unique<IdentitySerialReader>(io);
        });
    }
    return true;
}();

} // namespace

VnaDeviceFactory& vnaDeviceFactory()
{
    // Built on the first call, so static initializers can register whatever order the source files
    // are initialized in.
    static VnaDeviceFactory factory;
    return factory;
}

void VnaDeviceFactory::registerCreator(Model model, DeviceCreator creator)
{
    m_creators[model] = std::move(creator);
}

void VnaDeviceFactory::registerSerialReader(Model model, SerialReaderCreator creator)
{
    m_serialReaders[model] = std::move(creator);
}

bool VnaDeviceFactory::hasCreator(Model model) const
{
    const auto found = m_creators.find(model);
    // An empty function counts as no creator, although its entry is in the map.
    return found != m_creators.end() && found->second;
}

std::unique_ptr<IVnaDevice> VnaDeviceFactory::createDevice(const DeviceSpec* spec,
                                                           asio::any_io_executor executor) const
{
    // A null spec takes the same path as an unknown model and ends in the same exception.
    const auto found = spec ? m_creators.find(spec->model) : m_creators.end();
    if (found == m_creators.end())
        throw std::runtime_error("Unsupported device model");
    return found->second(spec, std::move(executor)); // an empty function throws std::bad_function_call
}

std::unique_ptr<ISerialReader> VnaDeviceFactory::createSerialReader(IVnaIO* io, const DeviceSpec* spec) const
{
    if (spec) {
        const auto found = m_serialReaders.find(spec->model);
        if (found != m_serialReaders.end() && found->second)
            return found->second(io, spec);
    }
    // A null spec is passed on: the common reader then answers the read with an error instead of
    // failing here.
    return std::make_unique<CommonSerialReader>(std::make_unique<VnaBinaryMemory>(io), spec);
}

std::unique_ptr<IVnaIO> VnaDeviceFactory::createIo(std::shared_ptr<usb::UsbDevice> usbDevice,
                                                   const DeviceSpec* spec,
                                                   asio::any_io_executor executor) const
{
    // Without a spec both endpoints stay unset and no option is switched on.
    std::optional<std::uint8_t> out;
    std::optional<std::uint8_t> in;
    std::uint32_t options = 0;
    if (spec) {
        out = presetEndpoint(spec->outEndpoint);
        in = presetEndpoint(spec->inEndpoint);
        options = ioOptions(spec->model);
    }
    return std::make_unique<VnaUsbIo>(std::move(usbDevice), out, in, options, std::move(executor));
}

std::uint32_t VnaDeviceFactory::ioOptions(Model model)
{
    std::uint32_t options = 0;
    if (needsKeepAlive(model))
        options |= VnaUsbIo::KeepAlive;
    if (needsZeroLengthPackets(model))
        options |= VnaUsbIo::ZeroLengthPackets;
    return options;
}

} // namespace sdk
