// The device side of the zuvi371's VCO mode: the VCO frequency a unit block of a point record sets, a model of
// the two VCOs' readback over 7.5 to 15 GHz, and the reply record that reports both readbacks of a point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dud::devices::simusb {

struct SimVcoReadback
{
    std::uint8_t core = 0;      // 3 bits
    std::uint8_t capacitor = 0; // 8 bits
    std::uint16_t code = 0;     // 9 bits
    std::uint8_t status = 2;    // 2 bits; 2 = locked

    friend bool operator==(const SimVcoReadback&, const SimVcoReadback&) = default;
};

namespace vu371vco {

inline constexpr double kLowest = 7.5e9;
inline constexpr double kHighest = 15e9;
inline constexpr int kCores = 8;

// The VCO frequency of an 11-byte unit block: (INT at 6 + FRAC at 7..10 / (2^32 - 1)) times the reference of
// the control byte's bit 5 (0: 98 461 538.46 Hz, 1: 100 MHz).
double unitFrequency(std::span<const std::uint8_t> block);

// The model's readback of VCO 1 or 2 at a frequency: eight cores of equal width between 7.5 and 15 GHz, in
// each the capacitor index falling from 255 to 0 and the code rising from 100 to 400; VCO 2 reads one code
// higher than VCO 1.
SimVcoReadback readback(double frequency, int vco);

// The reply of a point: VCO 2's word at 4 and capacitor at 6, VCO 1's word at 7 and capacitor at 9; a word
// holds the code in bits 0-8, the core in 9-11 and the status in 12-13.
std::vector<std::uint8_t> reply(std::uint32_t point, const SimVcoReadback& vco1, const SimVcoReadback& vco2);

} // namespace vu371vco
} // namespace dud::devices::simusb
