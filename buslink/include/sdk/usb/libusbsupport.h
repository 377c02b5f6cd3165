// The pieces of the libusb implementation that touch libusb's structures, kept apart so that they can be
// checked without a device.
#pragma once

#include <sdk/usb/usbtypes.h>

#include <libusb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace sdk::usb {

// A transfer's completion status in our numbering (values outside libusb's table become Error).
TransferStatus mapTransferStatus(int libusbStatus);
// The libusb transfer status a failed submission stands for.
libusb_transfer_status submissionErrorStatus(int libusbError);

// The last bulk (out, in) addresses of a configuration, walking interfaces, alternate settings and
// endpoints in descriptor order; no value unless both were seen.
std::optional<std::pair<std::uint8_t, std::uint8_t>> bulkEndpointPair(const libusb_config_descriptor& config);

// Whether a device with this descriptor is listed (hubs are not).
bool isListedDevice(const libusb_device_descriptor& descriptor);

// Prepares an allocated, not yet submitted bulk transfer: limits and the zero-packet flag (out only).
// Error when the buffer is 65,536 bytes or longer.
TransferStatus prepareBulkTransfer(libusb_transfer* transfer, std::int32_t direction, std::size_t length,
                                   std::int32_t zeroLengthPacket);

std::uint8_t endpointAddress(std::int32_t direction, std::int32_t endpoint);

std::string eventsErrorLine(int libusbError);

} // namespace sdk::usb
