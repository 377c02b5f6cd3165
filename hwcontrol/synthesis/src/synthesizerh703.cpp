#include <sdk/dividers.h>
#include <sdk/synthesizerh703.h>

#include <cmath>
#include <cstring>

namespace sdk {

namespace {

struct H703DividerRow
{
    double above;    // x > above (inclusive for the first row: x >= 7.5 GHz)
    double atMost;   // x <= atMost
    std::uint8_t code;
    int ratio;
};

// The rows below the direct range, tested in order.
constexpr H703DividerRow kH703Rows[] = {
    {3.75e9, 7.5e9, 0, 2},          {1.875e9, 3.75e9, 1, 4},        {1.25e9, 2.5e9, 2, 6},
    {9.375e8, 1.4375e9, 3, 8},      {6.25e8, 9.58333e8, 4, 12},     {4.6875e8, 7.1875e8, 5, 16},
    {3.125e8, 4.79167e8, 6, 24},    {2.34375e8, 3.59375e8, 7, 32},  {1.5625e8, 2.39583e8, 8, 48},
    {1.171875e8, 1.796875e8, 9, 64}, {1.04167e8, 1.59722e8, 10, 72}, {7.8125e7, 1.19792e8, 11, 96},
    {5.8594e7, 8.9844e7, 12, 128},  {3.90625e7, 5.9896e7, 13, 192}, {2.9297e7, 4.4922e7, 14, 256},
    {1.9531e7, 2.9948e7, 15, 384},
};

constexpr int kH703Divisors[16] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 72, 96, 128, 192, 256, 384};

double h703LoOffset(double y)
{
    return y > 4.8e9 ? 22.89 : 7.63;
}

} // namespace

H703NativeDivider SynthesizerH703::defaultRecord()
{
    return H703NativeDivider{};
}

H703OutputDivider SynthesizerH703::outputDividerFor(double x, int forced)
{
    if (x >= 7.5e9 || forced > 0)
        return {0, 1};
    // The first row: 3.75 GHz < x < 7.5 GHz.
    if (x > 3.75e9 && x < 7.5e9)
        return {0, 2};
    for (std::size_t i = 1; i < std::size(kH703Rows); ++i)
        if (x > kH703Rows[i].above && x <= kH703Rows[i].atMost)
            return {kH703Rows[i].code, kH703Rows[i].ratio};
    return {0, 1};
}

double SynthesizerH703::sourceFrequency(const H703SourceSetting& s)
{
    if (s.referenceDivider == 0 || s.postDivider == 0)
        return 0.0;
    const double vco = kReference / s.referenceDivider * s.referenceMultiplier / s.postDivider *
                       (s.integer + s.fraction / 4294967295.0);
    return s.direct ? vco : vco / kH703Divisors[s.outputDividerCode & 15];
}

double SynthesizerH703::loFrequency(const H703LoSetting& s)
{
    if (s.referenceDivider == 0)
        return 0.0;
    const double scale = std::ldexp(1.0, s.outputDividerLog2);
    const double f0 = ((s.fraction16 * 256.0 + s.fraction8) / 16777216.0 + s.integer) * kReference /
                      s.referenceDivider * s.multiplier / scale;
    return f0 + h703LoOffset(f0 - kIntermediate) / (2.0 * scale);
}

std::optional<H703SourceSetting> SynthesizerH703::solveSource(double x, int forced) const
{
    if (!(x > 0) || !std::isfinite(x))
        return std::nullopt;
    const H703OutputDivider divider = outputDividerFor(x, forced);
    const bool direct = x >= 7.5e9 || forced > 0;
    const double c = divider.ratio * x;
    H703SourceSetting s;
    s.referenceMultiplier = kPllConfig[1];
    s.config = kPllConfig[0];
    s.outputDividerCode = divider.code;
    s.outputDividerUsed = divider.code >= 1 ? 1 : 0;
    s.vcoRange = c > 1e10 ? 4 : 3;
    s.direct = s.direct2 = direct ? 1 : 0;
    s.vcoBand = static_cast<std::uint8_t>(m_calibration.bandFor(c, forced));
    s.dacCode = static_cast<std::uint16_t>(m_calibration.dacCodeAt(c, forced));
    s.capCode = m_calibration.capCodeAt(c, forced);
    const double n = c / (kReference * 0.5 * s.referenceMultiplier * 0.5);
    const double whole = std::floor(n);
    s.integer = static_cast<std::uint16_t>(static_cast<std::int64_t>(whole) & 0xFFFF);
    s.fraction = static_cast<std::uint32_t>(std::min(4294967295.0, std::trunc((n - whole) * 4294967295.0 + 0.5)));
    if (!(std::abs(sourceFrequency(s) - x) < kTolerance))
        return std::nullopt;
    return s;
}

