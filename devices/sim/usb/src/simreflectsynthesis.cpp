/*
 * Works out which frequency a sweep record stands for by decoding the synthesizer settings inside
 * it. Each of the three record decoders turns register bits into an oscillator frequency, then
 * finds the point by a cross-check against the LO, by a difference of two synthesizers or by an
 * output divider. They keep no state between calls and return an empty optional when the record is
 * too short or its settings give no usable point, so callers must test the result before using it.
 */
#include <dud/devices/simusb/simreflectsynthesis.h>
#include <dud/devices/simusb/simvu371vco.h>

#include "wirefields.h"

#include <array>
#include <cmath>

namespace dud::devices::simusb::reflectsynth {

using wire::readLe;

namespace {

// This is 2^32 - 1, so a fraction word with all bits set counts as one whole step.
constexpr double kFractionScale = 4294967295.0;

// zek703 and zuvi486d.
constexpr double kH703SourceStep = 64e6 / 2 * 7 / 2; // reference / R x multiplier / P
constexpr double kH703LoReference = 64e6;
constexpr double kH703If = 3187500;
// Compared with the LO less the IF, this picks the larger LO offset in h703PointFrequency. It does
// not decide whether the tripled LO is tried; that happens for every record.
constexpr double kH703TripleAbove = 4.8e9;
// A source within 50 Hz of its target under an LO within its tolerance: the two agree far within this.
constexpr double kH703Agreement = 1e3;

struct DividerRow
{
    double above; // exclusive
    double upTo;  // inclusive
    int ratio;
};

// The source output divider by point frequency, first matching row first (the direct row ahead of them).
constexpr std::array<DividerRow, 16> kH703Dividers{{{3.75e9, 7.5e9, 2},
                                                    {1.875e9, 3.75e9, 4},
                                                    {1.25e9, 2.5e9, 6},
                                                    {9.375e8, 1.4375e9, 8},
                                                    {6.25e8, 9.58333e8, 12},
                                                    {4.6875e8, 7.1875e8, 16},
                                                    {3.125e8, 4.79167e8, 24},
                                                    {2.34375e8, 3.59375e8, 32},
                                                    {1.5625e8, 2.39583e8, 48},
                                                    {1.171875e8, 1.796875e8, 64},
                                                    {1.04167e8, 1.59722e8, 72},
                                                    {7.8125e7, 1.19792e8, 96},
                                                    {5.8594e7, 8.9844e7, 128},
                                                    {3.90625e7, 5.9896e7, 192},
                                                    {2.9297e7, 4.4922e7, 256},
                                                    {1.9531e7, 2.9948e7, 384}}};

// zuvi2 and zuvi73.
constexpr double kWd73Reference = 38.4e6;

// zuvi371: the output dividers by code.
constexpr std::array<int, 18> kVu371Dividers{2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 72, 96, 128, 192, 256, 384, 512, 768};
// This code lies outside the table and means that no divider is in the path; vu371PointFrequency
// handles it apart from the table.
constexpr int kVu371Undivided = 31;

} // namespace

// The result is (integer + fraction / 2^24) x reference / divider x multiplier / 2^exponent. With
// byte 3 = 0x10, byte 4 = 0x84, byte 5 = 0x19 and no fraction, the integer is 51, the divider 1,
// the multiplier 2 and the exponent 0, so a 38.4 MHz reference gives 3916.8 MHz. A zero divider, a
// zero integer or an unlisted multiplier code gives no frequency.
std::optional<double> unitFrequency(std::span<const std::uint8_t> block, double reference)
{
    if (block.size() < 10)
        return std::nullopt;
    const int divider = (block[3] >> 4) & 7;
    // The nine-bit integer straddles two bytes: its lowest bit is the top bit of byte 4.
    const std::uint32_t integer = (block[4] >> 7) | std::uint32_t(block[5]) << 1;
    const int exponent = (block[4] >> 4) & 7;
    const int multiplierCode = (block[4] >> 2) & 3;
    const int multiplier = multiplierCode == 1 ? 2 : multiplierCode == 2 ? 4 : 0;
    const std::uint32_t fraction = readLe(block, 6, 2) << 8 | block[9];
    if (divider == 0 || multiplier == 0 || integer == 0)
        return std::nullopt;
    return (integer + fraction / 16777216.0) * reference / divider * multiplier / std::ldexp(1.0, exponent);
}

// Row order matters because the ranges overlap: 2 GHz fits both ratio 4 and ratio 6, and the
// earlier row gives 4.
int h703OutputRatio(double frequency)
{
    if (frequency >= 7.5e9)
        return 1;
    for (const DividerRow& row : kH703Dividers)
        if (frequency > row.above && frequency <= row.upTo)
            return row.ratio;
    return 0; // no divider puts it out
}

// The source VCO alone does not tell its output divider, so the LO supplies a rough point, the
// table supplies the ratio for it, and the divided VCO must then agree. With a VCO of 8.96 GHz and
// an LO near 4.4831875 GHz, the point is about 4.48 GHz, the ratio 2, and 8.96 / 2 confirms it.
std::optional<double> h703PointFrequency(std::span<const std::uint8_t> record)
{
    if (record.size() < 32)
        return std::nullopt;
    const double n = readLe(record, 6, 2);
    // The upper half of the fraction is stored ahead of the lower one, so the two cannot be read
    // as one little-endian word.
    const double f = readLe(record, 12, 2) * 65536.0 + readLe(record, 14, 2);
    const double vco = kH703SourceStep * (n + f / kFractionScale);
    const auto lo = unitFrequency(record.subspan(20, 10), kH703LoReference);
    if (vco <= 0 || !lo)
        return std::nullopt;
    // Byte 24 is byte 4 of the LO block, so this is the same exponent that unitFrequency divided
    // by.
    const int exponent = (record[24] >> 4) & 7;
    const double produced = *lo + (*lo - kH703If > kH703TripleAbove ? 22.89 : 7.63) / (2 * std::ldexp(1.0, exponent));
    // The LO may act directly or through its third harmonic, so both are tried, the direct one
    // first.
    for (const double point : {produced - kH703If, 3 * produced - kH703If}) {
        const int ratio = h703OutputRatio(point);
        // The divided source is returned rather than the candidate, which still carries the LO's
        // small deviation.
        if (ratio > 0 && std::abs(vco / ratio - point) < kH703Agreement)
            return vco / ratio;
    }
    return std::nullopt;
}

// The point is the distance from the first LO up to the source, so a source at or below that LO
// yields nothing. The LO's block comes separately from the record, and both use the same
// reference.
std::optional<double> wd73PointFrequency(std::span<const std::uint8_t> record,
                                         std::span<const std::uint8_t> firstLoBlock)
{
    if (record.size() < 32)
        return std::nullopt;
    const auto source = unitFrequency(record.subspan(2, 10), kWd73Reference);
    const auto firstLo = unitFrequency(firstLoBlock, kWd73Reference);
    if (!source || !firstLo || *source <= *firstLo)
        return std::nullopt;
    return *source - *firstLo;
}

// A table code divides the VCO: code 5 means 16, so 8 GHz becomes 500 MHz. Codes 18 to 30 name no
// output and give no point.
std::optional<double> vu371PointFrequency(std::span<const std::uint8_t> record)
{
    if (record.size() < 32)
        return std::nullopt;
    const auto block = record.subspan(15, 11);
    const std::uint8_t control = block[0];
    if ((control & 0x08) == 0)
        return std::nullopt; // synthesizer off: a record of no point
    const double vco = vu371vco::unitFrequency(block);
    const int code = block[4] & 0x1F;
    if (vco <= 0)
        return std::nullopt;
    if (code < static_cast<int>(kVu371Dividers.size()))
        return vco / kVu371Dividers[static_cast<std::size_t>(code)];
    // Without a divider, control bit 4 selects the VCO itself; when it is clear the output is
    // twice the VCO.
    if (code == kVu371Undivided)
        return (control & 0x10) != 0 ? vco : 2 * vco;
    return std::nullopt;
}

} // namespace dud::devices::simusb::reflectsynth
