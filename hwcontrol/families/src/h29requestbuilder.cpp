#include <sdk/h29requestbuilder.h>

#include <array>
#include <cmath>
#include <cstring>

namespace sdk {

namespace {

constexpr std::uint32_t kBit24 = 1u << 24;

// trunc(microseconds / (tick x 1000000)), the settle part of a synthesizer time.
std::uint64_t microsecondCounts(double microseconds, double tick)
{
    const double period = tick * 1000000.0;
    if (!(period > 0) || !(microseconds > 0))
        return 0;
    const double q = std::trunc(microseconds / period);
    return std::isfinite(q) && q < 1e18 ? static_cast<std::uint64_t>(q) : 0xFFFFFFFFull;
}

void appendRecord(std::vector<std::uint8_t>& out, const RecordBytes& record)
{
    out.insert(out.end(), record.begin(), record.end());
}

RecordBytes setupRecord(std::uint16_t settle, std::uint16_t ifCode, std::uint16_t ifSelection)
{
    RecordBytes r{};
    putLe(r, 0, reflect::kSetup, 2);
    putLe(r, 2, settle, 2);
    putLe(r, 4, ifCode, 2);
    putLe(r, 6, ifSelection, 2);
    return r;
}

RecordBytes selectorRecord(std::uint8_t value)
{
    RecordBytes r{};
    putLe(r, 0, reflect::kSelector, 2);
    r[2] = value;
    return r;
}

void putUnit(RecordBytes& record, std::size_t at, const H29UnitRegisters& u)
{
    putLe(record, at, u.r0, 4);
    putLe(record, at + 4, u.r1, 4);
    putLe(record, at + 8, u.r2, 4);
}

} // namespace

H29UnitRegisters packH29Unit(const H29PllSetting& unit, std::uint32_t t0, std::uint32_t t1, std::uint32_t t2,
                             bool secondUnit)
{
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::int32_t>(unit.n())) & 0x1FFFF;
    const std::uint32_t div = (unit.outputDividerLog2 & 7u) << 21;
    const bool flag1 = unit.flags & 2;
    H29UnitRegisters r;
    r.r0 = secondUnit ? (t0 & 0xFFFF0000u) | n : (t0 & ~0x1FFFFu) | n;
    r.r1 = (t1 & 0xFF000000u) | div | (unit.fraction & 0x1FFFFF);
    r.r1 = flag1 ? r.r1 & ~kBit24 : r.r1 | kBit24;
    r.r2 = (t2 & 0xFF000000u) | div | (unit.modulus & 0x1FFFFF);
    r.r2 = flag1 ? r.r2 | kBit24 : r.r2 & ~kBit24;
    return r;
}

H29NativeDivider h29DividerOf(const PointDescriptor& point)
{
    H29NativeDivider divider;
    if (const std::uint8_t* bytes = ReflectRequestBuilder::dividerRecord(point, sizeof(H29NativeDivider)))
        std::memcpy(&divider, bytes, sizeof divider);
    return divider;
}

RecordBytes h29RegisterLoad(int unit, const H29RegisterWords& t, std::uint32_t word4, bool rfOff)
{
    RecordBytes r{};
    putLe(r, 0, reflect::kRegisterLoad, 2);
    putLe(r, 2, static_cast<std::uint32_t>(unit), 2);
    std::uint32_t w3 = t[3] & ~(1u << 25);
    if (unit == 1 && rfOff)
        w3 |= 1u << 25;
    putLe(r, 4, w3, 4);
    putLe(r, 8, word4, 4);
    for (std::size_t k = 5; k <= 8; ++k)
        putLe(r, 12 + 4 * (k - 5), t[k], 4);
    return r;
}

// --- H29 ---

H29RequestBuilder::H29RequestBuilder(const SynthesizerH29* synthesizer, const IPowerModule* powerModule,
                                     const DeviceCapabilities* capabilities)
    : ReflectRequestBuilder(synthesizer, powerModule, capabilities), m_h29(synthesizer)
{}

