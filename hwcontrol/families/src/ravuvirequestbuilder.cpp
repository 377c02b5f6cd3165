#include <sdk/abstractsynthesizer.h>
#include <sdk/ipowermodule.h>
#include <sdk/ravuvirequestbuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sdk {

namespace {

void put(std::array<std::uint8_t, 32>& record, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get(std::span<const std::uint8_t> bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

// Halves away from zero, clamped to the signed 32-bit range, used as an unsigned count.
std::uint32_t nearestCount(double x)
{
    const double r = std::clamp(std::round(x), -2147483647.0, 2147483647.0);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(r));
}

// The 12-byte setting of one generator of a point (source at 0, LO at 12); zeros without dividers.
std::array<std::uint8_t, 12> setting(const SweepPlan& plan, int port, int point, std::size_t offset)
{
    std::array<std::uint8_t, 12> out{};
    const auto p = static_cast<std::size_t>(port);
    if (p < plan.portDividers.size() && plan.portDividers[p] && point < plan.portDividers[p]->size()) {
        const auto record = plan.portDividers[p]->at(point);
        if (record.size() >= offset + 12)
            std::memcpy(out.data(), record.data() + offset, 12);
    }
    return out;
}

} // namespace

std::uint16_t ifBandwidthCode(double x)
{
    if (!(x > 0))
        return 0x000A;
    const int e = static_cast<int>(std::floor(std::log10(x))) - 1;
    const long n = std::lround(x / std::pow(10.0, e));
    const int m = n <= 12 ? 10 : n <= 17 ? 15 : n <= 25 ? 20 : n <= 40 ? 30 : n <= 60 ? 50 : 70;
    return static_cast<std::uint16_t>(std::max(e, 0) * 256 + m);
}

template <typename Request>
RequestSpan J6382RequestBuilder<Request>::configurationRequest(const PointDescriptor& r,
                                                               const std::optional<PointDescriptor>&)
{
    const SweepPlan& plan = *r.plan;
    const double x = plan.portFrequency[plan.at(r.pointIndex, r.receiverSynthesisPort)];
    const double ifbw = plan.ifbw[static_cast<std::size_t>(r.pointIndex)];
    const double b = m_synthesizer ? m_synthesizer->limitIfBandwidth(ifbw, x) : ifbw;
    // The least synthesizer has no settle-time model and no VCO calibration mode: the settle count is the
    // point's delay alone.
    const std::uint32_t settle =
        nearestCount(plan.delay[static_cast<std::size_t>(r.pointIndex)] / kSettleTick);
    m_setup.fill(0);
    if constexpr (Request::kCodeWidth == 2) {
        put(m_setup, 0, 0xFFFC, 2);
        put(m_setup, 2, settle, 4);
        m_setup[6] = static_cast<std::uint8_t>(r.sourcePort);
        put(m_setup, 8, ifBandwidthCode(b), 2);
    } else {
        put(m_setup, 0, 0xFFFFFFFC, 4);
        put(m_setup, 4, settle, 4);
        m_setup[8] = static_cast<std::uint8_t>(1u << (r.sourcePort & 7));
        m_setup[9] = 3;
        put(m_setup, 10, ifBandwidthCode(b), 2);
    }
    return m_setup;
}

template <typename Request> RequestSpan J6382RequestBuilder<Request>::pointRequest(const PointDescriptor& r)
{
    const SweepPlan& plan = *r.plan;
    const auto lo = setting(plan, r.receiverSynthesisPort, r.pointIndex, 12);
    const auto rf = setting(plan, r.sourceSynthesisPort, r.pointIndex, 0);
    const PowerCodes codes = plan.powerCodes[plan.at(r.pointIndex, r.sourcePort)];
    auto dac = [this](std::uint16_t v) { return m_powerModule ? m_powerModule->dacCode(v) : v; };
    auto level = [this](std::uint16_t v) { return m_powerModule ? m_powerModule->levelCode(v) : v; };
    const auto i = static_cast<std::uint32_t>(r.pointIndex);
    m_point.fill(0);
    std::size_t at = 0;
    if constexpr (Request::kCodeWidth == 2) {
        put(m_point, 0,
            (i & 0xFF) | (std::uint32_t(r.sourcePort & 0xF) << 8) |
                (std::uint32_t(r.receiverSynthesisPort & 0xF) << 12),
            2);
        at = 2;
    } else {
        put(m_point, 0,
            (i & 0xFFFFFF) | (std::uint32_t(r.sourcePort & 0xF) << 24) |
                (std::uint32_t(r.receiverSynthesisPort & 0xF) << 28),
            4);
        at = 4;
    }
    // LO: register words and bytes, then its DAC value through the power module.
    std::memcpy(m_point.data() + at, lo.data(), 10);
    put(m_point, at + 10, dac(static_cast<std::uint16_t>(get(lo, 10, 2))), 2);
    // RF: register words and bytes, the source port's DAC and level codes, the RF DAC value unchanged.
    std::memcpy(m_point.data() + at + 12, rf.data(), 10);
    put(m_point, at + 22, dac(static_cast<std::uint16_t>(codes.dac)), 2);
    put(m_point, at + 24, level(static_cast<std::uint16_t>(codes.level)), 2);
    put(m_point, at + 26, get(rf, 10, 2), 2);
    if constexpr (Request::kCodeWidth == 2)
        put(m_point, 30, static_cast<std::uint32_t>(static_cast<std::int32_t>(i) >> 8), 2);
    return m_point;
}

template class J6382RequestBuilder<S2RavuviRequest>;
template class J6382RequestBuilder<S4RavuviRequest>;

} // namespace sdk
