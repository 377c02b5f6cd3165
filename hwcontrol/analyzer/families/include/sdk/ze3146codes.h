// The ZE3146 frequency plan: per frequency a code of 0 to 5 and a one-bit flag from two dense tables, and
// a pair of codes from a table of frequency bands that replaces the flag inside the listed bands.
#pragma once

#include <cstdint>
#include <span>

namespace sdk::ze3146 {

// One band row, 32 bytes as the synthesizer's band clamp reads it.
struct BandRow
{
    double lower = 0.0; // Hz
    double upper = 0.0; // Hz
    std::uint8_t code0 = 0;
    std::uint8_t code1 = 0;
    std::uint8_t zero[6] = {};
    double limit = 0.0; // 1000 to 300000
};
static_assert(sizeof(BandRow) == 32);

// 139 rows ordered by frequency, with gaps between them.
std::span<const BandRow> bandTable();

// The dense tables: below 30 MHz indexed by round(f / 1 kHz), from 30 MHz on by round((f - 30 MHz) / 50 kHz).
std::span<const std::uint8_t> lowCodes();  // 30001 entries
std::span<const std::uint8_t> lowFlags();  // 30001 entries
std::span<const std::uint8_t> highCodes(); // 179401 entries
std::span<const std::uint8_t> highFlags(); // 179401 entries

inline constexpr double kHighTableStart = 30'000'000.0;

// Writes the code and the flag of the frequency (frequencies beyond the tables take the last entry, below
// the start the first) and returns the flag.
std::uint8_t lookupFrequencyCodes(double frequencyHz, int& code, std::uint8_t& flag);
// Writes the codes of the first band that holds the frequency (edges included); nothing when none does.
void lookupBandCodes(double frequencyHz, std::uint8_t& code1, std::uint8_t& code0);

} // namespace sdk::ze3146
