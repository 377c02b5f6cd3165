// The Vi4817 frequency functions: the synthesizer divider and the translations between IF frequencies and
// IF indices.
#pragma once

#include <cstdint>

namespace sdk::vi4817 {

// floor(4e8 / f), with 3 replaced by 2; 0 above 4e8 Hz and for a quotient that is not a finite value of
// the 32-bit range (its callers give 0 for a frequency near zero before they ask).
std::uint32_t computeDivider(double frequency);

// 0: 12.9 MHz, 1: 18.6 MHz, any other: 18.5 MHz.
double ifFrequencyOfSelection(std::uint8_t selection);
// 0: 12.9 MHz, 1: 13.2 MHz, 2: 18.6 MHz, any other: 18.5 MHz.
double ifFrequencyOfIndex(std::uint8_t index);
// 12.9 MHz: 0, 13.2 MHz: 1, 18.6 MHz: 2, any other: 3 (each within 1e-13 Hz).
std::uint8_t ifIndexOfFrequency(double frequency);
// The numbering of the stored corrections: 12.9 MHz: 1, 13.2 MHz: 0, 18.6 MHz: 2, any other: 3.
std::uint8_t legacyIfIndexOfFrequency(double frequency);

} // namespace sdk::vi4817
