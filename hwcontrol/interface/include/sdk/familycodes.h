// Small per-family code tables: Ravuvi system-terms codes, the P5471 VCO band table and the
// DAC and band codes of the "zuvi371" reflectometer.
#pragma once

#include <sdk/model.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sdk {

struct SystemTermsCodeEntry
{
    Model model;
    std::int32_t revision = 0;
    std::uint16_t code = 0;
};

// Fixes what makes an entry unique in the set: model first, then revision. The code takes no part,
// so a second entry with the same model and revision is a duplicate and is not inserted.
struct SystemTermsCodeOrder
{
    bool operator()(const SystemTermsCodeEntry& a, const SystemTermsCodeEntry& b) const
    {
        // The hash is compared as a signed number, so a value with its top bit set turns negative
        // and sorts first: 0x8000000000000000 comes before 1.
        const auto am = static_cast<std::int64_t>(a.model.value());
        const auto bm = static_cast<std::int64_t>(b.model.value());
        return am != bm ? am < bm : a.revision < b.revision;
    }
};

using SystemTermsCodeTable = std::set<SystemTermsCodeEntry, SystemTermsCodeOrder>;

struct VcoBandPoint
{
    double frequency = 0.0;
    std::uint16_t code = 0;
};

struct BandRange
{
    double lower = 0.0;
    double upper = 0.0;
    std::uint8_t code = 0;

    // Only the lower bound counts, so a std::set holds one range per lower bound and does not
    // notice ranges that overlap.
    friend bool operator<(const BandRange& a, const BandRange& b) { return a.lower < b.lower; }
};

struct BandCode
{
    std::uint8_t code = 63;
    std::uint8_t extra = 20;
};

const SystemTermsCodeTable& ravuviSystemTermsCodes();
std::optional<std::uint16_t> ravuviSystemTermsCode(Model model, std::int32_t revision);

std::span<const VcoBandPoint> vcoBandTable();
std::uint16_t vcoBandCode(std::span<const VcoBandPoint> table, double frequency);
inline std::uint16_t vcoBandCode(double frequency)
{
    return vcoBandCode(vcoBandTable(), frequency);
}

// The keys are 8 bits wide while vu371DacPair takes 16, so a setting above 255 has no key of its
// own.
const std::unordered_map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>>& vu371DacTable();
// Low 16 bits: first code, high 16 bits: second code.
std::uint32_t vu371DacPair(std::uint16_t setting);

const std::set<BandRange>& vu371BandCodes();
BandCode vu371BandCode(double frequency);

} // namespace sdk