RequestSpan H29RequestBuilder::configurationRequest(const PointDescriptor& point,
                                                    const std::optional<PointDescriptor>&)
{
    m_setup.clear();
    const ReflectPlanPoint p = planPoint(point);
    const H29NativeDivider d = h29DividerOf(point);
    const bool first = point.pointIndex == 0;
    const int revision = hardwareRevision();
    if (first) {
        const H29RegisterWords& a = m_h29 ? m_h29->sourceRegisterWords() : SynthesizerH29::kSourceRegisters;
        const H29RegisterWords& b = m_h29 ? m_h29->loRegisterWords() : SynthesizerH29::kLoRegisters;
        appendRecord(m_setup, h29RegisterLoad(1, a, a[4], rfOff()));
        appendRecord(m_setup, h29RegisterLoad(2, b, b[4], false));
    }
    if (revision == 3) {
        const auto selector = static_cast<std::uint8_t>(d.referenceIndex);
        if (first || selector != m_selector) {
            m_selector = selector;
            appendRecord(m_setup, selectorRecord(selector));
        }
    }
    const std::uint32_t s = revision == 3 ? d.ifIndex : d.legacyIfIndex;
    const double settle = m_h29 ? static_cast<double>(m_h29->pointSettleTime()) : 0.0;
    const std::uint16_t c =
        reflect::saturatedCount(microsecondCounts(settle, tick()) + reflect::tickCounts(p.delay, tick()));
    const std::uint16_t f = ifBandwidthCode(p.ifBandwidth);
    if (first || f != m_ifCode || c != m_settle || s != m_ifSelection) {
        m_ifCode = f;
        m_settle = c;
        m_ifSelection = static_cast<std::uint8_t>(s);
        appendRecord(m_setup, setupRecord(c, f, static_cast<std::uint16_t>(s)));
    }
    return m_setup;
}

RequestSpan H29RequestBuilder::pointRequest(const PointDescriptor& point)
{
    const ReflectPlanPoint p = planPoint(point);
    const H29NativeDivider d = h29DividerOf(point);
    RecordBytes& r = beginPointRecord(point);
    const H29RegisterWords& a = m_h29 ? m_h29->sourceRegisterWords() : SynthesizerH29::kSourceRegisters;
    const H29RegisterWords& b = m_h29 ? m_h29->loRegisterWords() : SynthesizerH29::kLoRegisters;
    putUnit(r, 2, packH29Unit(d.source, a[0], a[1], a[2], false));
    putUnit(r, 14, packH29Unit(d.lo, b[0], b[1], b[2], true));
    const auto level = static_cast<std::uint8_t>(m_powerModule ? p.codes.level & 0xFF : 0);
    const bool rfOn = !rfOff();
    const std::uint8_t on1 = (d.source.flags & 2) && rfOn ? 0x80 : 0;
    const std::uint8_t flag2 = (d.lo.flags & 2) ? 0x80 : 0;
    switch (hardwareRevision()) {
    case 1:
    case 2:
        r[26] = static_cast<std::uint8_t>(on1 | (level & 0x3F));
        r[27] = flag2;
        break;
    case 3:
        r[26] = static_cast<std::uint8_t>(on1 | ((level >> 7) & 1) << 5);
        r[27] = static_cast<std::uint8_t>(flag2 | (level & 0x7F));
        break;
    default:
        break;
    }
    rememberPoint(point);
    return r;
}

// --- H625 ---

H625BaseRequestBuilder::H625BaseRequestBuilder(const DeviceCapabilities* capabilities,
                                               const SynthesizerH625* synthesizer, const IPowerModule* powerModule)
    : ReflectRequestBuilder(synthesizer, powerModule, capabilities), m_h625(synthesizer)
{}

