// VCO table blocks in the instrument's memory areas, and the lookups in tables of (key, value) pairs.
//
// A block: version (u16, 1), two header words (u16), count n (u16), CRC-32 of those 8 bytes, then n u16
// values and the CRC-32 of the 2n value bytes; little-endian.
#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaBinaryMemory;

struct VcoTableBlock
{
    std::array<std::uint8_t, 8> header{};
    std::vector<std::uint16_t> values;

    std::uint16_t version() const { return static_cast<std::uint16_t>(header[0] | header[1] << 8); }
    std::uint16_t word1() const { return static_cast<std::uint16_t>(header[2] | header[3] << 8); }
    std::uint16_t word2() const { return static_cast<std::uint16_t>(header[4] | header[5] << 8); }
};

struct KeyValue
{
    double key = 0.0;
    double value = 0.0;
};

inline constexpr std::uint16_t kVcoTableMaxCount = 1000;

// Reads the block at `offset` of memory area `block`. A header CRC mismatch is CRC error 1 (before the
// header is looked at); a version other than 1 or a count outside 2..1000 is the general error 2 ("Eeeprom
// header error.") without a second read (a table of one point has no spacing); a value CRC mismatch is CRC
// error 1; a read error is the result.
asio::awaitable<std::expected<VcoTableBlock, std::error_code>>
readVcoTableBlock(IVnaBinaryMemory& memory, std::uint16_t block, std::uint16_t offset);

// Linear between the pair before and the first pair whose key is not below x; the end values outside; 0 for
// an empty table.
double findVcoSegment(double x, std::span<const KeyValue> table);
// The value of the step x falls in (the last pair whose key is not above x; the first pair below every key),
// rounded to the nearest integer and limited to +-2147483647; 0 for an empty table.
std::int32_t lookupStep(double x, std::span<const KeyValue> table);

} // namespace sdk
