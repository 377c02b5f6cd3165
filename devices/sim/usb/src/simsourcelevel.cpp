#include <dud/devices/simusb/simsourcelevel.h>

#include <sdk/utils/crc.h>

#include <array>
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
    if (points == 0 || (out.m_version != 3 && out.m_version != 7 && out.m_version != 9 && out.m_version != 14 &&
                        out.m_version != 19))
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
                // P3 is stored from version 5 on, and only with more than one calibrated step.
                std::optional<double> p3;
                if (out.m_version >= 5 && d != 1) {
                    const auto r3 = row(steps + 2 * d + 1 + a);
                    if (!r3)
                        return out;
                    p3 = firstValue(*r3, true);
                }
                port.p3.push_back(p3);
            }
        }
        out.m_ports.push_back(port);
    }
    out.m_known = true;
    return out;
}

std::optional<double> SimSourceLevel::level(int port, std::uint16_t dacWord, std::uint16_t levelWord) const
{
    if (!m_known)
        return std::nullopt;
    // The level code: high byte and low byte by the algorithm version's layout.
    const int high = levelWord >> 8;
    const int low = levelWord & 0xFF;
    int step = 0;
    if (m_version == 9) {
        step = high == 3 ? 58 + low : high == 1 ? 29 + low : low;
    } else if (m_version == 14 || m_version == 19) {
        // Bit 7: the upper 32 steps; bits 0-6: the step within them scaled to 0..127.
        step = static_cast<int>(std::lround((low & 0x7F) * 31.0 / 127.0)) + ((low & 0x80) != 0 ? 32 : 0);
    } else if (m_version == 3) {
        // Two 5-bit halves that add up to the step, the high one marked by bit 5.
        if ((high & 0xE0) != 0x20 || low > 31)
            return std::nullopt;
        step = low + (high & 0x1F);
    } else {
        step = high == 2 ? 50 + low : high == 0 ? 30 + low : low;
    }
    // The DAC code goes out complemented.
    return levelAt(port, step, static_cast<std::uint16_t>(~dacWord));
}

std::optional<double> SimSourceLevel::levelAt(int port, int step, int dac) const
{
    if (!m_known || port < 0 || static_cast<std::size_t>(port) >= m_ports.size())
        return std::nullopt;
    const Port& p = m_ports[static_cast<std::size_t>(port)];
    if (!p.valid || p.steps.empty() || step < 0 || static_cast<std::size_t>(step) >= p.steps.size())
        return std::nullopt;
    const double x = dac - m_dacReference;
    double gain = 0.0;
    if (!m_dacSteps.empty()) {
        std::size_t entry = 0;
        for (std::size_t i = 0; i < m_dacSteps.size(); ++i)
            if (m_dacSteps[i] <= step)
                entry = i;
        gain = dacGain(p, entry, step, x);
        if (!std::isfinite(gain))
            return std::nullopt;
    }
    return p.steps[static_cast<std::size_t>(step)] + gain;
}

namespace {

double levelLinearOf(double db)
{
    return std::pow(10.0, db / 10.0) - 1.0;
}

double levelDbOfLinear(double y)
{
    return 1.0 + y > 0.0 ? 10.0 * std::log10(1.0 + y) : -200.0;
}

// y = a x^2 + b x through the origin and two points; NaN when the points do not make one.
double levelThroughOrigin(double x1, double y1, double x2, double y2, double x)
{
    if (x1 == 0.0 || x2 == 0.0 || x1 == x2)
        return std::nan("");
    const double a = (y1 / x1 - y2 / x2) / (x1 - x2);
    const double b = y2 / x2 - a * x2;
    return a * x * x + b * x;
}

// The least-squares quadratic y = a x^2 + b x + c of four points, at x without its constant term; NaN for
// points that fix none.
double levelFittedQuadratic(const std::array<double, 4>& xs, const std::array<double, 4>& ys, double x)
{
    // The normal equations, solved by Cramer's rule.
    double s[5] = {};
    double t[3] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        double power = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += power;
            if (k < 3)
                t[k] += power * ys[i];
            power *= xs[i];
        }
    }
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    // Unknowns (a, b, c): rows sum x^4 a + x^3 b + x^2 c = sum x^2 y, and so on.
    const double det = det3(s[4], s[3], s[2], s[3], s[2], s[1], s[2], s[1], s[0]);
    if (det == 0.0 || !std::isfinite(det))
        return std::nan("");
    const double a = det3(t[2], s[3], s[2], t[1], s[2], s[1], t[0], s[1], s[0]) / det;
    const double b = det3(s[4], t[2], s[2], s[3], t[1], s[1], s[2], t[0], s[0]) / det;
    // The curve goes through the origin (the reference): the fit's constant term does not count.
    return a * x * x + b * x;
}

// The DAC code at which P3 is measured, by algorithm version.
int levelReferenceDacCode(int version)
{
    switch (version) {
    case 5: case 6: case 14: return 100;
    case 7: case 8: case 9: case 18: return 1000;
    case 12: case 16: return 655;
    case 13: case 17: return 6550;
    case 15: return 50;
    case 19: return 410;
    default: return 0;
    }
}

} // namespace

double SimSourceLevel::dacGain(const Port& p, std::size_t entry, int step, double x) const
{
    const bool calibratedZero = m_dacSteps[entry] == 0;
    const double x1 = calibratedZero ? p.x[0] : p.x[2];
    const double x2 = calibratedZero ? p.x[1] : p.x[3];
    const double p1 = p.p1[entry];
    const double p2 = p.p2[entry];
    const std::optional<double> stored = entry < p.p3.size() ? p.p3[entry] : std::nullopt;
    if (!stored)
        return levelDbOfLinear(levelThroughOrigin(x1, levelLinearOf(p1), x2, levelLinearOf(p2), x));
    const double p3 = *stored;
    const double x3 = levelReferenceDacCode(m_version) - m_dacReference;
    const int v = m_version;
    if (v > 4 && v != 6 && v != 9 && v != 14)
        return levelDbOfLinear(levelFittedQuadratic({x3, 0.0, x1, x2}, {levelLinearOf(p3), 0.0, levelLinearOf(p1), levelLinearOf(p2)}, x));
    if (x < 0.0 && (v == 6 || v == 9 || v == 14)) {
        // Below the reference: through P3, the origin and P1 (of the step's own points on any step but 0),
        // in the measure relative to P3.
        const double xa = step != 0 ? p.x[2] : p.x[0];
        const double o = -x3;
        const double u = -p3;
        const double y = levelThroughOrigin(o, levelLinearOf(u), xa + o, levelLinearOf(p1 + u), x + o);
        return levelDbOfLinear(y) - u;
    }
    return levelDbOfLinear(levelThroughOrigin(x1, levelLinearOf(p1), x2, levelLinearOf(p2), x));
}

} // namespace dud::devices::simusb
