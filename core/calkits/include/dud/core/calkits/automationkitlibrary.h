// Remote-command access to the kit library: kit indices, adding and removing kits by index.
#pragma once

#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>

#include <expected>
#include <optional>
#include <system_error>
#include <vector>

namespace dud::core {

class CalibrationKitLibrary;

class AutomationKitLibrary
{
public:
    enum class ErrorCode
    {
        Generic = 1,
        InvalidKitIndex,
        KitIndexExists,
        KitNotFound,
        KitIsPredefined,
        KitNotWritten,
        KitRemovalNotWritten,
    };

    static const std::error_category& errorCategory();

    explicit AutomationKitLibrary(utils::Association<CalibrationKitLibrary> library);

    // Every kit index of the library, ascending.
    std::vector<int> kitIndices() const;
    // A kit added stands once the library's files are written; one that cannot be written is taken back
    // (KitNotWritten, lastSaveError says why) and the library is as it was.
    std::expected<void, utils::EnumError<ErrorCode>> requestAddKit(int index);
    // Why the library's files could not be written the last time.
    std::optional<utils::FileSaveError> lastSaveError() const;
    // A kit removed is gone once the library's files are written without it; when they cannot be
    // (KitRemovalNotWritten, lastSaveError says why) the kit stays in the library as it was.
    std::expected<void, utils::EnumError<ErrorCode>> requestRemoveKit(int index);

private:
    utils::Association<CalibrationKitLibrary> m_library;
};

std::error_code make_error_code(AutomationKitLibrary::ErrorCode code);
using AutomationKitLibraryError = utils::EnumError<AutomationKitLibrary::ErrorCode>;

} // namespace dud::core
