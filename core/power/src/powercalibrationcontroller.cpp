#include <dud/core/power/powercalibrationcontroller.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& PowerCalibrationController::errorCategory()
{
    static const MessageTableCategory category("power calibration controller", {
        "Required power calibration data is unavailable.",
        "Cannot start a new measurement while one is already in progress.",
        "No VNA device associated with the calibration controller.",
        "No power sensor associated with the calibration controller.",
        "The specified port index is invalid for the current channel.",
        "The channel measurement does not support power measurement on the given port.",
    });
    return category;
}

std::error_code make_error_code(PowerCalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), PowerCalibrationController::errorCategory()};
}

} // namespace dud::core
