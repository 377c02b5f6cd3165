// Value types of the USB transport: a device's identity, a control request and a transfer's outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sdk::usb {

struct UsbDeviceInfo
{
    std::string guid;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::uint8_t busNumber = 0;
    std::uint8_t portNumber = 0;
};

struct ControlRequest
{
    std::int32_t direction = 0; // 0 device to host, 1 host to device
    std::int32_t type = 0;      // 0 standard, 1 class, 2 vendor, 3 reserved
    std::int32_t recipient = 0; // 0 device, 1 interface, 2 endpoint, 3 other
    std::uint8_t request = 0;
    std::uint16_t index = 0; // wIndex
    std::uint16_t value = 0; // wValue
    std::span<const std::uint8_t> data = {};
    std::span<std::uint8_t> buffer = {};
};

// libusb's transfer-status numbering.
enum class TransferStatus : int
{
    Completed = 0,
    Error = 1,
    TimedOut = 2,
    Cancelled = 3,
    Stall = 4,
    NoDevice = 5,
    Overflow = 6,
};

struct TransferResult
{
    std::int64_t transferred = 0;
    TransferStatus status = TransferStatus::Completed;

    friend bool operator==(const TransferResult&, const TransferResult&) = default;
};

// The largest data stage or bulk buffer one call takes.
inline constexpr std::size_t kMaxTransferLength = 65535;

// bmRequestType of a control request: direction, type and recipient bits.
std::uint8_t requestType(const ControlRequest& request);

// Writes the 8-byte setup packet of a request whose data stage is `length` bytes long.
void writeSetupPacket(const ControlRequest& request, std::uint16_t length, std::uint8_t* packet);

// Checks the length limits of a control request; the data-stage length when they hold.
std::optional<std::uint16_t> controlDataLength(const ControlRequest& request);

// A fresh 8-4-4-4-12 lower-case hexadecimal identifier, each byte from its own seeded generator.
std::string drawGuid();

// Device class 9 (hub) is never listed.
inline bool isListedDeviceClass(std::uint8_t deviceClass)
{
    return deviceClass != 9;
}

} // namespace sdk::usb
