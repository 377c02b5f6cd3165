/*
 * Decodes a frequency from a block, derives a VCO's readback at a frequency and packs two
 * readbacks into one reply.
 */
#include <dud/devices/simusb/simvu371vco.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dud::devices::simusb::vu371vco {

namespace {

std::uint16_t vcoWord(const SimVcoReadback& r)
{
    // Code in bits 0 to 8, core in 9 to 11, status in 12 and 13.
    return static_cast<std::uint16_t>((r.code & 0x1FF) | ((r.core & 7) << 9) | ((r.status & 3) << 12));
}

} // namespace

double unitFrequency(std::span<const std::uint8_t> block)
{
    // The fraction takes bytes 7 to 10, hence at least eleven bytes.
    if (block.size() < 11)
        return 0.0;
    const double reference = (block[0] & 0x20) ? 100e6 : 98461538.46153846;
    std::uint32_t frac = 0;
    std::memcpy(&frac, block.data() + 7, 4);
    return (block[6] + frac / 4294967295.0) * reference;
}

SimVcoReadback readback(double frequency, int vco)
{
    const double width = (kHighest - kLowest) / kCores;
    const double clamped = std::clamp(frequency, kLowest, kHighest);
    // At kHighest the quotient can reach kCores; the minimum keeps the last core.
    const int core = std::min(kCores - 1, static_cast<int>((clamped - kLowest) / width));
    const double t = std::clamp((clamped - kLowest - core * width) / width, 0.0, 1.0);
    SimVcoReadback r;
    r.core = static_cast<std::uint8_t>(core);
    // Halfway through a core, t = 0.5 gives capacitor 128 and code 250, or 251 for vco 2.
    r.capacitor = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - t)));
    r.code = static_cast<std::uint16_t>(100 + std::lround(300.0 * t) + (vco == 2 ? 1 : 0));
    return r;
}

std::vector<std::uint8_t> reply(std::uint32_t point, const SimVcoReadback& vco1, const SimVcoReadback& vco2)
{
    std::vector<std::uint8_t> r(32, 0);
    std::memcpy(r.data(), &point, 4);
    const std::uint16_t w2 = vcoWord(vco2);
    const std::uint16_t w1 = vcoWord(vco1);
    // The second VCO goes first, at bytes 4 to 6.
    std::memcpy(r.data() + 4, &w2, 2);
    r[6] = vco2.capacitor;
    std::memcpy(r.data() + 7, &w1, 2);
    r[9] = vco1.capacitor;
    return r;
}

} // namespace dud::devices::simusb::vu371vco
