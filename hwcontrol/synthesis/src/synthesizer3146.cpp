/*
 * Turns a requested frequency into the pair of words that set the source and the LO of a ZE3146.
 * synthesizeSource lifts the frequency to the VCO floor with a divider, packs its ratio to the
 * reference and looks up the VCO code, then does the same for the LO, which lies higher by the IF.
 * It returns the source word but keeps both, and the next call reads them, so results depend on
 * the order of calls. The codes behind lookup are derived from the stored VCO tables and have to
 * be rebuilt after each change to them.
 */
#include <sdk/devicespec.h>
#include <sdk/legacysynthesizer.h>
#include <sdk/synthesizer3146.h>
#include <sdk/ze3146codes.h>

#include <cmath>

namespace sdk {

namespace {

// The first limit that f does not exceed decides, and a frequency equal to a limit still belongs
// to it: limit 0 gives 5, limit 1 gives 4. A frequency above every limit gives 0.
std::uint8_t rangeIndexOf3146(double f)
{
    for (std::size_t k = 0; k < Synthesizer3146::kRangeLimits.size(); ++k)
        if (f <= Synthesizer3146::kRangeLimits[k])
            return static_cast<std::uint8_t>(5 - k);
    return 0;
}

std::uint8_t sourcePowerCode3146(double f)
{
    if (f <= 85000000.0)
        return 12;
    if (f <= 6500000000.0)
        return 34;
    if (f <= 8800000000.0)
        return 40;
    if (f <= 9000000000.0)
        return 50;
    return 0;
}

// The range index comes from the source frequency for the LO too, so both words scale by the same
// factor even when the LO lies across a range limit. In range 5 a 1 MHz request gives a base of 64
// MHz.
double baseFrequency3146(double f, std::uint8_t rangeIndex, bool calibration)
{
    if (calibration)
        return f;
    if (rangeIndex == 5)
        return f * 64;
    if (rangeIndex == 0)
        return f * 0.5;
    return f;
}

// The first divider that brings the base frequency to the VCO floor; none when even the last does not.
std::optional<std::uint8_t> dividerCode3146(double base)
{
    for (std::size_t d = 0; d < Synthesizer3146::kDividers.size(); ++d)
        if (Synthesizer3146::kDividers[d] * base >= Synthesizer3146::kVcoFloor)
            return static_cast<std::uint8_t>(d);
    return std::nullopt;
}

} // namespace

Synthesizer3146::Synthesizer3146(const DeviceCapabilities* capabilities)
    : VcoSynthesizerBase<LegacyDivider>(capabilities ? capabilities->spec : nullptr), m_capabilities(capabilities)
{
    m_tables.max_load_factor(1.0f);
    m_tables.rehash(8);
}

double Synthesizer3146::calibrationIfBandwidth() const
{
    return m_spec ? m_spec->defaultIfbw : 10000.0;
}

void Synthesizer3146::setCalibrationMode(bool on)
{
    m_calibrationMode = on;
    if (on) {
        // The emptied tables must go through rebuildCodeTables, or lookup would still use the old
        // codes. Switching the mode off does not bring the tables back.
        m_tables.clear();
        rebuildCodeTables();
        m_forcedVcoIndex = 0;
    }
}

bool Synthesizer3146::applyVcoTables(const IVcoTables& tables)
{
    // The type check comes before the clear, so refused tables leave the current ones in place.
    const auto* generic = dynamic_cast<const VcoTablesGeneric*>(&tables);
    if (!generic)
        return false;
    m_tables.clear();
    for (const auto& [id, entries] : generic->tables)
        m_tables[id] = entries;
    rebuildCodeTables();
    return true;
}

void Synthesizer3146::rebuildCodeTables()
{
    for (std::uint8_t id = 0; id < m_codeTables.size(); ++id) {
        const auto found = m_tables.find(id);
        if (found == m_tables.end())
            m_codeTables[id].reset();
        else
            m_codeTables[id] = vcoCodeTable(found->second);
    }
}

std::uint16_t Synthesizer3146::lookup(std::uint8_t table, double vcoFrequency) const
{
    const std::optional<CodeTable>& codes = m_codeTables[table & 1];
    if (m_calibrationMode) {
        // The result keeps just the low byte, so in calibration the cap index in the high byte is
        // 0.
        const std::uint8_t vco = m_forcedVcoIndex != 0
                                     ? m_forcedVcoIndex
                                     : static_cast<std::uint8_t>(codes ? codes->interpolateCode(vcoFrequency) : 1);
        return vco;
    }
    return codes ? codes->interpolateCode(vcoFrequency) : std::uint16_t{0x0001};
}

std::optional<LegacyDivider> Synthesizer3146::synthesizeSource(double f) const
{
    const bool calibration = m_calibrationMode;
    // NaN would pass the comparison with the floor, hence the separate finiteness test.
    if (!std::isfinite(f) || f < (calibration ? kLowestCalibrationFrequency : kLowestFrequency))
        return std::nullopt;

    // 1. Reference, IF and sample rate.
    int reference = 2;
    std::uint8_t ifIndex = 0;
    std::uint8_t sampleRate = 0;
    if (!calibration) {
        int autoReference = 0;
        std::uint8_t autoIf = 0;
        ze3146::lookupFrequencyCodes(f, autoReference, autoIf);
        std::uint8_t autoSampleRate = 0;
        ze3146::lookupBandCodes(f, autoSampleRate, autoIf);
        // A setting of 0 means automatic and n picks entry n - 1: refIndex 3 selects reference 2.
        reference = m_settings.refIndex != 0 ? m_settings.refIndex - 1 : autoReference;
        ifIndex = m_settings.ifIndex != 0 ? static_cast<std::uint8_t>(m_settings.ifIndex - 1) : autoIf;
        if (m_settings.sampleRateIndex != 0)
            sampleRate = static_cast<std::uint8_t>(m_settings.sampleRateIndex - 1);
        else if (f > 1240000.0 && f < 1260000.0)
            sampleRate = 1;
        else
            sampleRate = autoSampleRate;
    }
    // A fixed setting beyond the tables counts as their last entry.
    const auto referenceIndex = static_cast<std::size_t>(std::clamp(reference, 0, int(kReferences.size()) - 1));
    const double referenceFrequency = kReferences[referenceIndex];
    // Bit 0 takes the IF index and the sample rate starts at bit 1: sample rate 1 with IF 1 gives
    // 3.
    const auto c = static_cast<std::uint8_t>((sampleRate << 1) | ifIndex);
    const double fL = f + kIntermediateFrequencies[c & 3];

    // 2.-4. Range and arming flag of both words.
    const std::uint8_t range = rangeIndexOf3146(f);
    const std::uint8_t arm = f <= 10000000.0 ? 1 : 0;

    // 5.-8. The source word.
    const double base = baseFrequency3146(f, range, calibration);
    const std::optional<std::uint8_t> sourceDivider = dividerCode3146(base);
    if (!sourceDivider)
        return std::nullopt;
    const double v = kDividers[*sourceDivider] * base;
    LegacyDivider rf;
    packRatio(rf, v / referenceFrequency * 0.5);
    rf.bytes[kRangeIndex] = range;
    rf.bytes[kDividerCode] = *sourceDivider;
    const std::uint16_t sourceCode = lookup(0, v);
    rf.bytes[kVcoIndex] = static_cast<std::uint8_t>(sourceCode & 0xFF);
    rf.bytes[kCapIndex] = static_cast<std::uint8_t>(sourceCode >> 8);
    rf.bytes[kPowerCode] = sourcePowerCode3146(f);
    rf.bytes[kTArm] = arm;
    // This byte holds the reference in the source word but the IF and sample rate code in the LO
    // word; the comparison below relies on finding the last reference here.
    rf.bytes[kRefOrIfIndex] = static_cast<std::uint8_t>(referenceIndex);

    // 9.-10. The LO word: its divider stays while the source divider and the reference stay.
    const double baseLo = baseFrequency3146(fL, range, calibration);
    std::uint8_t loDivider = m_lo.bytes[kDividerCode] & 0x0F;
    // In range 5 the LO divider is chosen afresh on each call. Elsewhere it is carried over from
    // the last LO word, so the same frequency can give another LO word after a different history.
    if (range == 5 || *sourceDivider != m_rf.bytes[kDividerCode] || referenceIndex != m_rf.bytes[kRefOrIfIndex]) {
        const std::optional<std::uint8_t> chosen = dividerCode3146(baseLo);
        if (!chosen)
            return std::nullopt;
        loDivider = *chosen;
    }
    const double vL = kDividers[loDivider] * baseLo;
    LegacyDivider lo;
    packRatio(lo, vL / referenceFrequency * 0.5);
    lo.bytes[kRangeIndex] = range;
    lo.bytes[kDividerCode] = loDivider;
    const std::uint16_t loCode = lookup(1, vL);
    lo.bytes[kVcoIndex] = static_cast<std::uint8_t>(loCode & 0xFF);
    lo.bytes[kCapIndex] = static_cast<std::uint8_t>(loCode >> 8);
    lo.bytes[kPowerCode] = kLoPowerCode;
    lo.bytes[kTArm] = arm;
    lo.bytes[kRefOrIfIndex] = c;

    // 13.
    m_lastFrequency = f;
    m_rf = rf;
    m_lo = lo;
    return rf;
}

} // namespace sdk
