// The device side of the point records of the reflectometer and zuvi371 request streams: which records are
// point records, their point index, and the data reply that answers one with the two readings of the
// one-port measurement.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dud::devices::simusb {

enum class ReflectStreamForm
{
    Split16, // zek29, zek625, zek703, zuvi486d: low index at 0, page at 30; replies page at 2, floats at 4
    Wd73,    // zuvi2, zuvi73: requests as Split16; replies index at 0, floats at 2
    Wide32   // zuvi371: 32-bit index at 0; replies floats (12, 16) first, then (4, 8)
};

// The point index of a point record; nothing for a control record (16-bit code 0xFF00 and above; 32-bit
// code 0xFFFF0000 and above).
std::optional<std::uint32_t> reflectPointIndex(ReflectStreamForm form, std::span<const std::uint8_t> record);

// The 32-byte data reply of a point with its first and second reading.
std::vector<std::uint8_t> reflectDataReply(ReflectStreamForm form, std::uint32_t point,
                                           std::complex<float> first, std::complex<float> second);

} // namespace dud::devices::simusb
