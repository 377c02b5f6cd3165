#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/vcotablesdocument.h>

#include <cmath>
#include <limits>

namespace sdk {

namespace {

struct FyDividerStep
{
    double above;
    std::uint8_t divider;
    std::uint8_t code;
};

constexpr FyDividerStep kFyDividerSteps[] = {
    {1.775e9, 2, 0},  {1183333333.4, 3, 1}, {888e6, 4, 2},  {592e6, 6, 3},   {444e6, 8, 4},
    {296e6, 12, 5},   {222e6, 16, 6},       {148e6, 24, 7}, {111e6, 32, 8},  {99e6, 36, 9},
    {74e6, 48, 10},   {56e6, 64, 11},       {37e6, 96, 12}, {28e6, 128, 13},
    {FySynthesizer::kBelowLowest, 192, 14},
};

constexpr double kFyDividerOfCode[15] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192};
constexpr double kFyReferenceOfIndex[6] = {80e6, 98.461538461538e6, 93.090909090909e6,
                                           94.814814814815e6, 85.333333333333e6, 80e6};

} // namespace

FySynthesizer::FySynthesizer(double settleTick, std::int64_t settleOffset, bool ifSwitch)
    : m_tables(defaultVcoTables(fyDefaultBandTable())), m_ifSelector(ifSwitch), m_settleTick(settleTick),
      m_settleOffset(settleOffset)
{}

void FySynthesizer::setVcoCalibrationState(bool on)
{
    m_calibrating = on;
    if (!on)
        m_calibrationBand = 0;
}

FyPllSetting FySynthesizer::fyPllSetting(double x, VcoSide side) const
{
    const std::uint8_t b = m_calibrationBand;
    FyPllSetting s;
    double e = 1;
    if (x < 3.55e9 && b == 0) {
        s.dividerInUse = true;
        for (const FyDividerStep& step : kFyDividerSteps) {
            if (x > step.above) {
                e = step.divider;
                s.dividerCode = step.code;
                break;
            }
        }
    }
    s.doubler = (x >= 7.1e9 && b == 0) ? 2 : 1;
    const double g = x / s.doubler * e;
    s.band = b != 0 ? b : vcoBandFor(m_tables, side, g);
    s.capCode = capCodeAt(m_tables, side, g, b);
    s.multiplier = s.doubler == 2 ? 4 : 2;
    const double ratio = s.doubler * g / (s.multiplier * kReference);
    const double n = std::floor(ratio);
    s.n = static_cast<std::uint8_t>(static_cast<int>(n) & 0xFF);
    s.fraction = static_cast<std::uint32_t>(std::llround((ratio - n) * 4294967295.0));
    s.referenceIndex = 1;
    s.highFrequencyPath = x >= 2.2e9;
    return s;
}

std::error_code FySynthesizer::writeConfig(std::ostream& out) const
{
    return writeVcoTablesConfig(m_tables, out);
}

std::error_code FySynthesizer::readConfig(std::istream& in)
{
    auto document = readVcoTablesConfig(in);
    if (!document)
        return document.error();
    m_tables = *document;
    return in.bad() ? std::make_error_code(std::errc::io_error) : std::error_code{};
}

double FySynthesizer::fyOutputFrequency(const FyPllSetting& s)
{
    const double reference = s.referenceIndex < 6 ? kFyReferenceOfIndex[s.referenceIndex] : 0.0;
    double f = s.multiplier * reference * (s.n + s.fraction / 4294967295.0);
    if (s.dividerInUse)
        f = s.dividerCode < 15 ? f / kFyDividerOfCode[s.dividerCode] : 0.0;
    return f;
}

SynthesizableRange FySynthesizer::synthesizableRange() const
{
    // A calibration sweeps the bands of the model's band table, whatever tables the synthesizer holds.
    if (m_calibrating)
        return {std::nextafter(kBelowLowest, kBelowLowest + 1), std::numeric_limits<double>::max()};
    const double top = vcoTop(m_tables, VcoSide::Rf);
    return {std::nextafter(kBelowLowest, top), 2 * top};
}

std::unique_ptr<IDividers> FySynthesizer::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, synthesizableRange());
    using Record = FixedDividers<TAV8623Divider::kSize>::Record;
    std::vector<Record> records;
    records.reserve(frequencies.size());
    for (double x : frequencies) {
        const FyIfSelector::Choice choice = m_ifSelector.selectedIf(x, m_calibrating);
        const FyPllSetting rf = fyPllSetting(x, VcoSide::Rf);
        const FyPllSetting lo = fyPllSetting(fyOutputFrequency(rf) + choice.frequency, VcoSide::Lo);
        Record r{};
        const auto rfBytes = rf.toBytes();
        const auto loBytes = lo.toBytes();
        std::copy(rfBytes.begin(), rfBytes.end(), r.begin() + TAV8623Divider::kRfAt);
        std::copy(loBytes.begin(), loBytes.end(), r.begin() + TAV8623Divider::kLoAt);
        r[TAV8623Divider::kIfIndexAt] = static_cast<std::uint8_t>(choice.index);
        records.push_back(r);
    }
    m_ifSelector.clearChanged();
    return std::make_unique<FixedDividers<TAV8623Divider::kSize>>(
        std::move(records), [](std::span<const std::uint8_t> record) { return int(record[TAV8623Divider::kIfIndexAt]); });
}

} // namespace sdk
