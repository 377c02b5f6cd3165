#include <sdk/wd73requestbuilder.h>

#include <cmath>
#include <cstring>

namespace sdk {

namespace {

Wd73NativeDivider wd73DividerOf(const PointDescriptor& point)
{
    Wd73NativeDivider divider;
    if (const std::uint8_t* bytes = ReflectRequestBuilder::dividerRecord(point, sizeof(Wd73NativeDivider)))
        std::memcpy(&divider, bytes, sizeof divider);
    return divider;
}

std::uint16_t wd73Word(const Wd73Synthesizer* synthesizer, int block, std::size_t k)
{
    if (!synthesizer)
        return 0;
    const Wd73Synthesizer::RegisterBlock b = block == 0   ? synthesizer->firstRegisterBlock()
                                             : block == 1 ? synthesizer->secondRegisterBlock()
                                                          : synthesizer->thirdRegisterBlock();
    return Wd73Synthesizer::registerWord(b, k);
}

// Words 1, 2, 3, 4, 5, 7 and 8 of a register image from byte `at` on.
void putImage(RecordBytes& r, std::size_t at, const Wd73Synthesizer* synthesizer, int block)
{
    for (std::size_t k : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) {
        putLe(r, at, wd73Word(synthesizer, block, k), 2);
        at += 2;
    }
}

std::uint64_t roundedCounts(double seconds, double tick)
{
    if (!(tick > 0) || !(seconds > 0))
        return 0;
    const double q = std::round(seconds / tick);
    return std::isfinite(q) && q < 1e18 ? static_cast<std::uint64_t>(q) : 0xFFFFFFFFull;
}

} // namespace

void writeWd73UnitBlock(RecordBytes& r, std::size_t at, std::uint16_t t0, std::uint16_t t6,
                        const Wd73PllSetting& u)
{
    putLe(r, at, t0, 2);
    r[at + 2] = static_cast<std::uint8_t>(t6 & 0xFF);
    r[at + 3] = static_cast<std::uint8_t>(((t6 >> 8) & ~0x70) | ((u.referenceDivider & 7) << 4));
    const std::uint8_t dividerCode = u.multiplier == 2 ? 1 : u.multiplier == 4 ? 2 : 0;
    r[at + 4] = static_cast<std::uint8_t>((u.integer & 1) << 7 | (u.outputDividerLog2 & 7) << 4 | dividerCode << 2);
    r[at + 5] = static_cast<std::uint8_t>((u.integer >> 1) & 0xFF);
    putLe(r, at + 6, static_cast<std::uint32_t>(u.fraction16) & 0xFFFF, 2);
    r[at + 8] = 0;
    r[at + 9] = static_cast<std::uint8_t>(u.fraction8 & 0xFF);
}

Wd73RequestBuilder::Wd73RequestBuilder(const Wd73Synthesizer* synthesizer, const DeviceCapabilities* capabilities)
    : ReflectRequestBuilder(synthesizer, nullptr, capabilities), m_wd73(synthesizer)
{}

RecordBytes Wd73RequestBuilder::registerLoad() const
{
    RecordBytes r = controlRecord(reflect::kRegisterLoad);
    putImage(r, 2, m_wd73, 0);
    putImage(r, 16, m_wd73, 1);
    r[30] = rfOff() ? 0 : 1;
    r[31] = 1;
    return r;
}

RecordBytes Wd73RequestBuilder::unit3Load(const Wd73NativeDivider& d) const
{
    RecordBytes r = controlRecord(reflect::kSelector);
    putImage(r, 2, m_wd73, 2);
    writeWd73UnitBlock(r, 16, wd73Word(m_wd73, 2, 0), wd73Word(m_wd73, 2, 6), d.firstLo);
    return r;
}

RequestSpan Wd73RequestBuilder::configurationRequest(const PointDescriptor& point,
                                                     const std::optional<PointDescriptor>&)
{
    m_setup.clear();
    m_pending.reset();
    const ReflectPlanPoint p = planPoint(point);
    const Wd73NativeDivider d = wd73DividerOf(point);
    const auto append = [this](const RecordBytes& r) { m_setup.insert(m_setup.end(), r.begin(), r.end()); };
    const bool reset = point.pointIndex == 0 || !m_ifCode || !m_settle;
    if (reset)
        append(registerLoad());
    if (!m_unit3Select || *m_unit3Select != d.spurShift || reset) {
        m_unit3Select = d.spurShift;
        append(unit3Load(d));
    }
    const std::uint16_t f = ifBandwidthCode(p.ifBandwidth);
    const double settle = m_wd73 ? m_wd73->pointSettlingTime() : 0.0;
    std::uint64_t counts = reflect::tickCounts(p.delay, tick()) + roundedCounts(settle, tick());
    RecordBytes setup = controlRecord(reflect::kSetup);
    putLe(setup, 4, f, 2);
    if (point.plan && point.pointIndex == point.plan->pointCount() - 1) {
        const double last = m_wd73 ? m_wd73->lastPointSettlingTime() : 0.0;
        counts = std::max(counts, reflect::tickCounts(last, tick()));
        const std::uint16_t c = reflect::saturatedCount(counts);
        if (!m_settle || *m_settle != c) {
            putLe(setup, 2, c, 2);
            m_pending = setup;
            return m_setup;
        }
    }
    const std::uint16_t c = reflect::saturatedCount(counts);
    if (!reset && m_ifCode == f && m_settle == c)
        return m_setup;
    putLe(setup, 2, c, 2);
    append(setup);
    m_ifCode = f;
    m_settle = c;
    return m_setup;
}

RequestSpan Wd73RequestBuilder::pointRequest(const PointDescriptor& point)
{
    const Wd73NativeDivider d = wd73DividerOf(point);
    RecordBytes& r = beginPointRecord(point);
    writeWd73UnitBlock(r, 2, wd73Word(m_wd73, 0, 0), wd73Word(m_wd73, 0, 6), d.source);
    writeWd73UnitBlock(r, 12, wd73Word(m_wd73, 1, 0), wd73Word(m_wd73, 1, 6), d.lo);
    rememberPoint(point);
    m_lastDivider = d;
    return r;
}

RequestSpan Wd73RequestBuilder::stopRequest()
{
    m_stop = controlRecord(reflect::kStop);
    if (m_lastDivider) {
        writeWd73UnitBlock(m_stop, 2, wd73Word(m_wd73, 0, 0), wd73Word(m_wd73, 0, 6), m_lastDivider->source);
        writeWd73UnitBlock(m_stop, 12, wd73Word(m_wd73, 1, 0), wd73Word(m_wd73, 1, 6), m_lastDivider->lo);
    }
    if (!m_pending)
        return m_stop;
    const RecordBytes pending = *m_pending;
    m_pending.reset();
    return joinRequests({pending, m_stop});
}

} // namespace sdk
