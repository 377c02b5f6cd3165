// Automatic detection of how an ACM module is connected to the analyzer ports. The error codes of its operations come with their category.
#pragma once

#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class AcmAutoOrienter
{
public:
    enum class ErrorCode {
        Unknown = 1,
        NoAcmDevice,
        InvalidReflectionMeasurement,
        NoShortLoadPort,
        AcmReplyError,
        NoUsableSignal,
        IncompleteMapping,
        AmbiguousMapping,
        Canceled,
    };

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(AcmAutoOrienter::ErrorCode code);
using AcmAutoOrienterError = utils::EnumError<AcmAutoOrienter::ErrorCode>;

} // namespace dud::core
