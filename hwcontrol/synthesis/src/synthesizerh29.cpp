#include <sdk/devicespec.h>
#include <sdk/dividers.h>
#include <sdk/periodremainder.h>
#include <sdk/synthesizerh29.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace sdk {

namespace {

constexpr std::uint32_t kModulus = 2097151;

// The setting of a VCO frequency v divided by 2^p: N, F and M of v / ref.
H29PllSetting h29Setting(double v, double reference, int p, std::uint8_t flags)
{
    H29PllSetting s;
    const double ratio = v / reference;
    const double n = std::floor(ratio);
    const double f = std::floor((ratio - n) * kModulus);
    s.integerWord = static_cast<std::uint32_t>(static_cast<std::int64_t>(n) * 65536 + 1);
    s.fraction = static_cast<std::uint32_t>(f);
    s.modulus = kModulus;
    s.outputDividerLog2 = static_cast<std::uint8_t>(p);
    s.flags = flags;
    return s;
}

int dividerExponent(double ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        return 0;
    return static_cast<int>(std::clamp(std::floor(std::log2(ratio)), 0.0, 6.0));
}

// A VCO frequency that is an exact multiple of the reference is lowered by 19.07 Hz.
double offExactMultiple(double v, double reference, double step)
{
    return std::fabs(periodRemainder(v, reference)) <= 1e-13 ? v - step : v;
}

// Whether x lies within the window of a harmonic of the IF (low band IF choice), with the exclusions.
bool nearLowBandHarmonic(double x, double intermediate, double window, double scale)
{
    bool near = false;
    for (int i = 2; i <= 70 && !near; ++i)
        near = std::fabs(x - i * intermediate) < window;
    for (int i : {2, 3, 4, 5, 6, 12, 28, 36}) {
        if (near)
            break;
        near = std::fabs(x - (i + 0.5) * intermediate) < window;
    }
    if ((1.083111 * scale < x && x < 1.139111 * scale) || (2.138222 * scale < x && x < 2.306222 * scale) ||
        std::fabs(x - (2.222222 * scale - 2 * intermediate)) < 0.084 * scale)
        near = false;
    return near;
}

bool nearModulo(double x, double period, double window)
{
    const double m = periodRemainder(x, period);
    return m < window || m > period - window;
}

using H29Records = std::vector<std::array<std::uint8_t, sizeof(H29NativeDivider)>>;

} // namespace

double h29SettingFrequency(const H29PllSetting& s, double reference, bool tripler)
{
    const auto r = static_cast<std::int16_t>(s.integerWord & 0xFFFF);
    const double n = static_cast<std::int16_t>(s.integerWord >> 16);
    const double m = s.modulus;
    if (r == 0 || m == 0)
        return 0.0;
    double f = reference / r * (n + s.fraction / m + (s.flags & 1) / (2 * m)) / std::ldexp(1.0, s.outputDividerLog2);
    if (s.flags & 2)
        f /= 64;
    else if (tripler && (s.flags & 4))
        f *= 3;
    return f;
}

double SynthesizerH29::ifFrequency(std::size_t index) const
{
    return revision() == 3 ? kIntermediates[index % 3] : kIntermediates[3];
}

bool SynthesizerH29::synthesizePoint(double x, H29NativeDivider& record) const
{
    record = H29NativeDivider{};
    const int rev = revision();
    std::uint32_t r = 0;
    std::uint32_t k = 0;
    if (rev == 3) {
        if (x < kLowBandLimit) {
            k = nearLowBandHarmonic(x, kIntermediates[0], 0.028, 1.0) ? 1 : 0;
        } else {
            for (int i = -2; i <= 2 && r == 0; ++i)
                if (nearModulo(x + i * kIntermediates[0], 20.0, 0.028))
                    r = k = 2;
        }
    } else if (rev != 1 && rev != 2) {
        return false;
    }
    const double ref = referenceFrequency(r);
    const double intermediate = ifFrequency(k);
    // Source PLL.
    const bool x64 = x < kLowBandLimit;
    const double c = x64 ? 64 * x : x;
    const int p = dividerExponent(kVcoMaximum / c);
    const double v = offExactMultiple(std::ldexp(c, p), ref, 1.907e-5);
    const H29PllSetting source = h29Setting(v, ref, p, x64 ? 6 : 0);
    const double produced = h29SettingFrequency(source, ref, false);
    if (!(std::fabs(produced - x) < (x > kLowBandLimit ? 1.9088e-5 : 2.99e-7)))
        return false;
    // LO PLL, one IF above the source.
    const double y = produced + intermediate;
    const bool y64 = source.flags & 2;
    const double cy = y64 ? 64 * y : y;
    const int py = y64 ? dividerExponent((intermediate + kVcoMaximum) / cy) : source.outputDividerLog2;
    const H29PllSetting lo = h29Setting(std::ldexp(cy, py), ref, py, y64 ? 6 : 0);
    if (!(std::fabs(h29SettingFrequency(lo, ref, false) - y) < kTolerance))
        return false;
    record.source = source;
    record.lo = lo;
    record.ifIndex = k;
    record.referenceIndex = r;
    return true;
}

