#include <dud/core/acm/acmcalibrationkitpool.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

namespace {

const std::error_category& category()
{
    static const MessageTableCategory category("acm calibration kit pool", {
        "No ACM device associated with the calibration kit.",
        "The ACM device has incorrect characterization data for the specified index.",
        "The ACM device has no available port states.",
        "The request data is incomplete.",
        "The request is canceled.",
    });
    return category;
}

} // namespace

std::error_code make_error_code(AcmCalibrationKitPool::ErrorCode code)
{
    return {static_cast<int>(code), category()};
}

} // namespace dud::core
