/*
 * Builds the 12-byte words that tune the source and LO paths, and reads such words back into
 * frequencies and settling times. word() brings a frequency into the VCO range by divider, doubler
 * or mixing, takes the multiplier from the breakpoints and a 5-bit code from the path's VCO table,
 * and packs the lot. outputFrequency and vcoFrequency undo that packing, and pointSettle compares
 * the words of successive points. The bit layout is therefore shared by writer and readers and
 * must change in both. The cached ascending flags must be refreshed whenever a table is replaced.
 */
#include <sdk/synthesizer6382.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

namespace sdk {

namespace {

// 2 to the power of 48, the scale of the six-byte tuning word: a word of this value would equal
// kClock.
constexpr double kTwo48 = 281474976710656.0;

// The reference rows of the default VCO table; the 242 points of the table lie on the lines between them.
constexpr VcoPoint kDefaultRows[] = {{2.40e9, 132.0},   {3.00e9, 183.239}, {3.50e9, 167.02},
                                     {4.00e9, 128.675}, {4.50e9, 74.285},  {4.81e9, 50.609}};

// The multiplier breakpoints: the multiplier M + 1 from (M + 1) x 103.2553208 MHz on, with the dither rows
// near 2.58 GHz and the last row of the model's table. The other dither rows of the instrument's table are not
// part of the model's description; a VCO frequency between two breakpoints takes the clean boundary.
struct Breakpoint
{
    double f;
    int m;
};

std::vector<Breakpoint> makeBreakpoints()
{
    std::vector<Breakpoint> rows{{2'400'000'000.0, 23}};
    for (int m = 24; m <= 46; ++m) {
        // Multiplier 25 gets three rows instead of one: it starts at 2.581383 GHz, falls back to
        // 24 at 2.5823085 GHz and returns at 2.5836502 GHz.
        if (m == 25) {
            rows.push_back({2'581'383'000.0, 25});
            rows.push_back({2'582'308'500.0, 24});
            rows.push_back({2'583'650'200.0, 25});
            continue;
        }
        rows.push_back({m == 24 ? 2'478'127'700.0 : m * 103'255'320.8, m});
    }
    // Must stay the last row, since multiplier() needs ascending frequencies: 46 starts near
    // 4.7497 GHz and gives way to 45 here.
    rows.push_back({4'798'021'000.0, 45});
    return rows;
}

} // namespace

const std::vector<VcoPoint>& Synthesizer6382::defaultVcoTable()
{
    // Built once on first use. 242 points in 10 MHz steps from 2.40 GHz end at 4.81 GHz, the last
    // default row.
    static const std::vector<VcoPoint> table =
        sampleTable({std::begin(kDefaultRows), std::end(kDefaultRows)}, 2.40e9, 10e6, 242);
    return table;
}

int Synthesizer6382::multiplier(double vco)
{
    static const std::vector<Breakpoint> rows = makeBreakpoints();
    // The rows ascend: the first row above the VCO frequency ends the search.
    const auto above = std::upper_bound(rows.begin(), rows.end(), vco,
                                        [](double v, const Breakpoint& row) { return v < row.f; });
    // A frequency exactly on a breakpoint already takes that row, and one below the first row gets
    // 23. For example, 3.0 GHz lies between 29 x 103.2553208 MHz and the next row and gives 29.
    return above == rows.begin() ? rows.front().m : std::prev(above)->m;
}

Synthesizer6382::Synthesizer6382(const DeviceSpec* spec) : RavuviSynthesizer(spec)
{
    for (int path = 0; path < 2; ++path) {
        m_firstTable[path] = defaultVcoTable();
        m_secondTable[path] = defaultVcoTable();
    }
    if (spec) {
        m_if = spec->intermediateFrequency;
        m_revision = spec->hardwareRevision;
        m_fourPort = spec->portCount > 2;
    }
    tablesReplaced();
}

// vcoCode trusts these flags to choose the interpolation, so this has to run after every change to
// the tables.
void Synthesizer6382::tablesReplaced()
{
    for (int path = 0; path < 2; ++path) {
        m_firstAscending[path] = isAscending(m_firstTable[path]);
        m_secondAscending[path] = isAscending(m_secondTable[path]);
    }
}

asio::awaitable<std::error_code> Synthesizer6382::readTables(IVnaBinaryMemory* memory)
{
    if (auto error = co_await RavuviSynthesizer::readTables(memory))
        co_return error;
    // Reached only when the base class has read its tables without error; otherwise the copies
    // used by word() stay as they were.
    tablesChanged();
    co_return std::error_code{};
}

void Synthesizer6382::tablesChanged()
{
    m_firstTable[1] = vcoTableLo;
    m_firstTable[0] = vcoTableRf1;
    // With two ports or fewer the second table keeps its old content, and word() repeats the first
    // code instead of consulting it.
    if (m_fourPort)
        m_secondTable[0] = vcoTableRf2;
    tablesReplaced();
}

void Synthesizer6382::setSearchWindow(double below, double above) const
{
    m_below = below;
    m_above = above;
}

bool Synthesizer6382::spur(double x, double k, int path) const
{
    static constexpr int kSourceOffsets[] = {-2, 2, 3};
    static constexpr int kLoOffsets[] = {-2, 2};
    const std::span<const int> offsets = path == 0 ? std::span<const int>(kSourceOffsets) : kLoOffsets;
    const int harmonics = path == 0 ? 4 : 3;
    if (x <= 0)
        return false;
    for (int i = 1; i <= harmonics; ++i) {
        for (const int e : offsets) {
            const double s = e * m_if + i * k;
            // n is the multiple of x nearest to the product s. With s = 1 GHz, x = 100 MHz gives n
            // = 10 and a hit, while x = 101 MHz also gives 10 but misses by 10 MHz. A negative s
            // gives n below 1 and cannot match.
            const double n = std::trunc(s / x + 0.5);
            // The first harmonic accepts n = 1, the higher ones need at least 2. The window grows
            // with the offset: 1 MHz for 2, 1.5 MHz for 3.
            if (n >= (i == 1 ? 1 : 2) && n <= 40 && std::abs(n * x - s) < std::abs(e) * 500000.0)
                return true;
        }
    }
    return false;
}

int Synthesizer6382::vcoCode(const std::vector<VcoPoint>& table, bool ascending, double vco,
                             int multiplier) const
{
    const double k = vco < 3.818e9 ? 11.968 : 4.4886;
    const double y = ascending ? interpolateAscending(table, vco) : interpolate(table, vco);
    if (y == 0.0)
        return 31; // an empty table
    // Maps 0.2976 to code 0 and 4.9488 to code 31, in steps of about 0.15. A quotient of 1.8 gives
    // 10.01 and so code 10.
    const double value = (k * vcoGain * multiplier / y - 0.2976) / (4.6512 / 31.0);
    if (std::isnan(value))
        return 0;
    // Limited before the cast, because converting a double outside the int range is undefined; NaN
    // has to be caught earlier, as clamp would pass it on.
    const double rounded = std::clamp(std::round(value), -2147483647.0, 2147483647.0);
    return std::clamp(static_cast<int>(rounded), 0, 31);
}

RavuviDivider Synthesizer6382::word(int path, double a, double b) const
{
    const bool lo = path == 1;
    double v = lo ? a + m_if : a;
    // g picks the branch and the band. When v lies within the IF of b, b decides for both paths,
    // so source and LO switch dividers together; the 100 Hz margin admits a distance of exactly
    // the IF. g is fixed before the shift below, which therefore cannot move the LO into another
    // branch.
    const double g = std::abs(v - b) - 100.0 < m_if ? b : v;
    bool ifShift = false;
    if (lo) {
        // Near the IF and twice the IF the LO is moved aside, up by 500 kHz on revision 1 and down
        // by 850 kHz on the others. Bit 7 of byte 7 records the move.
        if (m_revision == 1) {
            const double s = 500000.0;
            if ((m_if - 500000.0 <= b && b < m_if + s / 2) ||
                (2 * m_if - 1000000.0 <= b && b < 2 * m_if + s)) {
                v += s;
                ifShift = true;
            }
        } else {
            const double s = 850000.0;
            if ((m_if - s / 2 <= b && b < m_if + s / 2) || (2 * m_if - s <= b && b < 2 * m_if + s)) {
                v -= s;
                ifShift = true;
            }
        }
    }
    int dividerExponent = 0;
    double vco = v;
    double h = g;
    bool mixing = false;
    bool doubler = false;
    bool above65 = false;
    int choice = 0;
    if (g >= 2.4e9 && g < 4.8e9) {
        vco = v;
    } else if (g >= 1.2e9 && g < 2.4e9) {
        // The factor brings the output up to the VCO range: 1.5 GHz needs 3.0 GHz and exponent 1,
        // and outputFrequency divides by 2 again.
        dividerExponent = 1;
        vco = 2 * v;
    } else if (g >= 600e6 && g < 1.2e9) {
        dividerExponent = 2;
        vco = 4 * v;
    } else if (g < 600e6) {
        // The source keeps kMixing2 unless spur() objects to it. The LO prefers kMixing1 unless
        // spur() objects or b is within 10 kHz of 441 kHz.
        double k = kMixing2;
        if (!lo) {
            if (spur(m_if + b, kMixing2, 0)) {
                k = kMixing1;
                choice = 1;
            }
        } else if (!(spur(m_if + b, kMixing1, 1) || std::abs(b - 441000.0) < 10000.0)) {
            k = kMixing1;
            choice = 1;
        }
        vco = 2 * (v + k);
        dividerExponent = 1;
        // The band is derived with kMixing2 whichever mixing frequency was chosen, so the choice
        // does not affect it.
        h = g + kMixing2;
        mixing = true;
    } else {
        vco = v / 2;
        doubler = true;
        h = g / 2;
        above65 = g >= 6.5e9;
    }
    const int band = h >= 3.25e9 ? 3 : h >= 2.0e9 ? 2 : h >= 850e6 ? 1 : 0;
    const int m = multiplier(vco);
    // Rounds to the nearest step; vcoFrequency multiplies by m again and gets the VCO frequency
    // back to within that rounding.
    const auto t = static_cast<std::uint64_t>(std::floor(vco / m * kTwo48 / kClock + 0.5));
    const int codeA = vcoCode(m_firstTable[path & 1], m_firstAscending[path & 1], vco, m);
    const int codeB = m_fourPort && !lo ? vcoCode(m_secondTable[0], m_secondAscending[0], vco, m) : codeA;
    RavuviDivider w;
    for (int i = 0; i < 6; ++i)
        w.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t >> (8 * i));
    w.bytes[6] = static_cast<std::uint8_t>(m);
    // The codes never exceed 31, so they cannot spill into the bits above. Exponent 2 with code 10
    // and no shift gives 74.
    w.bytes[7] = static_cast<std::uint8_t>((ifShift ? 128 : 0) + dividerExponent * 32 + codeB);
    w.bytes[8] = static_cast<std::uint8_t>((doubler ? 64 : 0) + (above65 ? 32 : 0) + codeA);
    // Bit 7 of byte 9 has two meanings: the mixing choice when bit 2 is set, otherwise the path.
    // Readers have to test bit 2 first.
    const int choiceOrIndex = mixing ? choice : path;
    w.bytes[9] = static_cast<std::uint8_t>(choiceOrIndex * 128 + (g < 6.8e6 ? 32 : 0) + (g < 50e6 ? 16 : 0) +
                                           (vco >= 3.818e9 ? 8 : 0) + (mixing ? 4 : 0) + band);
    const std::uint16_t level = lo ? 0x7FFF : 0;
    w.bytes[10] = static_cast<std::uint8_t>(level & 0xFF);
    w.bytes[11] = static_cast<std::uint8_t>(level >> 8);
    return w;
}

double Synthesizer6382::outputFrequency(const RavuviDivider& w)
{
    const auto t = static_cast<std::int64_t>(w.tuningWord()); // below 2^48
    const int exponent = (w.bytes[7] >> 5) & 3;
    double x = static_cast<double>(t) * kClock / kTwo48 * w.bytes[6] / double(1 << exponent);
    if (w.bytes[8] & 0x40)
        x *= 2;
    // The mixing frequency comes off after the division, because word() added it before doubling.
    if (w.bytes[9] & 0x04)
        x -= (w.bytes[9] & 0x80) ? kMixing1 : kMixing2;
    return x;
}

double Synthesizer6382::limitIfBandwidth(double w, double f) const
{
    return limitIfBandwidthAround(w, f, m_if, m_revision > 1);
}

const std::vector<VcoPoint>& Synthesizer6382::settleTable()
{
    static const std::vector<VcoPoint> table{{100e6, 0.0},  {200e6, 1.9e-6},  {300e6, 3.9e-6},
                                             {500e6, 7.7e-6}, {1000e6, 1.73e-5}, {1400e6, 2.5e-5},
                                             {2000e6, 2.5e-5}, {2400e6, 2.5e-5}};
    return table;
}

double Synthesizer6382::ifbwDelay(double ifBandwidth)
{
    // The logarithm is negative below 1.322e9, so a narrower bandwidth gives a longer delay: 1 kHz
    // gives about 2.9e-6. The bandwidth must be above zero.
    return std::log(ifBandwidth / 1.322e9) * -2.05e-7;
}

double Synthesizer6382::vcoFrequency(const RavuviDivider& w)
{
    const auto t = static_cast<std::int64_t>(w.tuningWord()); // below 2^48
    // Divider, doubler and mixing are left out on purpose of the calculation, as pointSettle needs
    // the jump of the VCO itself and not of the output.
    return static_cast<double>(t) * kClock / kTwo48 * w.bytes[6];
}

double Synthesizer6382::firstPointSettle(double ifBandwidth) const
{
    // There is no previous word to compare with, so the largest jump in the settle table is
    // assumed.
    return interpolate(settleTable(), 2.4e9) + fixedSettle() + ifbwDelay(ifBandwidth);
}

double Synthesizer6382::pointSettle(double ifBandwidth, const RavuviDivider& source, const RavuviDivider& lo,
                                    const RavuviDivider& previousSource, const RavuviDivider& previousLo) const
{
    // The path whose VCO moves further sets the time: jumps of 400 MHz and 300 MHz count as 400
    // MHz.
    const double jump = std::max(std::abs(vcoFrequency(lo) - vcoFrequency(previousLo)),
                                 std::abs(vcoFrequency(source) - vcoFrequency(previousSource)));
    double t = interpolate(settleTable(), jump);
    // With both VCOs unchanged, the fixed and bandwidth shares are not added.
    if (jump != 0.0)
        t += fixedSettle() + ifbwDelay(ifBandwidth);
    return t;
}

} // namespace sdk
