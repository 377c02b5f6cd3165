// The predefined frequency plans of the factory calibration sections: a section stores a plan code (1 to
// 65) instead of its frequencies, and the code expands to the list of calibration frequencies.
#pragma once

#include <cstdint>
#include <expected>
#include <system_error>
#include <vector>

namespace sdk {

// The calibration frequencies (Hz) of a plan code; the last segment of the plans 1 to 37, and of the others
// where it is stored as 0, ends at `maxFrequency`. A code of 0 or above 65 names no plan: "Eeeprom header
// error." (general error 2).
std::expected<std::vector<double>, std::error_code> calibrationFrequencies(std::uint16_t code,
                                                                           double maxFrequency);

inline constexpr std::uint16_t kCalibrationPlanCount = 65;

// One segment of a plan as the plan table holds it.
struct CalibrationPlanSegment
{
    double start = 0.0; // Hz
    double stop = 0.0;  // Hz
    std::int32_t points = 0;
};
// The segments of a plan code, the last one ending at `maxFrequency`; empty for a code of 0 or above 65.
std::vector<CalibrationPlanSegment> calibrationPlanSegments(std::uint16_t code, double maxFrequency);

} // namespace sdk
