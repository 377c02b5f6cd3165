/*
 * Gives calibration failures their own std::error_category, so that they travel as plain
 * std::error_code values beside system errors. make_error_code pairs an enumerator's number with
 * the shared category object, and message() later casts that number back to pick its text.
 */
#include <sdk/calibrations/calibrationerrors.h>

namespace sdk::service::calibrations {

const char* CalibrationErrorCategory::name() const noexcept
{
    return "calibration";
}

std::string CalibrationErrorCategory::message(int value) const
{
    // The switch has no default branch, so a number that matches no enumerator falls through to
    // the general text after it. A new enumerator needs a case here, or it will be reported as
    // unknown.
    switch (static_cast<CalibrationError>(value)) {
    case CalibrationError::unitNotFound:
        return "Unknown calibration unit";
    case CalibrationError::noCalibrationInProgress:
        return "No calibration is in progress for this unit";
    case CalibrationError::notReadyToApply:
        return "Calibration is not ready to apply";
    case CalibrationError::configurationLocked:
        return "The configuration cannot change while a calibration is in progress";
    case CalibrationError::frequencyPlanMissing:
        return "A frequency plan must be set before calibrating";
    case CalibrationError::frequencyPlanFixed:
        return "The frequency plan is fixed and cannot be changed";
    case CalibrationError::frequencyPlanMalformed:
        return "The frequency plan is not well-formed";
    case CalibrationError::presetFixed:
        return "The preset is fixed and cannot be changed";
    case CalibrationError::invalidPreset:
        return "Invalid preset";
    case CalibrationError::dataMismatch:
        return "Measured data does not match the calibration";
    case CalibrationError::stepNotPrepared:
        return "The calibration step is not prepared";
    case CalibrationError::deviceUnavailable:
        return "The device is not available";
    case CalibrationError::deviceNotPrepared:
        return "The device is not prepared for calibration";
    case CalibrationError::noReceiverCorrection:
        return "The device has no valid factory receiver correction to measure power with";
    }
    return "Unknown calibration error";
}

const std::error_category& get_calibration_category()
{
    // Error categories are compared by address, so all codes must refer to this one object; a
    // second instance would make equal errors compare as different. It is created on first use,
    // and the language makes that initialization thread-safe.
    static const CalibrationErrorCategory category;
    return category;
}

std::error_code make_error_code(CalibrationError error)
{
    return {static_cast<int>(error), get_calibration_category()};
}

} // namespace sdk::service::calibrations
