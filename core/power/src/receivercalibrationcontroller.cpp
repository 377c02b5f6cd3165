#include <dud/core/power/receivercalibrationcontroller.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& ReceiverCalibrationController::errorCategory()
{
    static const MessageTableCategory category("receiver calibration controller", {
        "Required receiver calibration data is unavailable.",
        "Cannot start a new measurement while one is already in progress.",
        "No VNA device associated with the calibration controller.",
        "The specified port index is invalid for the current channel.",
        "The channel measurement does not support receiver measurement on the given port.",
    });
    return category;
}

std::error_code make_error_code(ReceiverCalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), ReceiverCalibrationController::errorCategory()};
}

} // namespace dud::core