RequestSpan H625BaseRequestBuilder::pointRequest(const PointDescriptor& point)
{
    const ReflectPlanPoint p = planPoint(point);
    RecordBytes& r = beginPointRecord(point);
    packPointRegisters(r, h29DividerOf(point));
    const std::uint16_t dac = m_powerModule ? static_cast<std::uint16_t>(p.codes.dac) & 0xFFF : 0;
    putLe(r, 26, dac, 2);
    return r;
}

std::uint32_t H625RequestBuilder::frequencyWord(const PointDescriptor& point)
{
    const ReflectPlanPoint p = planPoint(point);
    const std::uint32_t word =
        m_h625 ? m_h625->bandRegisterWord(p.frequency) : SynthesizerH625::kRegisters[4];
    // The load is written anew on a sweep's first point and when the word or the RF state changed; otherwise
    // it holds this word already.
    if (point.pointIndex != 0 && word == m_frequencyWord && rfOff() == m_unit1LoadRfOff)
        return word;
    m_frequencyWord = word;
    m_unit1LoadRfOff = rfOff();
    H29RegisterWords a;
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] = m_h625 ? m_h625->sourceRegisterWord(k) : SynthesizerH625::kRegisters[k];
    m_unit1Load = h29RegisterLoad(1, a, m_frequencyWord, rfOff());
    return m_frequencyWord;
}

void H625RequestBuilder::packPointRegisters(RecordBytes& r, const H29NativeDivider& d)
{
    // R0 to R2 of each unit.
    std::array<std::uint32_t, 3> a;
    std::array<std::uint32_t, 3> b;
    for (std::size_t k = 0; k < a.size(); ++k) {
        a[k] = m_h625 ? m_h625->sourceRegisterWord(k) : SynthesizerH625::kRegisters[k];
        b[k] = m_h625 ? m_h625->loRegisterWord(k) : SynthesizerH625::kRegisters[k];
    }
    putUnit(r, 2, packH29Unit(d.source, a[0], a[1], a[2], false));
    putUnit(r, 14, packH29Unit(d.lo, b[0], b[1], b[2], true));
    r[28] = static_cast<std::uint8_t>(((d.source.flags & 4) ? 4 : 0) | ((d.lo.flags & 2) ? 2 : 0) |
                                      ((d.source.flags & 2) && !rfOff() ? 1 : 0));
}

RequestSpan H625RequestBuilder::configurationRequest(const PointDescriptor& point,
                                                     const std::optional<PointDescriptor>&)
{
    m_setup.clear();
    const ReflectPlanPoint p = planPoint(point);
    const H29NativeDivider d = h29DividerOf(point);
    const bool first = point.pointIndex == 0;
    const std::uint32_t previousWord = m_frequencyWord;
    const std::uint32_t k = frequencyWord(point);
    if (first || k != previousWord) {
        H29RegisterWords b;
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = m_h625 ? m_h625->loRegisterWord(i) : SynthesizerH625::kRegisters[i];
        appendRecord(m_setup, m_unit1Load);
        appendRecord(m_setup, h29RegisterLoad(2, b, b[4], false));
    }
    const std::uint64_t counts = microsecondCounts(80, tick()) + (first ? microsecondCounts(100, tick()) : 0) +
                                 reflect::tickCounts(p.delay, tick());
    const std::uint16_t c = reflect::saturatedCount(counts);
    const auto selector = static_cast<std::uint8_t>(d.referenceIndex);
    if (first || selector != m_selector) {
        m_selector = selector;
        appendRecord(m_setup, selectorRecord(selector));
    }
    const std::uint16_t f = ifBandwidthCode(p.ifBandwidth);
    const std::uint32_t s = d.ifIndex;
    if (first || f != m_ifCode || c != m_settle || s != m_ifSelection) {
        m_ifCode = f;
        m_settle = c;
        m_ifSelection = static_cast<std::uint8_t>(s);
        appendRecord(m_setup, setupRecord(c, f, static_cast<std::uint16_t>(s)));
    }
    return m_setup;
}

} // namespace sdk
