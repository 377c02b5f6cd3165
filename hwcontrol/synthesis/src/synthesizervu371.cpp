#include <sdk/devicespec.h>
#include <sdk/dividers.h>
#include <sdk/synthesizervu371.h>

#include <cmath>
#include <cstring>

namespace sdk {

namespace {

struct VcoChoice
{
    double vco = 0;
    std::uint8_t code = 31;
};

// The first divider code with 7.5 GHz <= d x f < 15 GHz (below 11.5 GHz from code 3 on).
std::optional<VcoChoice> searchDivider(double f)
{
    for (std::size_t i = 0; i < SynthesizerVU371::kDividers.size(); ++i) {
        const double v = SynthesizerVU371::kDividers[i] * f;
        if (v >= 7.5e9 && v < 15e9 && (i < 3 || v < 11.5e9))
            return VcoChoice{v, static_cast<std::uint8_t>(i)};
    }
    return std::nullopt;
}

bool inSpurWindow(double h)
{
    return (h >= 7.45e9 && h <= 8.85e9) || (h >= 14.6e9 && h <= 15.05e9);
}

// INT (byte 0) and FRAC (bytes 1-4, low half first) of v over r.
void putIntFrac(std::uint8_t* at, double v, double r)
{
    const double ratio = v / r;
    const double whole = std::floor(ratio);
    const auto frac = static_cast<std::uint32_t>(std::trunc((ratio - whole) * 4294967295.0));
    at[0] = static_cast<std::uint8_t>(static_cast<std::int64_t>(whole) & 0xFF);
    std::memcpy(at + 1, &frac, 4);
}

void putUnit(std::uint8_t* at, std::uint8_t control, const VU371VcoTableEntry& entry, std::uint8_t dividerCode,
             double vco, double reference)
{
    at[0] = control;
    at[1] = entry.capIndex;
    const auto code = static_cast<std::uint16_t>(0xFC00 | (entry.vcoCode & 0x1FF));
    std::memcpy(at + 2, &code, 2);
    at[4] = static_cast<std::uint8_t>(0x60 | dividerCode);
    at[5] = vco > 10e9 ? 4 : 3;
    putIntFrac(at + 6, vco, reference);
}

} // namespace

bool VU371VcoTables::set(std::size_t index, int selector, const VU371VcoTableEntry& entry)
{
    std::vector<VU371VcoTableEntry>* table = selector == 0 ? &first : selector == 1 ? &second : nullptr;
    if (!table || index >= table->size())
        return false;
    (*table)[index] = entry;
    return true;
}

VU371VcoTableEntry VU371VcoTables::find(bool secondTable, double x) const
{
    const std::vector<VU371VcoTableEntry>& t = secondTable ? second : first;
    if (t.empty())
        return {x, 7, 183, 300};
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].frequency <= x && x < t[i + 1].frequency)
            return t[i];
    return t[0];
}

bool SynthesizerVU371::setReferenceIndex(std::uint8_t index)
{
    if (index >= kReferences.size())
        return false;
    m_settings.referenceIndex = index;
    m_settings.changed = true;
    return true;
}

bool SynthesizerVU371::setIfIndex(std::uint8_t index)
{
    if (index >= kIntermediates.size())
        return false;
    if (index != m_settings.ifIndex) {
        m_settings.ifIndex = index;
        m_settings.changed = true;
    }
    return true;
}

void SynthesizerVU371::setIfMode(std::int32_t mode)
{
    if (mode != m_settings.ifMode) {
        m_settings.ifMode = mode;
        m_settings.changed = true;
    }
}

void SynthesizerVU371::setReferenceMode(std::int32_t mode)
{
    if (mode != m_settings.referenceMode) {
        m_settings.referenceMode = mode;
        m_settings.changed = true;
    }
}

double SynthesizerVU371::setExtraDelay(double seconds)
{
    if (!std::isfinite(seconds))
        return 0.0;
    const double v = seconds < 0 ? 0.0 : seconds;
    if (v != m_settings.extraDelay) {
        m_settings.extraDelay = v;
        m_settings.changed = true;
    }
    return v;
}

VU371PointParameters SynthesizerVU371::calibrationPoint(double x) const
{
    VU371PointParameters p;
    std::uint8_t unit[11] = {};
    const std::uint8_t control = x > 11.9e9 && x < 12.1e9 ? 4 : 7;
    putUnit(unit, control, {x, 0, 183, 300}, 0, x, kReferences[0]);
    std::memcpy(p.blockA.data(), unit, 11);
    std::memcpy(p.blockB.data(), unit, 11);
    p.extra = 0;
    p.ifIndex = 0;
    p.spurDistance = harmonicDistance(x, kIntermediates[0]);
    return p;
}

