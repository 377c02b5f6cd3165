#include <sdk/fy/olpsynthesizer.h>

#include <cmath>
#include <limits>

namespace sdk {

namespace {

constexpr double kOlpLowPathTop = 12.5e6;
constexpr double kOlpDividerTop = 3.2e9;

struct OlpLowRow
{
    double from;
    double to;
    bool toIncluded;
    std::uint16_t b;
};

constexpr OlpLowRow kOlpLowRows[] = {
    {100e3, 187.5e3, true, 4000}, {200e3, 375e3, false, 2000}, {400e3, 750e3, false, 1000},
    {800e3, 1.5e6, false, 500},   {1.6e6, 3e6, false, 250},    {4e6, 7.5e6, false, 100},
    {8e6, 15e6, false, 50},
};

struct OlpDividerRow
{
    double above;
    double divider;
    std::uint8_t code;
};

constexpr OlpDividerRow kOlpDividerRows[] = {
    {1.6e9, 2, 0}, {800e6, 4, 1}, {400e6, 8, 2}, {200e6, 16, 3}, {100e6, 32, 4}, {50e6, 64, 5}, {25e6, 128, 6},
    {12.5e6, 256, 7},
};

} // namespace

void OlpSynthesisSettings::reset()
{
    m_loLeakage = false;
    m_filter = kDefaultFilterFrequency;
    m_ifSelection.reset();
    m_ifSelection.clearChanged();
    m_manualReference = false;
    m_selectedReference = 1;
    m_settleOffset = 2;
    m_changed = true;
}

void OlpSynthesisSettings::setLoLeakageMode(bool on)
{
    if (on != m_loLeakage) {
        m_loLeakage = on;
        m_changed = true;
    }
}

void OlpSynthesisSettings::setFilterFrequency(double hz)
{
    if (std::abs(hz - m_filter) >= 1e-13) {
        m_filter = hz;
        m_changed = true;
    }
}

void OlpSynthesisSettings::setManualReference(bool on)
{
    if (on != m_manualReference) {
        m_manualReference = on;
        m_changed = true;
    }
}

void OlpSynthesisSettings::setSelectedReference(std::int32_t index)
{
    if (index < 0 || index > 3 || index == m_selectedReference)
        return;
    m_selectedReference = index;
    m_changed = true;
}

void OlpSynthesisSettings::setSettleOffsetMicroseconds(std::int64_t value)
{
    if (value < 0 || value == m_settleOffset)
        return;
    m_settleOffset = value;
    m_changed = true;
}

double OlpSynthesizer::referenceFrequency(int index)
{
    return kReferences[index >= 0 && index <= 3 ? static_cast<std::size_t>(index) : 0];
}

OlpSynthesizer::OlpSynthesizer(double settleTick)
    : m_tables(defaultVcoTables(olpDefaultBandTable())), m_settleTick(settleTick)
{}

void OlpSynthesizer::setVcoCalibrationState(bool on)
{
    m_calibrating = on;
    if (!on)
        m_calibrationBand = 0;
}

OlpPllSetting OlpSynthesizer::olpPllSetting(double x, VcoSide side) const
{
    const std::uint8_t v = m_calibrationBand;
    OlpPllSetting s;
    double c = 0;
    if (x <= kOlpLowPathTop) {
        std::uint8_t a = 0;
        std::uint16_t b = 0;
        for (const OlpLowRow& row : kOlpLowRows) {
            if (x >= row.from && (x < row.to || (row.toIncluded && x == row.to))) {
                a = 2;
                b = row.b;
                break;
            }
        }
        if (a == 0) {
            for (std::uint8_t tryA : {2, 4}) {
                for (int tryB = 4; tryB <= 4098 && a == 0; tryB += 2) {
                    const double vco = 4.0 * tryA * tryB * x;
                    const double half = vco / (2.0 * tryA);
                    if (vco >= 3.2e9 && vco <= 6.4e9 && half >= 800e6 && half <= 1.5e9) {
                        a = tryA;
                        b = static_cast<std::uint16_t>(tryB);
                    }
                }
                if (a != 0)
                    break;
            }
            if (a == 0) {
                a = 4;
                b = 4100;
            }
        }
        s.prescalerA = a;
        s.dividerB = b;
        c = 4.0 * a * b * x;
    } else {
        double divider = 1;
        if (x < kOlpDividerTop && v == 0) {
            for (const OlpDividerRow& row : kOlpDividerRows) {
                if (x > row.above) {
                    divider = row.divider;
                    s.dividerCode = row.code;
                    break;
                }
            }
        }
        c = divider * x;
    }
    s.dividerInUse = x < kOlpDividerTop && v == 0;
    s.band = v != 0 ? v : vcoBandFor(m_tables, side, c);
    s.capCode = capCodeAt(m_tables, side, c, v);
    s.referenceIndex = static_cast<std::uint8_t>(m_settings.referenceIndex());
    const double ratio = c / referenceFrequency(m_settings.referenceIndex());
    const double n = std::floor(ratio);
    s.n = static_cast<std::uint8_t>(static_cast<std::int64_t>(n) & 0xFF);
    s.fraction = static_cast<std::uint32_t>(std::llround((ratio - n) * 4294967295.0));
    if (x <= kOlpLowPathTop)
        s.frequencyRange = 0;
    else if (x <= m_settings.filterFrequency())
        s.frequencyRange = 1;
    else if (x <= kOlpDividerTop)
        s.frequencyRange = 2;
    else
        s.frequencyRange = 3;
    return s;
}

double OlpSynthesizer::olpOutputFrequency(const OlpPllSetting& s)
{
    const double f = referenceFrequency(s.referenceIndex) * (s.n + s.fraction / 4294967295.0);
    if (s.prescalerA != 0)
        return s.dividerB != 0 ? f / (4.0 * s.prescalerA * s.dividerB) : 0.0;
    if (!s.dividerInUse)
        return f;
    return f / std::ldexp(1.0, s.dividerCode + 1);
}

SynthesizableRange OlpSynthesizer::synthesizableRange() const
{
    // A calibration sweeps the bands of the model's band table, whatever tables the synthesizer holds.
    return {kLowest, m_calibrating ? std::numeric_limits<double>::max() : vcoTop(m_tables, VcoSide::Rf)};
}

std::unique_ptr<IDividers> OlpSynthesizer::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, synthesizableRange());
    using Record = FixedDividers<OlpDivider::kSize>::Record;
    std::vector<Record> records;
    records.reserve(frequencies.size());
    for (double requested : frequencies) {
        const double x = m_settings.loLeakageMode() ? 0.0 : requested;
        const OlpIfSelection::Choice choice = m_settings.ifSelection().selectIf(x, m_calibrating);
        const OlpPllSetting rf = olpPllSetting(x, VcoSide::Rf);
        const OlpPllSetting lo = olpPllSetting(olpOutputFrequency(rf) + choice.value, VcoSide::Lo);
        Record r{};
        const auto loBytes = lo.toBytes();
        const auto rfBytes = rf.toBytes();
        std::copy(loBytes.begin(), loBytes.end(), r.begin() + OlpDivider::kLoAt);
        std::copy(rfBytes.begin(), rfBytes.end(), r.begin() + OlpDivider::kRfAt);
        r[OlpDivider::kIfIndexAt] = static_cast<std::uint8_t>(choice.index);
        records.push_back(r);
    }
    m_settings.clearChanged();
    m_settings.ifSelection().clearChanged();
    return std::make_unique<FixedDividers<OlpDivider::kSize>>(
        std::move(records), [](std::span<const std::uint8_t> record) { return int(record[OlpDivider::kIfIndexAt]); });
}

} // namespace sdk
