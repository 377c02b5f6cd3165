// The factory correction files of an emulated zuvi371 as its file memory holds them, written from the file
// tables: "terms_fp.bin" (a frequency-plan file: tag "TERMS" and three zero bytes, version 1, segment count,
// then per segment start and stop as doubles and the point count as a signed 32-bit word),
// "terms_port_1.bin" (tag, version 1, time, reading, kind 1, point count, then Ed, Er and Es as complex
// doubles) and "receiver_port_1.bin" (tag "RECEIVER", version 1, time, temperature, the frequency-plan block,
// one float coefficient per point) and "power_port_1.bin" (tag "POWERS", version 1, time, temperature, the
// frequency-plan block, the code count K, K codes, then per plan point the K levels as floats). The terms are
// the error box of the instrument's one-port measurement on one linear segment; the receiver coefficients are
// 1; the power table holds the union codes of the instrument's DAC word pairs and the levels they give
// (simreflectsource.h).
#pragma once

#include <dud/devices/simusb/simreflectbench.h>

#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dud::devices::simusb {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>>
vu371FactoryFiles(const SimReflectBench& bench, double low, double high, std::int32_t points);

// The factory correction files of an emulated vi4817: terms files of kind 2 for both ports (the terms of the
// instrument's own error boxes, those of the ratios its receivers read, each port's with Et of the transmission
// into it from the other), receiver files of coefficient 1 for ports 1 and 2, "power_port_1.bin" of one power correction
// record (frequency plan, reference code, settings, calibrated settings, codes, setting powers and code
// offsets) and "ifsw_port_1.bin" (tag
// "IFSWCORR", version 1, two opaque words, the record count, then 22-byte records of IF index, port, a zero
// byte, receiver and the reading as two doubles): 1 on every path but the test receivers' on the IF indices
// other than 1, which read `otherIfTestReading` (the coefficient of such a path is the IF-1 reading over it).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>>
vi4817FactoryFiles(double low, double high, std::int32_t points, std::complex<double> otherIfTestReading = 1.0);

} // namespace dud::devices::simusb
