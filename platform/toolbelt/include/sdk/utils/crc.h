// CRC-32 of memory blocks (the reflected polynomial 0xEDB88320 with initial value and final XOR
// 0xFFFFFFFF, as zlib computes it) and its error category "crc".
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace sdk::utils::crc {

enum class CrcError
{
    Mismatch = 1
};

std::uint32_t calculateCrc32(const std::uint8_t* data, std::uint32_t length);
inline std::uint32_t calculateCrc32(const std::byte* data, std::uint32_t length)
{
    return calculateCrc32(reinterpret_cast<const std::uint8_t*>(data), length);
}
inline std::uint32_t calculateCrc32(const void* data, std::uint32_t length)
{
    return calculateCrc32(static_cast<const std::uint8_t*>(data), length);
}

// True when the 4 bytes after `length` data bytes hold the data's CRC, little-endian.
bool checkCrc32(const std::uint8_t* data, std::uint32_t length);
inline bool checkCrc32(const std::byte* data, std::uint32_t length)
{
    return checkCrc32(reinterpret_cast<const std::uint8_t*>(data), length);
}
inline bool checkCrc32(const void* data, std::uint32_t length)
{
    return checkCrc32(static_cast<const std::uint8_t*>(data), length);
}

const std::error_category& crc_category();
std::error_code make_error_code(CrcError error);
std::error_code make_error_code(int value);

} // namespace sdk::utils::crc

namespace sdk::utils::legacy {

// A running checksum that chains: crc32(crc32(s, A), B) == crc32(s, A followed by B). The reflected
// polynomial of the CRC-32 above without its initial and final inversion: the register starts as `start` and
// is returned as it is.
std::uint32_t crc32(std::uint32_t start, const std::uint8_t* data, std::uint32_t length);

} // namespace sdk::utils::legacy

template <> struct std::is_error_code_enum<sdk::utils::crc::CrcError> : std::true_type
{
};
