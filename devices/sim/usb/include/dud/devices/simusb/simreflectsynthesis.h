// The point frequency that the synthesizer words of a point record set on the zek703 and zuvi486d, the zuvi2
// and zuvi73 and the zuvi371: the instrument turns the words it receives back into the frequency its source
// puts out.
//
// Unit block (ten bytes, zek703/zuvi486d LO and all three WD73 units): reference divider in byte 3 bits 4-6,
// integer bit 0 in byte 4 bit 7 and bits 1-8 in byte 5, output divider exponent p in byte 4 bits 4-6, the
// multiplier in byte 4 bits 2-3 (1: 2, 2: 4), the upper 16 fraction bits at 6-7 and the lower 8 at 9. It
// sets ((fraction16 x 256 + fraction8) / 2^24 + integer) x reference / divider x multiplier / 2^p.
//
// zek703 and zuvi486d (full point record): the source VCO at 112 MHz x (N + F / (2^32 - 1)), N at 6, F's high
// half at 12 and low half at 14; the LO unit block at 20 on 64 MHz. The LO runs 3.1875 MHz above the point,
// tripled above 4.8 GHz, and puts out its setting plus 22.89 Hz (above 4.8 GHz) or 7.63 Hz over twice 2^p;
// the source divides its VCO by the ratio its output divider takes for the point. The point is the source's
// output at the ratio of the LO's point; an LO that names no such point (the fixed 88.1875 MHz LO) leaves the
// source's VCO at the first ratio whose range holds the quotient.
//
// zuvi2 and zuvi73: the source (unit 1 at 2) less the first LO (unit 3 of the last unit-3 load) on 38.4 MHz.
//
// zuvi371: block A at 15 is the source: the control byte (bit 3 on, bit 4 below 15 GHz, bit 5 the reference:
// 100 MHz, else 98.461538 MHz), the divider byte at 19 (bits 0-4: code 0-17 of the dividers 2 ... 768, 31 no
// division), INT at 21 and FRAC at 22-25. The VCO at (INT + FRAC / (2^32 - 1)) x reference; the point is the
// VCO over the divider, or with code 31 the VCO itself below 15 GHz and twice the VCO above.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace dud::devices::simusb::reflectsynth {

// The frequency (Hz) a ten-byte unit block sets on a reference (Hz); nothing for a block of no setting.
std::optional<double> unitFrequency(std::span<const std::uint8_t> block, double reference);

// The ratio of the zek703's source output divider at a point frequency (1: direct).
int h703OutputRatio(double frequency);

std::optional<double> h703PointFrequency(std::span<const std::uint8_t> record);
std::optional<double> wd73PointFrequency(std::span<const std::uint8_t> record,
                                         std::span<const std::uint8_t> firstLoBlock);
std::optional<double> vu371PointFrequency(std::span<const std::uint8_t> record);

} // namespace dud::devices::simusb::reflectsynth
