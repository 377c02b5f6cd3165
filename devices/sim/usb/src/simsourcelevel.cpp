#include <dud/devices/simusb/simsourcelevel.h>

#include <sdk/utils/crc.h>

#include <cmath>

namespace dud::devices::simusb {

namespace {

std::uint32_t levelLe(const std::vector<std::uint8_t>& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// A block of `size` data bytes and its CRC at `address`; empty when the CRC does not match.
std::optional<std::vector<std::uint8_t>> levelBlock(const SimMemoryImage& memory, std::uint64_t address,
                                                    std::uint64_t size)
{
    if (address + size + 4 > memory.size())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size + 4);
    memory.read(static_cast<std::uint32_t>(address), bytes);
    if (!sdk::utils::crc::checkCrc32(bytes.data(), static_cast<std::uint32_t>(size)))
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// The first value of a stored row: plain thousandths (version 2 and below) or scaled between its bounds.
double firstValue(const std::vector<std::uint8_t>& row, bool scaled)
{
    auto raw = [&](std::size_t i) { return static_cast<std::int16_t>(levelLe(row, 2 * i, 2)); };
    if (!scaled)
        return raw(0) / 1000.0;
    const double lo = raw(0) / 100.0;
    const double hi = raw(1) / 100.0;
    return raw(2) * (hi - lo) / 64000.0 + (lo + hi) / 2.0;
}

} // namespace

SimSourceLevel SimSourceLevel::fromMemory(const SimMemoryImage& memory, int ports)
{
    SimSourceLevel out;
    const std::uint32_t headerSize = 18 + 25 * static_cast<std::uint32_t>(ports);
    const auto header = levelBlock(memory, 64, headerSize);
    if (!header)
        return out;
    const auto& h = *header;
    out.m_version = static_cast<int>(levelLe(h, 0, 2));
    const auto plan = levelLe(h, 2, 2);
    const double maxPower = static_cast<std::int32_t>(levelLe(h, 8, 4)) / 1000.0;
    const auto steps = levelLe(h, 12, 2);
    const auto d = levelLe(h, 14, 2);
    out.m_dacReference = static_cast<int>(levelLe(h, 16, 2));
    std::uint64_t points = 0;
    if (plan == 1)
        points = 200;
    else if (plan == 2)
        points = 229;
    if (points == 0 || (out.m_version != 3 && out.m_version != 7 && out.m_version != 9))
        return out;
    const bool scaled = out.m_version >= 3;
    const std::uint64_t stored = scaled ? points + 2 : points;
    const std::uint64_t stride = 2 * stored + 4;
    const std::uint64_t rows = steps + 2 * d + 1 + (out.m_version >= 5 ? d : 0);
    const std::uint64_t portSize = 12 + stride * rows;
    const std::uint64_t b0 = 64 + headerSize + 4;
    if (d > 0) {
        const auto dac = levelBlock(memory, b0, 2 * d);
        if (!dac)
            return out;
        for (std::uint32_t i = 0; i < d; ++i)
            out.m_dacSteps.push_back(static_cast<std::int16_t>(levelLe(*dac, 2 * i, 2)));
    }
    const std::uint64_t first = b0 + (d > 0 ? 2 * d + 4 : 0);
    for (int p = 0; p < ports; ++p) {
        Port port;
        port.valid = h[18 + static_cast<std::size_t>(p)] != 0;
        const std::uint64_t base = first + static_cast<std::uint64_t>(p) * portSize;
        if (port.valid) {
            const auto x = levelBlock(memory, base, 8);
            if (!x)
                return out;
            for (std::size_t i = 0; i < 4; ++i)
                port.x[i] = static_cast<int>(levelLe(*x, 2 * i, 2));
            auto row = [&](std::uint64_t r) {
                return levelBlock(memory, base + 12 + stride * r, 2 * stored);
            };
            for (std::uint32_t s = 0; s < steps; ++s) {
                const auto r = row(s);
                if (!r)
                    return out;
                port.steps.push_back(scaled ? firstValue(*r, true) : maxPower - firstValue(*r, false));
            }
            for (std::uint32_t a = 0; a < d; ++a) {
                const auto r1 = row(steps + a);
                const auto r2 = row(steps + d + a);
                if (!r1 || !r2)
                    return out;
                port.p1.push_back(firstValue(*r1, scaled));
                port.p2.push_back(firstValue(*r2, scaled));
            }
        }
        out.m_ports.push_back(port);
    }
    out.m_known = true;
    return out;
}

std::optional<double> SimSourceLevel::level(int port, std::uint16_t dacWord, std::uint16_t levelWord) const
{
    if (!m_known || port < 0 || static_cast<std::size_t>(port) >= m_ports.size())
        return std::nullopt;
    const Port& p = m_ports[static_cast<std::size_t>(port)];
    if (!p.valid || p.steps.empty())
        return std::nullopt;
    // The level code: high byte and low byte by the algorithm version's layout.
    const int high = levelWord >> 8;
    const int low = levelWord & 0xFF;
    int step = 0;
    if (m_version == 9) {
        step = high == 3 ? 58 + low : high == 1 ? 29 + low : low;
    } else if (m_version == 3) {
        // Two 5-bit halves that add up to the step, the high one marked by bit 5.
        if ((high & 0xE0) != 0x20 || low > 31)
            return std::nullopt;
        step = low + (high & 0x1F);
    } else {
        step = high == 2 ? 50 + low : high == 0 ? 30 + low : low;
    }
    if (step < 0 || static_cast<std::size_t>(step) >= p.steps.size())
        return std::nullopt;
    // The DAC code goes out complemented.
    const int dac = static_cast<std::uint16_t>(~dacWord);
    const double x = dac - m_dacReference;
    double gain = 0.0;
    if (!m_dacSteps.empty() && x != 0.0) {
        std::size_t entry = 0;
        for (std::size_t i = 0; i < m_dacSteps.size(); ++i)
            if (m_dacSteps[i] <= step)
                entry = i;
        const double x1 = m_dacSteps[entry] == 0 ? p.x[0] : p.x[2];
        const double x2 = m_dacSteps[entry] == 0 ? p.x[1] : p.x[3];
        // The calibration curve through the origin and both points, in the linear measure.
        const double g1 = std::pow(10.0, p.p1[entry] / 10.0) - 1.0;
        const double g2 = std::pow(10.0, p.p2[entry] / 10.0) - 1.0;
        if (x1 == 0.0 || x2 == 0.0 || x1 == x2)
            return std::nullopt;
        const double a = (g1 / x1 - g2 / x2) / (x1 - x2);
        const double b = g2 / x2 - a * x2;
        const double y = a * x * x + b * x;
        gain = 1.0 + y > 0.0 ? 10.0 * std::log10(1.0 + y) : -200.0;
    }
    return p.steps[static_cast<std::size_t>(step)] + gain;
}

} // namespace dud::devices::simusb
