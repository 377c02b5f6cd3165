/*
 * Translates between libusb's values and the SDK's own types, without submitting anything or
 * keeping state. A submission error is first turned into a libusb transfer status, so that a
 * transfer that never started can go through the same mapping to TransferStatus as one that
 * completed. The remaining helpers pick an endpoint pair from a configuration, filter devices by
 * class and prepare the flags and address of a bulk transfer.
 */
#include <sdk/usb/libusbsupport.h>

namespace sdk::usb {

TransferStatus mapTransferStatus(int libusbStatus)
{
    switch (libusbStatus) {
    case LIBUSB_TRANSFER_COMPLETED:
        return TransferStatus::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return TransferStatus::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED:
        return TransferStatus::Cancelled;
    case LIBUSB_TRANSFER_STALL:
        return TransferStatus::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return TransferStatus::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return TransferStatus::Overflow;
    default:
        // LIBUSB_TRANSFER_ERROR lands here along with values not listed above, so an unknown
        // status cannot pass for a success.
        return TransferStatus::Error;
    }
}

libusb_transfer_status submissionErrorStatus(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_PIPE:
        return LIBUSB_TRANSFER_STALL;
    case LIBUSB_ERROR_OVERFLOW:
        return LIBUSB_TRANSFER_OVERFLOW;
    case LIBUSB_ERROR_TIMEOUT:
        return LIBUSB_TRANSFER_TIMED_OUT;
    case LIBUSB_ERROR_NO_DEVICE:
        return LIBUSB_TRANSFER_NO_DEVICE;
    default:
        return LIBUSB_TRANSFER_ERROR;
    }
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> bulkEndpointPair(const libusb_config_descriptor& config)
{
    // 0 means "not found yet": endpoint 0 is the control endpoint and has no endpoint descriptor.
    // Later matches overwrite earlier ones, so addresses 0x81, 0x02, 0x83 give the pair 0x02,
    // 0x83.
    std::uint8_t out = 0;
    std::uint8_t in = 0;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const std::uint8_t address = setting.endpoint[e].bEndpointAddress;
                if (address & 0x80)
                    in = address;
                else
                    out = address;
            }
        }
    }
    if (out != 0 && in != 0)
        return std::make_pair(out, in);
    return std::nullopt;
}

bool isListedDevice(const libusb_device_descriptor& descriptor)
{
    return isListedDeviceClass(descriptor.bDeviceClass);
}

TransferStatus prepareBulkTransfer(libusb_transfer* transfer, std::int32_t direction, std::size_t length,
                                   std::int32_t zeroLengthPacket)
{
    if (length > kMaxTransferLength)
        return TransferStatus::Error;
    // The flag makes libusb end an OUT transfer that fills its last packet exactly with an empty
    // one, so the device can tell where it ends.
    if (zeroLengthPacket == 1 && direction == 1)
        transfer->flags |= LIBUSB_TRANSFER_ADD_ZERO_PACKET;
    return TransferStatus::Completed;
}

std::uint8_t endpointAddress(std::int32_t direction, std::int32_t endpoint)
{
    // Bit 7 is the direction: endpoint 2 becomes 0x82 for reading and stays 0x02 for writing.
    return static_cast<std::uint8_t>((direction == 0 ? 0x80 : 0x00) | (endpoint & 0xFF));
}

std::string eventsErrorLine(int libusbError)
{
    return std::string("Failed to handle events: ") + libusb_error_name(libusbError);
}

} // namespace sdk::usb
