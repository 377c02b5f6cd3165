// The per-channel calibration measurements and error-term solving. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class CalibrationController
{
public:
    enum class ErrorCode {
        Unknown = 1,
        DataUnavailable,
        NoVnaDevice,
        NoKit,
        InvalidPorts,
        InvalidPortCount,
        InvalidClassType,
        NoSuitableConnector,
        NoSuitableStandard,
        SubclassMismatch,
        MeasurementInProgress,
        InvalidMeasurement,
        TermsCalculationFailed,
    };

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(CalibrationController::ErrorCode code);
using CalibrationControllerError = utils::EnumError<CalibrationController::ErrorCode>;

} // namespace dud::core
