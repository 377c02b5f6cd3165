// The user characterization of an ACM module. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class AcmCharacterizationProcess
{
public:
    enum class ErrorCode {
        Unknown = 1,
        NoAcmDevice,
        NoChannel,
        NotWritable,
        NoPorts,
        OperationInProgress,
        AcmReplyError,
        LimitsNotSatisfied,
        GridDiffers,
        MeasurementFailed,
        ConfigurationChanged,
        TemperatureReadFailed,
        WriteFailed,
        OrientationFailed,
        CalibrationNotCovering,
    };

    static const std::error_category& errorCategory();
    // The text of a code; null-free for every value.
    static const char* errorMessage(ErrorCode code);
};

std::error_code make_error_code(AcmCharacterizationProcess::ErrorCode code);
using AcmCharacterizationProcessError = utils::EnumError<AcmCharacterizationProcess::ErrorCode>;

} // namespace dud::core
