/*
 * Turns the error codes of the calibration controller into std::error_code values with readable
 * messages. make_error_code pairs the enumerator's number with the one category object, which
 * holds the message table.
 */
#include <dud/core/calibration/calibrationcontroller.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& CalibrationController::errorCategory()
{
    // Error codes compare their categories by address, so there has to be a single instance; the
    // local static is built on first use, thread-safely. The texts carry no codes beside them, so
    // their order has to follow the enumerators of ErrorCode.
    static const MessageTableCategory category(
        "calibration controller",
        {
            "Required calibration data is unavailable.",
            "No VNA device associated with the calibration controller.",
            "No calibration kit associated with the calibration controller.",
            "One or more port indices are invalid for the associated VNA device.",
            "Invalid port count for the selected calibration type.",
            "Invalid class type for the requested measurement.",
            "No suitable connector found for the requested measurement.",
            "No suitable standard found for the requested measurement.",
            "The selected subclass does not match the available standards.",
            "Cannot change calibration settings while a measurement is in progress.",
            "The channel's measurement is invalid for the requested operation.",
            "Error terms calculation failed during the calibration process.",
        });
    return category;
}

std::error_code make_error_code(CalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), CalibrationController::errorCategory()};
}

} // namespace dud::core
