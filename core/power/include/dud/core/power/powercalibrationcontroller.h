// The per-channel source-power calibration measurements. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class PowerCalibrationController
{
public:
    enum class ErrorCode {
        Unknown = 1,
        DataUnavailable,
        MeasurementInProgress,
        NoVnaDevice,
        NoPowerSensor,
        InvalidPort,
        PowerNotSupported,
    };

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(PowerCalibrationController::ErrorCode code);
using PowerCalibrationControllerError = utils::EnumError<PowerCalibrationController::ErrorCode>;

} // namespace dud::core
