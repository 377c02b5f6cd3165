// The per-channel receiver calibration measurements. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class ReceiverCalibrationController
{
public:
    enum class ErrorCode {
        Unknown = 1,
        DataUnavailable,
        MeasurementInProgress,
        NoVnaDevice,
        InvalidPort,
        ReceiverNotSupported,
    };

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(ReceiverCalibrationController::ErrorCode code);
using ReceiverCalibrationControllerError = utils::EnumError<ReceiverCalibrationController::ErrorCode>;

} // namespace dud::core
