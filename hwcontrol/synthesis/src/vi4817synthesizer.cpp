#include <sdk/devicespec.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vi4817functions.h>
#include <sdk/vi4817synthesizer.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>

namespace sdk {

namespace {

constexpr double kVi4817Tolerance = 1e-13;

struct OutputDivider
{
    int divider;
    std::uint8_t code;
};

OutputDivider vi4817OutputDivider(double e, bool calibrating)
{
    static constexpr OutputDivider kRows[] = {{2, 0},  {4, 2},   {6, 3},   {8, 4},   {12, 5},  {16, 6},  {24, 7},
                                              {32, 8}, {36, 9},  {48, 10}, {64, 11}, {96, 12}, {128, 13}, {192, 14}};
    if (calibrating || e >= Vi4817Synthesizer::kVcoMinimum)
        return {1, 15};
    for (const OutputDivider& row : kRows)
        if (e > Vi4817Synthesizer::kVcoMinimum / row.divider)
            return row;
    return {1, 15};
}

} // namespace

Vi4817VcoTableEntry Vi4817VcoTables::lookup(std::uint8_t key, double v) const
{
    const auto found = tables.find(key);
    if (found == tables.end() || found->second.empty())
        return {};
    const auto& list = found->second;
    for (const auto& entry : list)
        if (std::fabs(entry.frequency - v) < 1e-6)
            return entry;
    for (std::uint8_t core = 1; core <= 7; ++core) {
        std::vector<const Vi4817VcoTableEntry*> entries;
        for (const auto& entry : list)
            if (entry.core == core)
                entries.push_back(&entry);
        if (entries.size() < 2 || !(entries.front()->frequency <= v && v <= entries.back()->frequency))
            continue;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const auto& a = *entries[i - 1];
            const auto& b = *entries[i];
            if (a.frequency <= v && v <= b.frequency) {
                const double span = b.frequency - a.frequency;
                const double t = span != 0.0 ? (v - a.frequency) / span : 0.0;
                return {v, core, static_cast<std::uint8_t>(std::trunc(a.tableByte + (b.tableByte - a.tableByte) * t)),
                        static_cast<std::uint16_t>(std::trunc(a.capCode + (b.capCode - a.capCode) * t))};
            }
        }
    }
    const Vi4817VcoTableEntry* nearest = &list.front();
    for (const auto& entry : list)
        if (std::fabs(entry.frequency - v) < std::fabs(nearest->frequency - v))
            nearest = &entry;
    return *nearest;
}

Vi4817Synthesizer::Vi4817Synthesizer(const DeviceSpec* spec, std::unique_ptr<IVi4817SynthesisParameters> parameters)
    : m_spec(spec),
      m_parameters(parameters ? std::move(parameters) : std::make_unique<Vi4817DefaultSynthesisParameters>())
{
    m_detector.setFrequency(m_parameters->ddsSwitchFreq());
    observe(true);
}

Vi4817Synthesizer::~Vi4817Synthesizer()
{
    observe(false);
}

void Vi4817Synthesizer::observe(bool on)
{
    if (const auto watcher = m_parameters->watcher()) {
        if (on)
            watcher->addObserver(this);
        else
            watcher->removeObserver(this);
    }
}

void Vi4817Synthesizer::replaceParameters(std::unique_ptr<IVi4817SynthesisParameters> parameters)
{
    if (!parameters)
        return;
    observe(false);
    m_detector.setFrequency(parameters->ddsSwitchFreq());
    m_parameters = std::move(parameters);
    observe(true);
    m_settingsChanged = true;
}

void Vi4817Synthesizer::applyVcoTables(const Vi4817VcoTables& tables)
{
    if (&tables != &m_tables)
        m_tables = tables;
}

