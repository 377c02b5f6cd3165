// The "calibration" error category of the service calibrations: every failure of a calibration controller,
// its algorithms and steps is one of these codes.
#pragma once

#include <string>
#include <system_error>

namespace sdk::service::calibrations {

enum class CalibrationError
{
    unitNotFound = 1,
    noCalibrationInProgress = 2,
    notReadyToApply = 3,
    configurationLocked = 4,
    frequencyPlanMissing = 5,
    frequencyPlanFixed = 6,
    frequencyPlanMalformed = 7,
    presetFixed = 8,
    invalidPreset = 9,
    dataMismatch = 10,
    stepNotPrepared = 11,
    deviceUnavailable = 12,
    deviceNotPrepared = 13,
    noReceiverCorrection = 14
};

class CalibrationErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

// The one instance of the category.
const std::error_category& get_calibration_category();
std::error_code make_error_code(CalibrationError error);

} // namespace sdk::service::calibrations

template <> struct std::is_error_code_enum<sdk::service::calibrations::CalibrationError> : std::true_type
{
};
