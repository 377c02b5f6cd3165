// The device side of the zek703's and zuvi486d's VCO mode: the VCO frequency of a short point record and a
// band model of the source VCO: seven overlapping bands, in each the capacitor code falling from 191 at the
// band's low end to 0 at its high end, locked inside the band and unlocked outside it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dud::devices::simusb::h703vco {

inline constexpr int kBands = 7;

struct Band
{
    double low = 0;
    double high = 0;
};

struct Readback
{
    std::uint8_t capacitor = 0;
    std::uint8_t core = 0;   // band number 1 to 7
    std::uint8_t status = 2; // 2 locked, 1 unlocked
    std::uint16_t dac = 0;   // 9 bits
    friend bool operator==(const Readback&, const Readback&) = default;
};

// The model's band n (1 to 7).
Band band(int n);

// The VCO frequency a point record sets: 64 MHz / R x 7 / P x (N + F / (2^32 - 1)), N at 6, F's high half
// at 12 and low half at 14, R and P in byte 16 (bits 0-2 and 3-7).
double pointFrequency(std::span<const std::uint8_t> record);
// The band a point record forces (byte 5 bits 1-7).
int forcedBand(std::span<const std::uint8_t> record);

// The readback of band n at a frequency.
Readback readback(int n, double frequency);

// The seven bands the instrument ships in its VCO block, as stored: 1332 bytes a band ({first and last grid
// frequency, lowest and highest automatic frequency} as doubles in MHz, points and band number as 32 bits,
// 322 capacitor codes, 322 16-bit DAC codes, 322 valid flags, 4 spare bytes). Each band's 5 MHz grid spans
// the model's band, its codes are the readback there, and neighbours cross over in the middle of their
// overlap.
std::vector<std::uint8_t> shippedBands();

// The VCO-mode reply of a point: the point at 0, capacitor at 4, core and status in byte 5, DAC code bits
// 0-7 at 6 and bit 8 in byte 7.
std::vector<std::uint8_t> reply(std::uint16_t point, const Readback& r);

} // namespace dud::devices::simusb::h703vco
