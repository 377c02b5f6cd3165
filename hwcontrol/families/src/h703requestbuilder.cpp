#include <sdk/devicespec.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/sweepplan.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sdk {

namespace {

H703NativeDivider h703DividerOf(const PointDescriptor& point)
{
    H703NativeDivider divider = SynthesizerH703::defaultRecord();
    if (const std::uint8_t* bytes = ReflectRequestBuilder::dividerRecord(point, sizeof(H703NativeDivider)))
        std::memcpy(&divider, bytes, sizeof divider);
    return divider;
}

// The LO's ten-byte unit block, H703 form of byte 3.
void writeH703UnitBlock(RecordBytes& r, std::size_t at, std::uint16_t t0, std::uint16_t t6, const H703LoSetting& u)
{
    putLe(r, at, t0, 2);
    r[at + 2] = static_cast<std::uint8_t>(t6 & 0xFF);
    r[at + 3] = static_cast<std::uint8_t>((((u.referenceDivider & 7) << 4) | (t6 >> 8)) & 0x7F);
    const std::uint8_t dividerCode = u.multiplier == 2 ? 1 : u.multiplier == 4 ? 2 : 0;
    r[at + 4] = static_cast<std::uint8_t>((u.integer & 1) << 7 | (u.outputDividerLog2 & 7) << 4 | dividerCode << 2);
    r[at + 5] = static_cast<std::uint8_t>((u.integer >> 1) & 0xFF);
    putLe(r, at + 6, static_cast<std::uint32_t>(u.fraction16) & 0xFFFF, 2);
    r[at + 8] = 0;
    r[at + 9] = static_cast<std::uint8_t>(u.fraction8 & 0xFF);
}

} // namespace

std::array<std::uint32_t, 15> h703UnitFields(const H703SourceSetting& s)
{
    return {s.integer,
            s.fraction & 0xFFFFu,
            s.fraction >> 16,
            s.outputDividerUsed,
            s.vcoBand,
            s.outputDividerCode,
            s.direct,
            s.referenceDivider,
            s.postDivider,
            s.outputDividerCode & 3u,
            s.outputDividerCode & 3u,
            s.vcoRange,
            s.dacCode & 0xFFu,
            (s.dacCode >> 8) & 1u,
            s.capCode};
}

H703RequestBuilder::H703RequestBuilder(const SynthesizerH703* synthesizer, const IPowerModule* powerModule,
                                       const DeviceCapabilities* capabilities)
    : ReflectRequestBuilder(synthesizer, powerModule, capabilities), m_h703(synthesizer)
{}

double H703RequestBuilder::secondPathPower() const
{
    return spec() ? spec()->minPower : 0.0;
}

bool H703RequestBuilder::pathsInverted() const
{
    const DeviceSpec* s = spec();
    if (!s)
        return false;
    // The model values by their hash, without a look-up in the model registry on every point.
    if (s->model.value() == Model::hash("zek703"))
        return s->hardwareRevision == 2 || s->hardwareRevision == 3;
    return s->model.value() == Model::hash("zuvi486d") && s->hardwareRevision == 2;
}

RecordBytes H703RequestBuilder::registerLoad() const
{
    RecordBytes r = controlRecord(reflect::kRegisterLoad);
    const bool calibration = m_h703 && m_h703->calibrationMode();
    const std::array<std::uint8_t, 8> m =
        m_h703 ? m_h703->pllConfigFor(calibration) : SynthesizerH703::kPllConfig;
    const std::uint16_t mode = static_cast<std::uint16_t>((m[1] & 0xF) << 8 | (m[2] & 3) << 6 | (m[3] & 3) << 4 |
                                                          (m[4] & 1) << 3 | (m[5] & 1) << 2 | (m[6] & 1) << 1 |
                                                          (m[7] & 1));
    putLe(r, 2, mode, 2);
    std::size_t at = 4;
    for (std::size_t k : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) {
        putLe(r, at, SynthesizerH703::kRegisterWords[k] & 0xFFFF, 2);
        at += 2;
    }
    r[18] = rfOff() ? 0 : 1;
    r[19] = 1;
    return r;
}