std::optional<VU371PointParameters> SynthesizerVU371::synthesizePoint(double x) const
{
    if (m_calibrationMode)
        return calibrationPoint(x);
    double b = x;
    if (m_spec)
        b = std::clamp(b, m_spec->minFrequency, std::max(m_spec->minFrequency, m_spec->maxFrequency));
    // IF choice.
    std::size_t ifIndex = 0;
    if (m_settings.ifMode == 1) {
        ifIndex = m_settings.ifIndex % kIntermediates.size();
    } else if (b >= 10e6 && b <= 200e6) {
        double best = -1;
        for (std::size_t i = 0; i < kIntermediates.size(); ++i) {
            const double d = harmonicDistance(b, kIntermediates[i]);
            if (d > best) {
                best = d;
                ifIndex = i;
            }
        }
    }
    const double intermediate = kIntermediates[ifIndex];
    // Source.
    VcoChoice source;
    if (b < 7.5e9) {
        const auto found = searchDivider(b);
        if (!found)
            return std::nullopt;
        source = *found;
    } else if (b < 15e9) {
        source = {b, 31};
    } else {
        source = {b / 2, 31};
    }
    std::uint8_t bands = 0;
    bands |= b < 15e9 ? 8 : 0;
    bands |= b >= 2.5e9 ? 1 : 0;
    bands |= b >= 5e9 ? 4 : 0;
    bands |= b >= 7.5e9 ? 2 : 0;
    // LO.
    const double l = b + intermediate;
    VcoChoice lo;
    if (l < 7.5e9) {
        const auto found = searchDivider(l);
        if (!found)
            return std::nullopt;
        lo = *found;
    } else if (l < 15e9) {
        lo = {l, 31};
    } else if (l / 3 < 7.5e9) {
        const auto found = searchDivider(l / 3);
        if (!found)
            return std::nullopt;
        lo = *found;
    } else {
        lo = {l / 3, 31};
    }
    // Reference.
    std::size_t referenceIndex = 0;
    if (m_settings.referenceMode == 1) {
        referenceIndex = m_settings.referenceIndex % kReferences.size();
    } else {
        const double w = l >= 15e9 && l / 3 >= 7.5e9 ? 1666666.6666666667 : l < 15e9 && l >= 7.5e9 ? 1500000.0 : 0.0;
        const auto near = [&](double r) {
            return inSpurWindow(lo.vco) && std::fabs(lo.vco - std::round(lo.vco / r) * r) < w;
        };
        referenceIndex = 0;
        for (std::size_t i = 0; i < kReferences.size(); ++i)
            if (!near(kReferences[i])) {
                referenceIndex = i;
                break;
            }
    }
    const double reference = kReferences[referenceIndex];
    const std::uint8_t referenceBit = referenceIndex == 0 ? 0 : 0x20;
    const VU371VcoTableEntry sourceEntry = m_tables.find(false, source.vco);
    const VU371VcoTableEntry loEntry = m_tables.find(true, lo.vco);
    VU371PointParameters p;
    std::uint8_t unit[11];
    putUnit(unit, static_cast<std::uint8_t>((sourceEntry.vcoIndex & 7) | 8 | (b < 15e9 ? 0x10 : 0) | referenceBit),
            sourceEntry, source.code, source.vco, reference);
    std::memcpy(p.blockA.data(), unit, 11);
    putUnit(unit, static_cast<std::uint8_t>((loEntry.vcoIndex & 7) | 8 | (l < 5e9 ? 0x10 : 0) | referenceBit),
            loEntry, lo.code, lo.vco, reference);
    std::memcpy(p.blockB.data(), unit, 11);
    p.extra = bands;
    p.ifIndex = static_cast<std::uint8_t>(ifIndex);
    p.spurDistance = harmonicDistance(b, intermediate);
    return p;
}

std::unique_ptr<IDividers> SynthesizerVU371::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    m_settings.changed = false;
    std::vector<std::array<std::uint8_t, 32>> records(frequencies.size());
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        if (const auto p = synthesizePoint(frequencies[i]))
            std::memcpy(records[i].data(), &*p, 32);
    return std::make_unique<FixedDividers<32>>(std::move(records));
}

} // namespace sdk
