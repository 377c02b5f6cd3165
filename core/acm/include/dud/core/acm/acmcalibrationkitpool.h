// The calibration kits read from an ACM module, per characterization. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class AcmCalibrationKitPool
{
public:
    enum class ErrorCode {
        Unknown = 1,
        NoAcmDevice,
        IncorrectCharacterization,
        NoPortStates,
        IncompleteRequest,
        Canceled,
    };
};

std::error_code make_error_code(AcmCalibrationKitPool::ErrorCode code);
using AcmCalibrationKitPoolError = utils::EnumError<AcmCalibrationKitPool::ErrorCode>;

} // namespace dud::core
