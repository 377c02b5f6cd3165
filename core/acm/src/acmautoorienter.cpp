#include <dud/core/acm/acmautoorienter.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& AcmAutoOrienter::errorCategory()
{
    static const MessageTableCategory category("acm auto orienter", {
        "No ACM device associated with the orientation process.",
        "The channel's measurement is invalid for reflection measurements.",
        "The ACM exposes no port that supports both Short and Load.",
        "The ACM device reply contains an error.",
        "No VNA port produced a usable signal during orientation.",
        "Orientation could not map every requested port.",
        "Orientation produced an ambiguous VNA/ACM port mapping.",
        "The orientation process was canceled.",
    });
    return category;
}

std::error_code make_error_code(AcmAutoOrienter::ErrorCode code)
{
    return {static_cast<int>(code), AcmAutoOrienter::errorCategory()};
}

} // namespace dud::core