namespace {

// The band code of an H29 or H625 point: its IF index.
int h29BandCode(std::span<const std::uint8_t> record)
{
    std::uint32_t index = 0;
    std::memcpy(&index, record.data() + offsetof(H29NativeDivider, ifIndex), sizeof index);
    return static_cast<int>(std::min<std::uint32_t>(index, 255));
}

} // namespace

std::unique_ptr<IDividers> SynthesizerH29::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    H29Records records;
    records.reserve(frequencies.size());
    H29NativeDivider record;
    for (const double f : frequencies) {
        synthesizePoint(f / 1e6, record);
        std::memcpy(records.emplace_back().data(), &record, sizeof record);
    }
    return std::make_unique<FixedDividers<sizeof(H29NativeDivider)>>(std::move(records), h29BandCode);
}

SynthesizerH625Base::SynthesizerH625Base(const DeviceSpec* spec)
{
    if (spec) {
        m_minimumFrequency = spec->minFrequency;
        m_maximumFrequency = spec->maxFrequency;
    }
}

double SynthesizerH625::nudgeHighFrequency(double x, std::uint32_t& index)
{
    const double if0 = kIntermediates[0];
    std::uint32_t c = 0;
    if (x >= 9e9)
        for (int i = -7; i <= 6 && c == 0; ++i)
            if (nearModulo(x + i * if0, 1.2e8, 42000))
                c = 2;
    for (int j = -4; j <= 3; ++j)
        if (nearModulo(x + j * if0, 6e7, 42000))
            c = 2;
    const double h = kReferences[c] / 2;
    constexpr double t = 57.27;
    if (periodRemainder(x, h) < t)
        x += t - periodRemainder(x, h);
    if (h - periodRemainder(x, h) < t)
        x -= t - (h - periodRemainder(x, h));
    index = c;
    return x;
}

std::optional<H29NativeDivider> SynthesizerH625::synthesizePoint(double x) const
{
    std::uint32_t r = 0;
    std::uint32_t k = 0;
    if (x < 46875000.0) {
        k = nearLowBandHarmonic(x, kIntermediates[0], 28000.0, 1e6) ? 1 : 0;
    } else if (x <= 6e9) {
        for (int i = -2; i <= 2 && r == 0; ++i)
            if (nearModulo(x + i * kIntermediates[0], 2e7, 28000.0))
                r = k = 2;
    } else {
        x = nudgeHighFrequency(x, r);
        k = r;
    }
    const double ref = kReferences[r];
    const double intermediate = kIntermediates[k];
    const bool x64 = x < 46875000.0;
    const bool tripler = !x64 && x > 6e9;
    const double c = x64 ? 64 * x : tripler ? x / 3 : x;
    const int p = dividerExponent(6e9 / c);
    const double v = offExactMultiple(std::ldexp(c, p), ref, 19.07);
    const H29PllSetting source =
        h29Setting(v, ref, p, static_cast<std::uint8_t>((x64 ? 2 : 0) + (tripler ? 4 : 0)));
    const double t = x > 6e9 ? 57.27 : x > 46875000.0 ? 19.088 : 0.299;
    const double f = h29SettingFrequency(source, ref, true);
    if (!(std::fabs(f - x) < 2000000.0 * t))
        return std::nullopt;
    const double y = f + intermediate;
    const bool y64 = source.flags & 2;
    const double cy = y64 ? 64 * y : (source.flags & 4) ? y / 3 : y;
    const int py = y64 ? dividerExponent((intermediate + 6e9) / cy) : source.outputDividerLog2;
    const H29PllSetting lo = h29Setting(std::ldexp(cy, py), ref, py, y64 ? 2 : 0);
    if (!(std::fabs(h29SettingFrequency(lo, ref, true) - (y64 ? y : cy)) < 30000000.0))
        return std::nullopt;
    H29NativeDivider record;
    record.source = source;
    record.lo = lo;
    record.ifIndex = k;
    record.referenceIndex = r;
    return record;
}

std::unique_ptr<IDividers> SynthesizerH625::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    H29Records records;
    records.reserve(frequencies.size());
    for (const double f : frequencies) {
        auto& bytes = records.emplace_back();
        if (const auto record = synthesizePoint(f))
            std::memcpy(bytes.data(), &*record, sizeof *record);
    }
    return std::make_unique<FixedDividers<sizeof(H29NativeDivider)>>(std::move(records), h29BandCode);
}

std::uint32_t SynthesizerH625::bandRegisterWord(double f) const
{
    std::uint32_t w = sourceRegisterWord(4);
    const auto equal = [&](double a) { return std::fabs(f - a) <= 1e-13; };
    if (equal(3e9) || (f > 3e9 && f < 4e9))
        w = (w & ~((1u << 24) | (1u << 25))) | (1u << 23);
    else if (equal(4e9) || (f > 4e9 && f < 5e9))
        w = (w & ~((1u << 23) | (1u << 25))) | (1u << 24);
    else if (equal(5e9) || (f > 5e9 && f < 6e9) || equal(6e9))
        w = (w & ~(1u << 25)) | (1u << 23) | (1u << 24);
    return w;
}

} // namespace sdk
