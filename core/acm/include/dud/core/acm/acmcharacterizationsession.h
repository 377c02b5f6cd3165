// The ports, pairs and sweep grid one ACM characterization measures. The error codes of its operations come with their category.
#pragma once

#include <dud/core/acm/acmcharacterizationrecords.h>
#include <dud/utils/error.h>

#include <system_error>

namespace dud::core {

class AcmCharacterizationSession
{
public:
    enum class ErrorCode {
        Unknown = 1,
        EmptyPathSet,
        NotRepresentable,
        TooManySegments,
        ZeroSpan,
        TooManyPoints,
        HeaderRequired,
        GridDiffersFromHeader,
        NoSteps,
        StepsNotSubmitted,
        StepOutOfRange,
        ValuesCountMismatch,
        PointCountMismatch,
    };

    // The ports and port pairs the session measures.
    using PathSet = AcmCharacterizationPathSet;

    static const std::error_category& errorCategory();
};

std::error_code make_error_code(AcmCharacterizationSession::ErrorCode code);
using AcmCharacterizationSessionError = utils::EnumError<AcmCharacterizationSession::ErrorCode>;

} // namespace dud::core
