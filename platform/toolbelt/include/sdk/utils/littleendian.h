// Unsigned values stored least significant byte first, as the instruments' records hold them.
#pragma once

#include <cstdint>

namespace sdk::utils {

// The value of the `width` bytes (at most 4) from `p` on, least significant first.
inline std::uint32_t readLittleEndian(const std::uint8_t* p, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(p[i]) << (8 * i);
    return value;
}

} // namespace sdk::utils
