// Little-endian fields on the byte streams of the correction files.
#pragma once

#include <bit>
#include <cstdint>
#include <istream>
#include <ostream>

namespace sdk::corrections::io {

template <typename T> bool readField(std::istream& in, T& value)
{
    static_assert(std::endian::native == std::endian::little);
    T read{};
    if (!in.read(reinterpret_cast<char*>(&read), sizeof(T)))
        return false;
    value = read;
    return true;
}

template <typename T> void writeField(std::ostream& out, const T& value)
{
    static_assert(std::endian::native == std::endian::little);
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Bytes left in a stream over a fixed range from its current position.
std::uint64_t bytesLeft(std::istream& in);

// The points that the frequency-plan block at the stream's position claims (the sum of its
// segments' point counts), read without consuming the block; 0 when the block cannot be read. A
// reader whose data holds at least a few bytes a point refuses a claim larger than the stream
// before the plan's frequencies are made.
std::uint64_t claimedPlanPoints(std::istream& in);

} // namespace sdk::corrections::io
