// Checks of a request stream as a whole: its hash, and little-endian fields read at a byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sdk::testing {

// FNV-1a of the bytes: a stream pinned by its size and this hash fails on any changed bit.
inline std::uint64_t streamHash(std::span<const std::uint8_t> bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// The `width`-byte little-endian value at `at`.
inline std::uint32_t littleEndianAt(std::span<const std::uint8_t> bytes, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

} // namespace sdk::testing
