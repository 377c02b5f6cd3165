// The DAC profile of a model: its default power algorithm version, the DAC code limits and defaults of
// each algorithm version, and the level-code encodings of the power steps.
#pragma once

#include <cstdint>

namespace sdk {

struct DeviceSpec;

// The power algorithm version a model starts with (the factory configuration may replace it).
std::int32_t powerAlgorithmOf(const DeviceSpec& spec);
// The largest DAC code of the model's converter: 65535 or 4095.
std::int32_t maximumDacCode(const DeviceSpec& spec);
// The DAC code that uncalibrated powers use, by algorithm version.
std::int32_t defaultDacCode(std::int32_t algorithm);
// The default DAC code of the model's default algorithm version.
std::int32_t defaultDacCodeOf(const DeviceSpec& spec);
// The highest DAC code that the power search accepts for the lower step.
std::int32_t upperDacLimit(std::int32_t algorithm, const DeviceSpec& spec);
// The DAC code at which the third calibration point was measured (the minimum DAC code).
std::int32_t referenceDacCode(std::int32_t algorithm);
// The register code of a power step, 16 bits: high byte << 8 | low byte by the algorithm version's layout.
std::int32_t levelCodeFor(std::int32_t algorithm, std::int32_t step);
// The level DAC table of algorithm version 10: the entry of the greatest index not above `index`, the first
// below 0 and the last above 34.
std::int32_t levelDacTable(std::int32_t index);

} // namespace sdk
