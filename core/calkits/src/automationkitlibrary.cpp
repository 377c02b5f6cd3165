#include <dud/core/calkits/automationkitlibrary.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

const std::error_category& AutomationKitLibrary::errorCategory()
{
    static const MessageTableCategory category("automation kit library", {
        "Invalid calibration kit index (must be positive).",
        "A calibration kit with the requested index already exists.",
        "No calibration kit with the requested index exists.",
        "The calibration kit is predefined and cannot be modified.",
    });
    return category;
}

std::error_code make_error_code(AutomationKitLibrary::ErrorCode code)
{
    return {static_cast<int>(code), AutomationKitLibrary::errorCategory()};
}

AutomationKitLibrary::AutomationKitLibrary(CalibrationKitLibrary* kitLibrary, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(kitLibrary)
}

AutomationKitLibrary::~AutomationKitLibrary() = default;

} // namespace dud::core
