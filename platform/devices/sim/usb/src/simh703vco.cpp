/*
 * Emulates the band and tuning arithmetic of a seven-band VCO. A 32-byte request record is decoded
 * into a frequency and a band number, readback derives the tuning values for such a pair, and
 * reply packs them into a 32-byte record.
 */
#include <dud/devices/simusb/simh703vco.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dud::devices::simusb::h703vco {

namespace {

// Band n spans these edges; neighbours overlap by about 300 MHz.
constexpr Band kSimH703Bands[kBands] = {{7.3e9, 8.7e9},   {8.4e9, 9.9e9},   {9.6e9, 11.0e9}, {10.7e9, 12.1e9},
                                        {11.8e9, 13.1e9}, {12.8e9, 14.1e9}, {13.8e9, 15.2e9}};

std::uint32_t simH703Le(std::span<const std::uint8_t> r, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(r[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

} // namespace

Band band(int n)
{
    // Bands count from 1, and numbers outside the range take the nearest end, so 0 gives the first
    // band.
    return kSimH703Bands[std::clamp(n, 1, kBands) - 1];
}

double pointFrequency(std::span<const std::uint8_t> r)
{
    if (r.size() < 32)
        return 0.0;
    const int referenceDivider = r[16] & 7;
    const int postDivider = r[16] >> 3;
    if (referenceDivider == 0 || postDivider == 0)
        return 0.0;
    const std::uint32_t n = simH703Le(r, 6, 2);
    // The high half comes first, but each half is little-endian: bytes 00 80 00 00 give
    // 0x80000000, a fraction of about one half.
    const std::uint32_t f = simH703Le(r, 12, 2) << 16 | simH703Le(r, 14, 2);
    // The PLL resolves far finer than a hertz: the nearest hertz is the frequency set.
    return std::round(64e6 / referenceDivider * 7 / postDivider * (n + f / 4294967295.0));
}

int forcedBand(std::span<const std::uint8_t> r)
{
    return r.size() < 32 ? 0 : r[5] >> 1;
}

Readback readback(int n, double frequency)
{
    const Band b = band(n);
    Readback r;
    r.core = static_cast<std::uint8_t>(std::clamp(n, 1, kBands));
    const double t = (frequency - b.low) / (b.high - b.low);
    r.status = t >= 0.0 && t <= 1.0 ? 2 : 1;
    // Falls from 191 at the low edge to 0 at the high edge: 8.96 GHz in band 2 has t = 0.373 and
    // gives 120, with a dac of 240 + 40 + 15 = 295.
    r.capacitor = static_cast<std::uint8_t>(std::lround(191.0 * (1.0 - std::clamp(t, 0.0, 1.0))));
    r.dac = static_cast<std::uint16_t>(240 + 20 * r.core + std::lround(40.0 * std::clamp(t, 0.0, 1.0)));
    return r;
}

std::vector<std::uint8_t> reply(std::uint16_t point, const Readback& r)
{
    std::vector<std::uint8_t> bytes(32, 0);
    std::memcpy(bytes.data(), &point, 2);
    bytes[4] = r.capacitor;
    bytes[5] = static_cast<std::uint8_t>((r.core & 7) | (r.status & 3) << 3);
    bytes[6] = static_cast<std::uint8_t>(r.dac & 0xFF);
    // The dac stays between 260 and 420 for bands 1 to 7, so one extra bit holds the rest: 295 is
    // stored as 39 and 1.
    bytes[7] = static_cast<std::uint8_t>((r.dac >> 8) & 1);
    return bytes;
}

} // namespace dud::devices::simusb::h703vco
