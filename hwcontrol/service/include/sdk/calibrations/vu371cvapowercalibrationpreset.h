// What the VU371's CVA power calibration runs with: its default frequency plan (ten segments, 392 points;
// below each band edge at 2.5, 5, 7.5 and 15 GHz nine points 1 Hz apart) and its preset (the model's IF
// bandwidths, a 70 dB margin over a 140 dB noise offset from 10 kHz down, level codes 0, 25, ... 4075, 4095).
#pragma once

#include <sdk/calibrations/cvapowercalibrationadaptor.h>

namespace sdk {
struct DeviceSpec;
}

namespace sdk::service::calibrations::vu371cva {

inline constexpr double kMinSignalToNoise = 70.0;
inline constexpr double kNoiseFloorOffset = 140.0;
inline constexpr double kMaxIfBandwidth = 10000.0;

FrequencyPlan defaultPlan();
// 165 codes.
std::vector<std::uint16_t> presetCodes();
// The preset of the model (its IF bandwidths in the registry's order; none without a spec).
CVAPowerCalibrationPreset preset(const DeviceSpec* spec);

} // namespace sdk::service::calibrations::vu371cva