Vi4817SynthSetting Vi4817Synthesizer::synthesizeSetting(int s, double x, std::uint8_t reference) const
{
    Vi4817SynthSetting setting;
    double e = x;
    setting.direct = 1;
    if (s == 0 && m_detector.isBelow(x) && x > 0.0) {
        // A switch frequency above 400 MHz leaves no DDS multiple: the DDS then runs at the frequency.
        const double m = std::max<std::uint32_t>(vi4817::computeDivider(x), 1u);
        e = m * x;
        setting.ddsWord = static_cast<std::uint32_t>(std::min(std::floor(4294967296.0 / m), 4294967295.0));
        setting.direct = 0;
    }
    const OutputDivider divider = vi4817OutputDivider(e, m_calibrationMode);
    std::uint32_t control = 0x14;
    vi4817::setBit8(control, setting.direct != 0);
    const double v = divider.divider * e;
    const double q = v / (2.0 * vi4817::kReferenceFrequencies[reference % vi4817::kReferenceFrequencies.size()]);
    const double n = std::trunc(q);
    setting.n = static_cast<std::uint8_t>(std::clamp(n, 0.0, 255.0));
    setting.fraction = fractionWord(q - n);
    const Vi4817VcoTableEntry entry = m_tables.lookup(static_cast<std::uint8_t>(s + 1), v);
    setting.core = entry.core;
    setting.tableByte = entry.tableByte;
    setting.capCode = entry.capCode;
    if (s == 1) {
        setting.level = m_parameters->loPower();
    } else {
        setting.level = m_parameters->rfPower(x);
        const double maxFrequency = m_spec ? m_spec->maxFrequency : std::numeric_limits<double>::infinity();
        for (int k = 0; k < 2; ++k) {
            bool inBand = false;
            if (const auto range = m_parameters->capacitanceRange(k)) {
                const auto [lo, hi] = *range;
                inBand = x >= lo && (hi >= maxFrequency ? x <= hi : (x < hi && std::fabs(x - hi) >= kVi4817Tolerance));
            }
            vi4817::setCapacitorBit(control, k, inBand);
        }
        int bank = -1;
        double bankFrom = 0.0;
        for (int c = 0; c < 4; ++c) {
            const auto from = m_parameters->rfFilterFrom(c);
            if (!from || *from > x + kVi4817Tolerance)
                continue;
            if (bank < 0 || *from > bankFrom) {
                bank = c;
                bankFrom = *from;
            }
        }
        if (bank >= 0)
            vi4817::setRfFilterBits(control, bank);
    }
    setting.dividerCode = divider.code;
    setting.highVco = v >= 6.5e9 ? 1 : 0;
    setting.control = static_cast<std::uint16_t>(control);
    setting.referenceIndex = reference;
    return setting;
}

Vi4817Div Vi4817Synthesizer::dividerRecord(double f) const
{
    const double rf = m_parameters->sourceFrequency(f);
    const double ifq = m_parameters->ifFrequency(rf);
    const std::uint8_t reference = m_calibrationMode ? 3 : m_parameters->referenceIndexFor(rf, ifq);
    Vi4817Div record;
    record.rf = synthesizeSetting(0, rf, reference);
    record.lo = synthesizeSetting(1, m_calibrationMode ? rf : rf + ifq, reference);
    record.ifCode = vi4817::ifIndexOfFrequency(ifq);
    return record;
}

namespace {

// The band code of a Vi4817 point: the IF index of its IF code as the factory corrections count them
// (12.9 MHz: 1, 13.2 MHz: 0, 18.6 MHz: 2, 18.5 MHz: 3).
int vi4817BandCode(std::span<const std::uint8_t> record)
{
    static constexpr std::array<int, 4> kBandOfIfCode{1, 0, 2, 3};
    return kBandOfIfCode[record[offsetof(Vi4817Div, ifCode)] & 3u];
}

} // namespace

std::unique_ptr<IDividers> Vi4817Synthesizer::synthesize(const std::vector<double>& frequencies, bool) const
{
    using Records = FixedDividers<sizeof(Vi4817Div)>;
    // The output frequency is the VCO's through its output divider (or the DDS multiple below the switch
    // frequency): above the VCO's top no setting makes it.
    requireSynthesizable(frequencies, std::numeric_limits<double>::min(), kVcoMaximum);
    std::vector<Records::Record> records(frequencies.size());
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const Vi4817Div record = dividerRecord(frequencies[i]);
        std::memcpy(records[i].data(), &record, sizeof record);
    }
    m_settingsChanged = false;
    return std::make_unique<Records>(std::move(records), vi4817BandCode);
}

} // namespace sdk