std::optional<SynthesizerH703::LoSolution> SynthesizerH703::solveLo(double v)
{
    if (!(v > 0) || !std::isfinite(v))
        return std::nullopt;
    LoSolution out;
    out.tripled = v > kIntermediate + kTripleAbove;
    const double b = out.tripled ? v / 3.0 : v;
    const double ratio = 5.4e9 / b;
    const int p = ratio >= 1.0 ? static_cast<int>(std::trunc(std::log2(ratio))) : 0;
    const double w = std::ldexp(b, p);
    H703LoSetting& s = out.setting;
    s.multiplier = w > 3.2e9 ? 4 : 2;
    const double n = w / s.multiplier / (kReference / 2.0);
    s.integer = static_cast<std::int32_t>(std::trunc(n));
    const double f = (n - s.integer) * 65536.0;
    s.fraction16 = static_cast<std::int32_t>(std::trunc(f));
    s.fraction8 = static_cast<std::int32_t>(std::trunc((f - s.fraction16) * 256.0));
    s.referenceDivider = 2;
    s.outputDividerLog2 = p;
    out.produced = loFrequency(s);
    if (!(std::abs(out.produced - b) < h703LoOffset(v)))
        return std::nullopt;
    return out;
}

std::optional<H703NativeDivider> SynthesizerH703::synthesizePoint(double x) const
{
    bool fixed = false;
    auto lo = solveLo(x + kIntermediate);
    if (!lo) {
        lo = solveLo(kIntermediate + kFixedLo);
        fixed = true;
        if (!lo)
            return std::nullopt;
    }
    std::optional<H703SourceSetting> source;
    if (m_calibrationMode) {
        source = solveSource(x, m_forcedVcoIndex + 1);
    } else {
        const double target = fixed ? x : lo->produced * (x > kTripleAbove ? 3.0 : 1.0) - kIntermediate;
        source = solveSource(target, 0);
    }
    if (!source)
        return std::nullopt;
    H703NativeDivider record;
    record.source = *source;
    record.lo = lo->setting;
    record.loTripled = lo->tripled ? 1 : 0;
    record.ifNumber = m_calibrationMode ? 0 : m_ifNumber;
    return record;
}

std::unique_ptr<IDividers> SynthesizerH703::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    using Record = FixedDividers<sizeof(H703NativeDivider)>::Record;
    std::vector<Record> records;
    records.reserve(frequencies.size());
    for (const double f : frequencies) {
        const H703NativeDivider d = synthesizePoint(f).value_or(defaultRecord());
        std::memcpy(records.emplace_back().data(), &d, sizeof d);
    }
    return std::make_unique<FixedDividers<sizeof(H703NativeDivider)>>(std::move(records));
}

asio::awaitable<std::error_code> SynthesizerH703::readTables(IVnaBinaryMemory* memory)
{
    H703VcoCalibration staged = m_calibration;
    if (const auto error = co_await staged.readFromDevice(memory))
        co_return error;
    m_calibration = staged;
    co_return std::error_code{};
}

std::array<std::uint8_t, 8> SynthesizerH703::pllConfigFor(bool calibrationMode) const
{
    std::array<std::uint8_t, 8> bytes = kPllConfig;
    bytes[4] = bytes[5] = calibrationMode ? 0 : 1;
    return bytes;
}

bool SynthesizerH703::applyVcoTables(const IVcoTables& tables)
{
    const auto* calibration = dynamic_cast<const H703VcoCalibration*>(&tables);
    if (!calibration)
        return false;
    m_calibration = *calibration;
    return true;
}

} // namespace sdk
