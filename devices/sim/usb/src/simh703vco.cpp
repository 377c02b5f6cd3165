/*
 * Models a seven-band VCO with free functions that share no mutable state. A 32-byte point record
 * yields a frequency and a forced band; a band and a frequency yield a readback, which is packed
 * into a 32-byte reply. The stored band tables are built from the same readback function, so table
 * and live answers agree at the grid points.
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

// Reads little-endian without a bounds check, so callers test the record size first.
std::uint32_t simH703Le(std::span<const std::uint8_t> r, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(r[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

} // namespace

// Out-of-range numbers fall to the nearest band: 0 gives band 1 and 9 gives band 7.
Band band(int n)
{
    return kSimH703Bands[std::clamp(n, 1, kBands) - 1];
}

double pointFrequency(std::span<const std::uint8_t> r)
{
    if (r.size() < 32)
        return 0.0;
    // One byte packs both dividers: 0x09 gives 1 and 1, and with n = 20 and no fraction that makes
    // 64 MHz * 7 * 20 = 8.96 GHz. A zero divider returns 0 before the division.
    const int referenceDivider = r[16] & 7;
    const int postDivider = r[16] >> 3;
    if (referenceDivider == 0 || postDivider == 0)
        return 0.0;
    const std::uint32_t n = simH703Le(r, 6, 2);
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
    // At 8.0 GHz in band 1, t is 0.5, giving capacitor 96 and dac 280. Outside the band the status
    // is 1 and both values hold at the nearer edge.
    const double t = (frequency - b.low) / (b.high - b.low);
    r.status = t >= 0.0 && t <= 1.0 ? 2 : 1;
    r.capacitor = static_cast<std::uint8_t>(std::lround(191.0 * (1.0 - std::clamp(t, 0.0, 1.0))));
    r.dac = static_cast<std::uint16_t>(240 + 20 * r.core + std::lround(40.0 * std::clamp(t, 0.0, 1.0)));
    return r;
}

std::vector<std::uint8_t> shippedBands()
{
    constexpr std::size_t kStored = 1332;
    constexpr int kGridPoints = 322;
    constexpr double kStep = 5e6;
    std::vector<std::uint8_t> out(kBands * kStored, 0);
    for (int n = 1; n <= kBands; ++n) {
        std::uint8_t* p = out.data() + static_cast<std::size_t>(n - 1) * kStored;
        const Band b = band(n);
        // Band 1 needs 1.4 GHz / 5 MHz + 1 = 281 points. The cap keeps each array within its 322
        // slots; slots past the count stay zero.
        const auto points =
            static_cast<std::int32_t>(std::min<long>(std::lround((b.high - b.low) / kStep) + 1, kGridPoints));
        // The crossovers: the middle of each overlap, on the lower band's grid.
        const auto crossover = [](const Band& lower, const Band& upper) {
            const double middle = (upper.low + lower.high) / 2;
            return lower.low + std::round((middle - lower.low) / kStep) * kStep;
        };
        const double boundsMin = n == 1 ? b.low : crossover(band(n - 1), b);
        const double boundsMax = n == kBands ? b.high : crossover(b, band(n + 1));
        const double mhz[4] = {b.low / 1e6, (b.low + (points - 1) * kStep) / 1e6, boundsMin / 1e6,
                               boundsMax / 1e6};
        std::memcpy(p, mhz, sizeof mhz);
        std::memcpy(p + 32, &points, 4);
        const std::int32_t selector = n;
        std::memcpy(p + 36, &selector, 4);
        for (int i = 0; i < points; ++i) {
            const Readback r = readback(n, b.low + i * kStep);
            const auto at = static_cast<std::size_t>(i);
            p[40 + at] = r.capacitor;
            std::memcpy(p + 362 + 2 * at, &r.dac, 2);
            p[1006 + at] = r.status == 2 ? 1 : 0;
        }
    }
    return out;
}

std::vector<std::uint8_t> reply(std::uint16_t point, const Readback& r)
{
    std::vector<std::uint8_t> bytes(32, 0);
    std::memcpy(bytes.data(), &point, 2);
    bytes[4] = r.capacitor;
    // Core 3 with status 2 packs to 0x13. The dac from readback reaches 420, so it needs the ninth
    // bit in byte 7.
    bytes[5] = static_cast<std::uint8_t>((r.core & 7) | (r.status & 3) << 3);
    bytes[6] = static_cast<std::uint8_t>(r.dac & 0xFF);
    bytes[7] = static_cast<std::uint8_t>((r.dac >> 8) & 1);
    return bytes;
}

} // namespace dud::devices::simusb::h703vco
