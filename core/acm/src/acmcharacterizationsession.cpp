#include <dud/core/acm/acmcharacterizationsession.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& AcmCharacterizationSession::errorCategory()
{
    static const MessageTableCategory category("acm characterization session", {
        "The session path set contains no ports and no thru pairs.",
        "The sweep cannot be represented as a characterization grid.",
        "The sweep has more segments than the characterization limits allow.",
        "The sweep frequency span is zero.",
        "The sweep has more points than the characterization limits allow.",
        "A thru-only session requires an already written characterization header.",
        "The sweep grid differs from the existing characterization header.",
        "The session has no measurement steps to run.",
        "Not every measurement step of the session has been submitted.",
        "The measurement step index is out of range.",
        "The submitted values count does not match the step parameters.",
        "A submitted values table does not match the session point count.",
    });
    return category;
}

std::error_code make_error_code(AcmCharacterizationSession::ErrorCode code)
{
    return {static_cast<int>(code), AcmCharacterizationSession::errorCategory()};
}

} // namespace dud::core
