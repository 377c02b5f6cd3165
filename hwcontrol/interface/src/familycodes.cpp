/*
 * Holds fixed code tables for certain device models and the functions that look up or interpolate
 * in them. System term codes are found by exact model and revision, VCO band codes and DAC pairs
 * are interpolated between neighbouring points, and vu371 band codes come from frequency ranges.
 * The tables are function-local statics, built on first use and then only read.
 */
#include <sdk/familycodes.h>

#include <algorithm>
#include <cmath>

namespace sdk {

const SystemTermsCodeTable& ravuviSystemTermsCodes()
{
    static const SystemTermsCodeTable table{
        {"hb6382", 1, 21}, {"hb6382", 2, 27}, {"hb6382", 4, 27}, {"hb3725", 2, 27}, {"hb3725", 4, 27},
        {"hb4531", 2, 51}, {"hb4531", 4, 51}, {"hb9352", 2, 51}, {"hb9352", 4, 51}, {"hb8157", 1, 21},
        {"hb8157", 2, 27}, {"hb8157", 4, 27}, {"hb6248", 2, 27}, {"hb6248", 4, 27}, {"hb9146", 1, 20},
        {"hb9146", 2, 20}, {"hb9146", 3, 28}, {"hb9146", 4, 28}, {"hb7513", 3, 28}, {"hb7513", 4, 28},
        {"hb6814", 1, 20}, {"hb6814", 2, 20}, {"hb6814", 3, 28}, {"hb6814", 4, 28}, {"hb3167", 3, 28},
        {"hb3167", 4, 28}, {"hb2693", 2, 20}, {"hb2693", 3, 28}, {"hb2693", 4, 28}, {"hb1836", 3, 28},
        {"hb1836", 4, 28},
    };
    return table;
}

std::optional<std::uint16_t> ravuviSystemTermsCode(Model model, std::int32_t revision)
{
    const auto& table = ravuviSystemTermsCodes();
    // The probe carries code 0, so the search relies on the table comparing entries by model and
    // revision alone. A missing pair, such as hb3725 with revision 1, gives nullopt.
    const auto it = table.find(SystemTermsCodeEntry{model, revision, 0});
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->code;
}

std::span<const VcoBandPoint> vcoBandTable()
{
    // The high byte of a code is a tuning value and the low byte names the band. Inner edge
    // frequencies appear twice, closing one band and opening the next, so entries must stay sorted
    // and in this order.
    static const std::vector<VcoBandPoint> table{
        {3.55e9, 0xA001}, {3.98e9, 0x0801}, {3.98e9, 0xA802}, {4.48e9, 0x0B02}, {4.48e9, 0xA003},
        {5.0e9, 0x0403},  {5.0e9, 0x9C04},  {5.55e9, 0x0704}, {5.55e9, 0xAE05}, {6.05e9, 0x0B05},
        {6.05e9, 0xAD06}, {6.6e9, 0x0606},  {6.6e9, 0xB207},  {7.22e9, 0x0407},
    };
    return table;
}

std::uint16_t vcoBandCode(std::span<const VcoBandPoint> table, double f)
{
    if (table.empty()) {
        return 0x0001;
    }
    if (f <= table.front().frequency) {
        return table.front().code;
    }
    if (f >= table.back().frequency) {
        return table.back().code;
    }
    // Finds the first point at or above f. On a doubled edge that is the closing point: exactly
    // 3.98e9 gives 0x0801. The point before it is strictly below f, so the division further down
    // never has a zero width.
    const auto upper =
        std::lower_bound(table.begin(), table.end(), f,
                         [](const VcoBandPoint& p, double value) { return p.frequency < value; });
    if (upper == table.begin() || upper == table.end()) {
        return table.front().code; // only reached by a NaN frequency
    }
    const auto lower = upper - 1;
    // For 4.08e9 the neighbours are 0xA802 and 0x0B02 and t is 0.2. Tuning runs from 168 to 11,
    // giving 136.6, rounded to 137, so the result is 0x8902.
    const double t = (f - lower->frequency) / (upper->frequency - lower->frequency);
    const double tuning =
        std::lerp(static_cast<double>(lower->code >> 8), static_cast<double>(upper->code >> 8), t);
    const auto rounded = static_cast<std::uint16_t>(std::round(tuning));
    return static_cast<std::uint16_t>((rounded << 8) | (upper->code & 0xFF));
}

const std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>>& vu371DacTable()
{
    static const std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>> table = [] {
        std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>> t(8);
        t.max_load_factor(1.0f);
        const std::pair<std::uint16_t, std::uint16_t> values[] = {
            {0, 4056},    {2028, 3557}, {2640, 3407}, {2778, 3314}, {2912, 3180}, {2977, 3050},
            {3111, 2940}, {3245, 2851}, {3334, 2762}, {3419, 2628}, {3525, 2527}, {3533, 2340},
            {3573, 2101}, {3602, 1813}, {3731, 1570}, {3796, 1261}, {3861, 596},  {4056, 0},
        };
        // The bound must equal the number of pairs above, and vu371DacPair() expects keys 0 to 17
        // without a gap.
        for (std::uint8_t k = 0; k < 18; ++k) {
            t.emplace(k, values[k]);
        }
        return t;
    }();
    return table;
}

std::uint32_t vu371DacPair(std::uint16_t setting)
{
    const auto s = std::min<std::uint16_t>(setting, 4095);
    // Maps 0 to 4095 onto positions 0 to 17. Setting 2048 gives about 8.502, so points 8 and 9 are
    // blended to 3377 and 2695.
    const float x = static_cast<float>(s) * 17.0f / 4095.0f;
    const int k = static_cast<int>(x);
    // At setting 4095 k is already 17; without the limit, at(18) would throw.
    const int k2 = std::min(k + 1, 17);
    const auto& table = vu371DacTable();
    const auto& a = table.at(static_cast<std::uint8_t>(k));
    const auto& b = table.at(static_cast<std::uint8_t>(k2));
    const float fraction = x - static_cast<float>(k);
    // Computed in floating point because the second column falls, which makes hi - lo negative.
    const auto interpolate = [&](std::uint16_t lo, std::uint16_t hi) {
        return static_cast<std::uint32_t>(std::lround(
            (static_cast<float>(hi) - static_cast<float>(lo)) * fraction + static_cast<float>(lo)));
    };
    const std::uint32_t first = interpolate(a.first, b.first);
    const std::uint32_t second = interpolate(a.second, b.second);
    // The second value fills the upper 16 bits. Setting 0 gives 0x0FD80000 and setting 4095 gives
    // 0x00000FD8.
    return second * 65536u + first;
}

const std::set<BandRange>& vu371BandCodes()
{
    static const std::set<BandRange> table{{0.0, 7.5e9, 15}, {7.5e9, 15e9, 15}, {15e9, 30e9, 15}};
    return table;
}

BandCode vu371BandCode(double f)
{
    BandCode result;
    for (const auto& range : vu371BandCodes()) {
        // Both ends are inclusive, so 7.5e9 fits two ranges and the first in set order wins. A
        // frequency outside the ranges, or NaN, returns the default BandCode.
        if (range.lower <= f && f <= range.upper) {
            result.code = range.code;
            break;
        }
    }
    return result;
}

} // namespace sdk