RequestSpan H703RequestBuilder::configurationRequest(const PointDescriptor& point,
                                                     const std::optional<PointDescriptor>&)
{
    m_setup.clear();
    const ReflectPlanPoint p = planPoint(point);
    const H703NativeDivider d = h703DividerOf(point);
    const auto append = [this](const RecordBytes& r) { m_setup.insert(m_setup.end(), r.begin(), r.end()); };
    const bool load = point.pointIndex == 0 || !m_ifCode || !m_ifSelect || !m_settle;
    if (load)
        append(registerLoad());
    const double settle = m_h703 ? m_h703->pointSettleSeconds() : 0.0;
    const std::uint16_t c =
        reflect::saturatedCount(reflect::tickCounts(p.delay, tick()) + reflect::tickCounts(settle, tick()));
    const std::uint16_t f = ifBandwidthCode(p.ifBandwidth);
    const auto s = static_cast<std::uint16_t>(d.ifNumber);
    if (!load && m_ifCode == f && m_ifSelect == s && m_settle == c)
        return m_setup;
    RecordBytes setup = controlRecord(reflect::kSetup);
    putLe(setup, 2, c, 2);
    putLe(setup, 4, f, 2);
    putLe(setup, 6, s, 2);
    append(setup);
    m_ifCode = f;
    m_ifSelect = s;
    m_settle = c;
    return m_setup;
}

std::uint8_t H703RequestBuilder::levelBits(const PointDescriptor& point, const ReflectPlanPoint& p) const
{
    const int n = point.plan ? point.plan->pointCount() : 1;
    const int i = point.pointIndex;
    if (m_h703 && m_h703->fixedLevelEnabled()) {
        const bool h = std::abs(p.power - secondPathPower()) <= 1e-13;
        return h ? m_h703->fixedLevelCodeAtMinimumPower() : m_h703->fixedLevelCode();
    }
    if (m_h703 && m_h703->levelToggleTest()) {
        const auto s = static_cast<std::uint16_t>(std::max(1, n / 100));
        return (i / s) % 2 == 1 ? 31 : 0;
    }
    if (m_h703 && m_h703->levelRampTest()) {
        const double half = n / 2.0;
        const double w = std::floor(31.0 / half * std::fmod(n / 4.0 + i, half));
        return static_cast<std::uint8_t>(std::clamp(w, 0.0, 63.0));
    }
    return static_cast<std::uint8_t>(std::min<int>(31, p.codes.dac & 0xFF));
}

RequestSpan H703RequestBuilder::pointRequest(const PointDescriptor& point)
{
    const ReflectPlanPoint p = planPoint(point);
    const H703NativeDivider d = h703DividerOf(point);
    const std::array<std::uint32_t, 15> e = h703UnitFields(d.source);
    RecordBytes& r = beginPointRecord(point);
    const bool shortForm = m_h703 && m_h703->calibrationMode();
    if (shortForm) {
        r[2] = static_cast<std::uint8_t>(e[14]);
    } else {
        const std::int64_t level = std::int64_t(e[14]) + (m_h703 ? m_h703->capCodeOffset() : 0);
        r[2] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, 191));
    }
    r[3] = static_cast<std::uint8_t>((e[11] & 7) | 0x08 | (e[3] << 4));
    r[4] = static_cast<std::uint8_t>(e[12]);
    r[5] = static_cast<std::uint8_t>((e[13] & 1) | (e[4] << 1));
    putLe(r, 6, e[0], 2);
    putLe(r, 8, 0xFFFFFFFFu, 4);
    putLe(r, 12, e[2], 2);
    putLe(r, 14, e[1], 2);
    r[16] = static_cast<std::uint8_t>((e[7] & 7) | (e[8] << 3));
    if (!shortForm) {
        const bool h = std::abs(p.power - secondPathPower()) <= 1e-13;
        const bool inverted = pathsInverted();
        const bool bit7 = inverted ? h : !h;
        const bool bit6 = inverted ? !h : h;
        r[17] = static_cast<std::uint8_t>((e[5] & 0x1F) | (e[6] & 1) << 5 | bit7 << 7 | bit6 << 6);
        // (P, Q): (3, e10) on the second path, (e9, 3) on the first; exchanged where the paths are inverted.
        const bool second = inverted ? !h : h;
        const std::uint8_t sp = second ? 3 : static_cast<std::uint8_t>(e[9] & 3);
        const std::uint8_t sq = second ? static_cast<std::uint8_t>(e[10] & 3) : 3;
        const std::uint8_t w = static_cast<std::uint8_t>(levelBits(point, p) & 0x3F);
        r[18] = static_cast<std::uint8_t>(sp << 6 | w);
        r[19] = static_cast<std::uint8_t>(sq << 6 | w);
        writeH703UnitBlock(r, 20, static_cast<std::uint16_t>(SynthesizerH703::kRegisterWords[0]),
                           static_cast<std::uint16_t>(SynthesizerH703::kRegisterWords[6]), d.lo);
    }
    rememberPoint(point);
    return r;
}

RequestSpan H703RequestBuilder::calibrationModeRequest(std::uint8_t enable, std::uint8_t)
{
    m_selector = controlRecord(reflect::kSelector);
    m_selector[2] = enable;
    return m_selector;
}

} // namespace sdk
