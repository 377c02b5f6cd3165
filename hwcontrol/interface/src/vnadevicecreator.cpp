/*
 * Turns a USB device whose ids match a registered spec into a Device record. An instrument that
 * already shows its after-firmware ids has its serial number read and is returned at once. Any
 * other match gets the firmware uploaded and yields null even on success, so create has to be
 * called again for the device that reappears. The common serial reader takes the number from
 * decimal text near the top of the instrument's memory.
 */
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/firmwareupload.h>
#include <sdk/ivnaio.h>
#include <sdk/usb/usbdevice.h>
#include <sdk/vnadevicecreator.h>
#include <sdk/vnadevicefactory.h>

#include <asio/this_coro.hpp>

#include <array>
#include <iostream>

namespace sdk {

VnaDeviceCreator& VnaDeviceCreator::instance()
{
    static VnaDeviceCreator creator;
    return creator;
}

asio::awaitable<std::unique_ptr<Device>> VnaDeviceCreator::create(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    if (!usbDevice)
        co_return nullptr;
    const usb::UsbDeviceInfo& usbInfo = usbDevice->info();
    const UsbIds ids{usbInfo.vendorId, usbInfo.productId, usbInfo.bcdDevice};
    const DeviceSpec* spec = deviceSpecRegistry().findByUsbIds(ids);
    if (!spec)
        co_return nullptr;
    // The io lives in this coroutine's frame, so the raw pointer lent to the reader and the upload
    // holds until they finish. usbDevice is copied, because the Device takes it over below.
    auto io = vnaDeviceFactory().createIo(usbDevice, spec, co_await asio::this_coro::executor);
    if (ids == spec->usbIdsAfterFirmware) {
        const auto serial = co_await readSerialNumber(io.get(), *spec);
        if (!serial)
            co_return nullptr;
        DeviceInfo info;
        info.kind = DeviceInfo::Vna;
        info.model = spec->model;
        info.serialNumber = *serial;
        info.hardwareRevision = static_cast<std::uint8_t>(spec->hardwareRevision & 0xFF);
        co_return std::make_unique<Device>(std::move(usbDevice), info);
    }
    if (const auto error = co_await uploadFirmware(io.get(), *spec))
        std::cerr << "Failed to load firmware:  " << error.message() << std::endl;
    // After a successful upload the instrument comes back under its second identity.
    co_return nullptr;
}

asio::awaitable<std::optional<std::uint32_t>> VnaDeviceCreator::readSerialNumber(IVnaIO* io,
                                                                                 const DeviceSpec& spec)
{
    auto reader = vnaDeviceFactory().createSerialReader(io, &spec);
    const auto serial = co_await reader->readSerialNumber();
    if (serial)
        co_return *serial;
    // Logged for the tolerated error below too, so the message alone does not mean that the
    // instrument was turned down.
    std::cerr << "Failed to read serial number: " << serial.error().message() << std::endl;
    if (serial.error() == makeGeneralErrorCode(5))
        co_return 0u; // an instrument without a stored serial number is still recognised
    co_return std::nullopt;
}

CommonSerialReader::CommonSerialReader(std::unique_ptr<VnaBinaryMemory> memory, const DeviceSpec* spec)
    : m_memory(std::move(memory)), m_spec(spec)
{}

asio::awaitable<SerialNumberResult> CommonSerialReader::readSerialNumber()
{
    if (!m_memory || !m_spec || m_spec->memoryTop < kSerialOffsetFromTop)
        co_return std::unexpected(makeGeneralErrorCode(6));
    std::array<std::uint8_t, 8> text{};
    if (const auto error = co_await m_memory->read(m_spec->memoryTop - kSerialOffsetFromTop, text, nullptr))
        co_return std::unexpected(error);
    std::uint32_t serial = 0;
    for (const std::uint8_t c : text) {
        // The first byte that is no digit ends the number: "1234" followed by 0xFF gives 1234, and
        // text without a leading digit gives 0. Eight digits reach 99999999 at most, which fits 32
        // bits.
        if (c < '0' || c > '9')
            break;
        serial = serial * 10 + (c - '0');
    }
    co_return serial;
}

} // namespace sdk
