/*
 * Lets a remote caller list, add and delete calibration kits by their index, with an error code
 * for each refusal. Each request checks its preconditions first, then changes the
 * CalibrationKitLibrary and has the result written to disk before it reports success. A failed
 * write is undone or never applied, so the kits in memory do not run ahead of the files.
 */
#include <dud/core/calkits/automationkitlibrary.h>

#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/collections/errorcategory.h>

#include <algorithm>

namespace dud::core {

const std::error_category& AutomationKitLibrary::errorCategory()
{
    // Static because a std::error_code keeps only a pointer to its category and categories compare
    // by address: there must be one object that outlives the codes.
    static const MessageTableCategory category(
        "automation kit library", {
                                      "Invalid calibration kit index (must be positive).",
                                      "A calibration kit with the requested index already exists.",
                                      "No calibration kit with the requested index exists.",
                                      "The calibration kit is predefined and cannot be modified.",
                                      "The calibration kit could not be written; it was not added.",
                                      "The calibration kits could not be written; the kit was not deleted.",
                                  });
    return category;
}

std::error_code make_error_code(AutomationKitLibrary::ErrorCode code)
{
    return {static_cast<int>(code), AutomationKitLibrary::errorCategory()};
}

AutomationKitLibrary::AutomationKitLibrary(utils::Association<CalibrationKitLibrary> library)
    : m_library(library)
{}

std::vector<int> AutomationKitLibrary::kitIndices() const
{
    std::vector<int> indices;
    if (!m_library)
        return indices;
    for (const CalibrationKitDecorator* kit : *m_library->kits())
        indices.push_back(kit->kitIndex());
    // The collection keeps its kits in the order they were added, which need not follow their
    // indices.
    std::sort(indices.begin(), indices.end());
    return indices;
}

std::expected<void, AutomationKitLibraryError> AutomationKitLibrary::requestAddKit(int index)
{
    if (index <= 0)
        return std::unexpected(ErrorCode::InvalidKitIndex);
    if (!m_library)
        return std::unexpected(ErrorCode::Generic);
    if (m_library->kits()->kitByIndex(index) != nullptr)
        return std::unexpected(ErrorCode::KitIndexExists);
    CalibrationKitDecorator* kit = m_library->addKit();
    if (kit == nullptr)
        return std::unexpected(ErrorCode::Generic);
    kit->setKitIndex(index);
    // setKitIndex may store another index than the one asked for when a validator is set, so the
    // result is compared and a kit with the wrong number is taken out again.
    if (kit->kitIndex() != index) {
        m_library->removeKit(kit);
        return std::unexpected(ErrorCode::KitIndexExists);
    }
    if (!m_library->saveNow()) {
        m_library->takeBackUnwrittenKit(kit);
        return std::unexpected(ErrorCode::KitNotWritten);
    }
    return {};
}

std::optional<utils::FileSaveError> AutomationKitLibrary::lastSaveError() const
{
    return m_library ? m_library->lastSaveError() : std::nullopt;
}

std::expected<void, AutomationKitLibraryError> AutomationKitLibrary::requestRemoveKit(int index)
{
    CalibrationKitDecorator* kit = m_library ? m_library->kits()->kitByIndex(index) : nullptr;
    if (kit == nullptr)
        return std::unexpected(ErrorCode::KitNotFound);
    if (kit->isPredefined())
        return std::unexpected(ErrorCode::KitIsPredefined);
    // Writes the library without the kit first; the kit is still there if this fails.
    if (!m_library->removeKitOnceWritten(kit))
        return std::unexpected(ErrorCode::KitRemovalNotWritten);
    return {};
}

} // namespace dud::core
