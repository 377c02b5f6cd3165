#include <dud/core/acm/acmcalibrationprocess.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& AcmCalibrationProcess::errorCategory()
{
    static const MessageTableCategory category("acm calibration process", {
        "No ACM device associated with the calibration process.",
        "No VNA device associated with the calibration process.",
        "No channel associated with the calibration process.",
        "The ACM device calibration kit is not configured.",
        "The ACM device reply contains an error.",
        "Failed to choose the calibration type.",
        "Failed to create the measurement.",
        "Failed to create the corrector.",
        "The channel's measurement is invalid for the requested operation.",
        "Cannot start the operation while another operation is still in progress.",
        "The channel configuration changed while a measurement was in progress.",
        "Automatic orientation failed to determine the VNA-to-ACM port mapping.",
        "The selected ACM characterization slot is empty.",
        "The selected ACM characterization could not be read.",
        "The channel stimulus is outside the ACM characterization frequency range.",
    });
    return category;
}

std::error_code make_error_code(AcmCalibrationProcess::ErrorCode code)
{
    return {static_cast<int>(code), AcmCalibrationProcess::errorCategory()};
}

} // namespace dud::core
