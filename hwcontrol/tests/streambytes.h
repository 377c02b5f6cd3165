// Checks of a request stream and of stored bytes: the stream's hash, little-endian fields read and written
// at a byte offset, and the 32-byte records requests are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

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

// Writes `value` as four little-endian bytes at `at`.
inline void putLittleEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A copy of a request's bytes, kept beyond the builder's next request.
inline std::vector<std::uint8_t> requestBytes(std::span<const std::uint8_t> request)
{
    return {request.begin(), request.end()};
}

// A 32-byte request record: the given leading bytes, zeros after them.
inline std::vector<std::uint8_t> requestRecord(std::initializer_list<std::uint8_t> head)
{
    std::vector<std::uint8_t> r(head);
    r.resize(32, 0);
    return r;
}

} // namespace sdk::testing
