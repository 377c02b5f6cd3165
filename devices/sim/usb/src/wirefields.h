// Shared by the emulated instruments: the vendor requests they answer, little-endian record fields, and the
// identity of an emulated instrument from its model record.
#pragma once

#include <dud/devices/simusb/simusbfunction.h>

#include <sdk/devicespec.h>

#include <cstdint>
#include <span>
#include <vector>

namespace dud::devices::simusb::wire {

inline constexpr std::uint8_t kReadMemory = 0x03;
inline constexpr std::uint8_t kResetStream = 0x06;
inline constexpr std::uint8_t kReadArea = 0x0D;
inline constexpr std::size_t kMaxAreaRead = 256;
inline constexpr std::uint8_t kTemperature = 0x90;
inline constexpr std::uint8_t kHostLink = 0xF1;
inline constexpr std::uint8_t kKeepAlive = 0xF2;
inline constexpr std::uint8_t kIdentity = 0xE1;
inline constexpr std::uint16_t kSerialItem = 2;
inline constexpr std::size_t kMaxMemoryRead = 4096;

// The address of a binary memory request (0x03 read, 0x05 write): bits 31-16 in wValue, bits 15-0 in wIndex.
inline std::uint32_t memoryAddress(const sdk::usb::ControlRequest& setup)
{
    return std::uint32_t(setup.value) << 16 | setup.index;
}

inline std::uint32_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

inline void putLe(std::vector<std::uint8_t>& record, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The USB identity under these ids, with the record's bulk endpoints when it presets them (0x02 and 0x81
// otherwise).
inline SimUsbIdentity identityOf(const sdk::DeviceSpec& spec, const sdk::UsbIds& ids)
{
    SimUsbIdentity identity;
    identity.vendorId = ids.vendorId;
    identity.productId = ids.productId;
    identity.bcdDevice = ids.release;
    const bool preset =
        spec.outEndpoint > 0 && spec.outEndpoint < 256 && spec.inEndpoint > 0 && spec.inEndpoint < 256;
    identity.outEndpoint = preset ? static_cast<std::uint8_t>(spec.outEndpoint) : 0x02;
    identity.inEndpoint = preset ? static_cast<std::uint8_t>(spec.inEndpoint) : 0x81;
    return identity;
}

} // namespace dud::devices::simusb::wire
