// The automatic calibration with an ACM module. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class AcmCalibrationProcess
{
public:
    enum class ErrorCode {
        Unknown = 1,
        NoAcmDevice,
        NoVnaDevice,
        NoChannel,
        KitNotConfigured,
        AcmReplyError,
        CalibrationTypeFailed,
        MeasurementFailed,
        CorrectorFailed,
        InvalidMeasurement,
        OperationInProgress,
        ConfigurationChanged,
        OrientationFailed,
        EmptyCharacterizationSlot,
        CharacterizationReadFailed,
        StimulusOutOfRange,
    };

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(AcmCalibrationProcess::ErrorCode code);
using AcmCalibrationProcessError = utils::EnumError<AcmCalibrationProcess::ErrorCode>;

} // namespace dud::core
