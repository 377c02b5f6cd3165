/*
 * Computes the PLL settings for each frequency of a sweep, working in MHz from a 38.4 MHz
 * reference. synthesize passes the points one by one to synthesizePoint, which derives three
 * settings in a fixed order: the first LO, the source, then the LO, each from the frequencies the
 * earlier ones really reach. pllSetting quantizes a wanted frequency and settingFrequency turns
 * the setting back into the frequency it produces. A point is given up as soon as one setting
 * misses its target by the tolerance or more.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/wd73synthesizer.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace sdk {

namespace {

constexpr Wd73Synthesizer::RegisterBlock kFirstBlock{0x83, 0xFF, 0x00, 0x10, 0x02, 0x4D, 0xBF,
                                                     0xEC, 0x28, 0x00, 0x06, 0xFF, 0xA8, 0x80,
                                                     0x00, 0x06, 0x80, 0x2A, 0x02, 0x02};
constexpr Wd73Synthesizer::RegisterBlock kSecondBlock{0x83, 0xFF, 0x00, 0x10, 0x02, 0x4D, 0xBF,
                                                      0xEC, 0x28, 0x00, 0x06, 0xFF, 0xA8, 0x80,
                                                      0x00, 0x86, 0x80, 0x2A, 0x02, 0x62};
constexpr Wd73Synthesizer::RegisterBlock kThirdBlock{0x83, 0xFF, 0x00, 0x10, 0x02, 0x4D, 0xBF,
                                                     0xEC, 0x28, 0x00, 0x06, 0xFF, 0xA8, 0x80,
                                                     0x00, 0xFE, 0x80, 0x2A, 0x02, 0x62};

// The zuvi73's spurs: point frequency and width (MHz); within half a width the first LO moves 2 MHz up.
constexpr std::pair<double, double> kWd73Spurs[] = {
    {55.86, 0.04},   {57.79, 0.04},   {59.96, 0.04},   {62.096, 0.04},  {79.9, 0.04},    {83.916, 0.04},
    {86.075, 0.06},  {88.346, 0.04},  {93.266, 0.04},  {98.768, 0.06},  {104.956, 0.04}, {108.348, 0.06},
    {111.97, 0.06},  {115.838, 0.06}, {119.984, 0.06}, {124.437, 0.06}, {129.233, 0.06}, {134.412, 0.06},
    {140.02, 0.08},  {146.12, 0.06},  {152.77, 0.08},  {160.061, 0.06}, {168.076, 0.08}, {176.934, 0.06},
    {186.778, 0.1},  {197.779, 0.08}, {210.155, 0.12}, {224.183, 0.08}, {240.214, 0.12}, {258.71, 0.1},
    {280.29, 0.12},  {292.487, 0.06}, {296.793, 0.04}, {305.79, 0.12},  {315.355, 0.04}, {320.365, 0.08},
    {336.397, 0.12}, {348, 0.04},     {354.11, 0.08},  {373.8, 0.15},   {388.186, 0.06}, {395.8, 0.09},
    {420.556, 0.2},  {438.851, 0.06}, {448.61, 0.12},  {480.67, 0.18},  {504.715, 0.08}, {517.66, 0.12},
    {560.82, 0.2},   {593.827, 0.08}, {611.83, 0.12},  {630.956, 0.06}, {673.04, 0.3},   {721.12, 0.06},
    {747.845, 0.08}, {841.36, 0.4},   {961.585, 0.1}};
static_assert(std::size(kWd73Spurs) == 57);

// Beyond the half width of every spur, with room for rounding: spurs farther from x than this are skipped.
constexpr double kWd73SpurReach = 0.25;

// The spur search relies on both conditions: a binary search needs ascending frequencies, and a
// spur with too wide a band could reach x from outside the searched window. The widest entry, 0.4,
// has a half width of 0.2, under the limit of 0.24.
constexpr bool wd73SpursAscendAndFit()
{
    for (std::size_t i = 0; i < std::size(kWd73Spurs); ++i) {
        if (!(kWd73Spurs[i].second / 2 < kWd73SpurReach - 0.01))
            return false;
        if (i > 0 && !(kWd73Spurs[i - 1].first < kWd73Spurs[i].first))
            return false;
    }
    return true;
}
static_assert(wd73SpursAscendAndFit());

constexpr double kWd73Reference = 38.4;
constexpr double kWd73Tolerance = 1e-5;

} // namespace

Wd73PllSetting Wd73Synthesizer::pllSetting(double y, bool rounded)
{
    Wd73PllSetting s;
    // Written as a negation so that NaN is caught as well; the logarithm and the conversion to int
    // below need a positive, finite y.
    if (!(y > 0) || !std::isfinite(y))
        return s;
    // For y up to 5400, doubling p times brings w above 2700 and to 5400 at most: 100 MHz has
    // log2(54) = 5.75, so p is 5 and w is 3200.
    const int p = static_cast<int>(std::trunc(std::log2(5400.0 / y)));
    double w = std::ldexp(y, p);
    if (rounded)
        w = std::trunc(w * 262144.0 + 0.5) / 262144.0;
    // With w = 3200, n is 41.6667: integer 41, fraction16 43690 and fraction8 170. Together the
    // fractions hold 24 bits, so truncation loses less than 76.8 / 2^24, about 4.6e-6 MHz, at w.
    const double n = w * 0.5 / kWd73Reference;
    const double whole = std::trunc(n);
    const double f16 = std::trunc((n - whole) * 65536.0);
    s.referenceDivider = 1;
    s.integer = static_cast<std::int32_t>(whole);
    s.fraction16 = static_cast<std::int32_t>(f16);
    s.fraction8 = static_cast<std::int32_t>(std::trunc(((n - whole) * 65536.0 - f16) * 256.0));
    s.multiplier = 2;
    s.outputDividerLog2 = p;
    return s;
}

double Wd73Synthesizer::settingFrequency(const Wd73PllSetting& s)
{
    if (s.referenceDivider == 0)
        return 0.0;
    return ((s.fraction8 / 256.0 + s.fraction16) / 65536.0 + s.integer) *
           (kWd73Reference / s.referenceDivider * s.multiplier) / std::ldexp(1.0, s.outputDividerLog2);
}

std::optional<Wd73NativeDivider> Wd73Synthesizer::synthesizePoint(double x) const
{
    Wd73NativeDivider d;
    double l = m_offsetOscillatorMHz;
    // The model by its value, without a look-up in the model registry on every point; the spurs from the
    // first one that can reach x on.
    if (m_spec && m_spec->model.value() == Model::hash("zuvi73")) {
        const auto* spur = std::lower_bound(std::begin(kWd73Spurs), std::end(kWd73Spurs), x - kWd73SpurReach,
                                            [](const auto& s, double v) { return s.first < v; });
        for (; spur != std::end(kWd73Spurs) && spur->first <= x + kWd73SpurReach; ++spur)
            if (std::fabs(x - spur->first) < spur->second / 2) {
                // At x = 348.01 the spur at 348 is 0.01 away, inside its half width of 0.02, so an
                // offset of 3366.4 becomes 3368.4; x = 348.03 keeps 3366.4. Stopping at the first
                // hit keeps the shift from being added twice.
                l += 2.0;
                d.spurShift = 1;
                break;
            }
    }
    const auto accepted = [](const Wd73PllSetting& s, double y) {
        // The limit is 10 Hz; a NaN difference compares false and is refused too.
        return std::fabs(settingFrequency(s) - y) < kWd73Tolerance;
    };
    d.firstLo = pllSetting(l, true);
    if (!accepted(d.firstLo, l))
        return std::nullopt;
    // Takes the frequency the setting really gives instead of l, so the rounding of the first LO
    // is carried into the source's target and not left as an error in their difference.
    const double a = settingFrequency(d.firstLo);
    d.source = pllSetting(x + a, true);
    if (!accepted(d.source, x + a))
        return std::nullopt;
    const double c = settingFrequency(d.source) - a;
    // This sums to the source's real frequency plus the intermediate one, so the source's own
    // rounding does not shift the distance between the two.
    const double y = c + m_intermediateMHz + a;
    d.lo = pllSetting(y, false);
    if (!accepted(d.lo, y))
        return std::nullopt;
    return d;
}

std::unique_ptr<IDividers> Wd73Synthesizer::synthesize(const std::vector<double>& frequencies, bool) const
{
    requireSynthesizable(frequencies, positiveFrequencies());
    std::vector<Wd73NativeDivider> records;
    records.reserve(frequencies.size());
    // A point that cannot be set still gets a default record, which keeps the records aligned by
    // index with the frequencies.
    for (const double f : frequencies) {
        if (const auto d = synthesizePoint(f / 1e6))
            records.push_back(*d);
        else
            records.emplace_back();
    }
    return std::make_unique<Dividers<Wd73NativeDivider>>(std::move(records));
}

Wd73Synthesizer::Wd73Synthesizer(const DeviceSpec* spec) : m_spec(spec)
{
    // The calculations above use kWd73Reference and kWd73Tolerance, so a change to the reference
    // or tolerance here has to be made there as well.
    m_referenceMHz = 38.4;
    m_intermediateMHz = 0.24375;
    m_toleranceMHz = 0.00001;
    m_pointSettling = 0.00013;
    m_lastPointSettling = 0.001;
    m_firstMode = false;
    m_secondMode = false;
    // A null spec gets 3366.4, like the models other than zuvi2.
    m_offsetOscillatorMHz = spec && spec->model == Model("zuvi2") ? 2710.15 : 3366.4;
    m_firstBlock = kFirstBlock;
    m_secondBlock = kSecondBlock;
    m_thirdBlock = kThirdBlock;
}

std::unique_ptr<IDividers> Wd73Synthesizer::takeDividers()
{
    // Hands the stored records over without copying, so m_records has to be filled again before
    // another call.
    return std::make_unique<Dividers<Wd73NativeDivider>>(std::move(m_records));
}

} // namespace sdk
