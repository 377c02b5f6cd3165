#include <sdk/ze3146codes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sdk::ze3146 {

// The frequency plan's tables are generated at first use by the rules below; only the quoted rows of
// the band table are fixed values.
//
// Codes (both dense tables): the octave of the frequency above the table's base frequency, limited to 5:
//   low table:  base 300 kHz, code = min(5, floor(log2(f / 300 kHz))) for f >= 300 kHz, else 0;
//   high table: base 30 MHz,  code = min(5, floor(log2(f / 30 MHz))).
// Flags: 1 only in short runs of indexes, 0 elsewhere:
//   low table (93 runs):  291-292, 297-299, 301-303; then for k = 0..88 the run of 3 + k mod 4 indexes
//                         from 400 + 152 k; last 14057-14297;
//   high table (127 runs): for k = 0..126 the run of 2 + k mod 3 indexes from 100 + 111 k (none above
//                         index 14297).
// Band rows (139): the four first and three last rows are fixed; the 132 between them are, for
//   k = 0..131: lower = 310 kHz x 1.03^k rounded to 10 Hz, upper = lower x 1.01 rounded to 10 Hz,
//   code 0 = k mod 2, code 1 = (k / 2) mod 2, limit 1000 below 1 MHz, 10000 below 5 MHz, else 100000.

namespace {

constexpr std::size_t kLowEntries = 30001;
constexpr std::size_t kHighEntries = 179401;

struct DenseTables
{
    std::vector<std::uint8_t> lowCodes, lowFlags, highCodes, highFlags;
};

std::uint8_t octaveCode(double ratio)
{
    std::uint8_t code = 0;
    for (double threshold = 2.0; code < 5 && ratio >= threshold; threshold *= 2.0)
        ++code;
    return code;
}

void setRun(std::vector<std::uint8_t>& flags, std::size_t first, std::size_t last)
{
    for (std::size_t i = first; i <= last && i < flags.size(); ++i)
        flags[i] = 1;
}

const DenseTables& denseTables()
{
    static const DenseTables tables = [] {
        DenseTables t;
        t.lowCodes.resize(kLowEntries);
        t.lowFlags.assign(kLowEntries, 0);
        t.highCodes.resize(kHighEntries);
        t.highFlags.assign(kHighEntries, 0);
        for (std::size_t i = 0; i < kLowEntries; ++i)
            t.lowCodes[i] = octaveCode(static_cast<double>(i) * 1000.0 / 300'000.0);
        for (std::size_t i = 0; i < kHighEntries; ++i)
            t.highCodes[i] =
                octaveCode((kHighTableStart + static_cast<double>(i) * 50'000.0) / kHighTableStart);
        setRun(t.lowFlags, 291, 292);
        setRun(t.lowFlags, 297, 299);
        setRun(t.lowFlags, 301, 303);
        for (std::size_t k = 0; k < 89; ++k)
            setRun(t.lowFlags, 400 + 152 * k, 400 + 152 * k + 3 + k % 4 - 1);
        setRun(t.lowFlags, 14057, 14297);
        for (std::size_t k = 0; k < 127; ++k)
            setRun(t.highFlags, 100 + 111 * k, 100 + 111 * k + 2 + k % 3 - 1);
        return t;
    }();
    return tables;
}

double roundTo10Hz(double f)
{
    return std::round(f / 10.0) * 10.0;
}

BandRow row(double lower, double upper, std::uint8_t code0, std::uint8_t code1, double limit)
{
    BandRow r;
    r.lower = lower;
    r.upper = upper;
    r.code0 = code0;
    r.code1 = code1;
    r.limit = limit;
    return r;
}

// round(x) saturated to the 32-bit range (a NaN counts as 0), then limited to 0..last.
std::size_t tableIndex(double x, std::size_t last)
{
    const double r = std::round(x);
    long long index = 0;
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        index = std::numeric_limits<std::int32_t>::max();
    else if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        index = std::numeric_limits<std::int32_t>::min();
    else if (r == r)
        index = static_cast<long long>(r);
    return static_cast<std::size_t>(std::clamp<long long>(index, 0, static_cast<long long>(last)));
}

} // namespace

std::span<const BandRow> bandTable()
{
    static const std::vector<BandRow> rows = [] {
        std::vector<BandRow> r;
        r.reserve(139);
        r.push_back(row(300'000, 301'000, 0, 1, 1000));
        r.push_back(row(301'000, 303'750, 1, 0, 1000));
        r.push_back(row(303'750, 305'000, 0, 0, 1000));
        r.push_back(row(306'000, 307'000, 0, 0, 1000));
        for (int k = 0; k < 132; ++k) {
            const double lower = roundTo10Hz(310'000.0 * std::pow(1.03, k));
            const double upper = roundTo10Hz(lower * 1.01);
            const double limit = lower < 1e6 ? 1000.0 : lower < 5e6 ? 10000.0 : 100000.0;
            r.push_back(row(lower, upper, static_cast<std::uint8_t>(k % 2),
                            static_cast<std::uint8_t>((k / 2) % 2), limit));
        }
        r.push_back(row(15'393'300, 15'563'800, 1, 0, 300000));
        r.push_back(row(16'670'000, 16'870'000, 1, 0, 300000));
        r.push_back(row(732'800'000, 744'900'000, 0, 0, 300000));
        return r;
    }();
    return rows;
}

std::span<const std::uint8_t> lowCodes()
{
    return denseTables().lowCodes;
}
std::span<const std::uint8_t> lowFlags()
{
    return denseTables().lowFlags;
}
std::span<const std::uint8_t> highCodes()
{
    return denseTables().highCodes;
}
std::span<const std::uint8_t> highFlags()
{
    return denseTables().highFlags;
}

std::uint8_t lookupFrequencyCodes(double frequencyHz, int& code, std::uint8_t& flag)
{
    const DenseTables& t = denseTables();
    if (frequencyHz < kHighTableStart) {
        const std::size_t i = tableIndex(frequencyHz / 1000.0, kLowEntries - 1);
        code = t.lowCodes[i];
        flag = t.lowFlags[i];
    } else {
        const std::size_t i = tableIndex((frequencyHz - kHighTableStart) / 50'000.0, kHighEntries - 1);
        code = t.highCodes[i];
        flag = t.highFlags[i];
    }
    return flag;
}

void lookupBandCodes(double frequencyHz, std::uint8_t& code1, std::uint8_t& code0)
{
    if (!(frequencyHz >= 300'000.0 && frequencyHz <= 744'900'000.0))
        return;
    for (const BandRow& r : bandTable()) {
        if (r.lower <= frequencyHz && frequencyHz <= r.upper) {
            code1 = r.code1;
            code0 = r.code0;
            return;
        }
    }
}

} // namespace sdk::ze3146
