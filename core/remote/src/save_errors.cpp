/*
 * Turns the reasons a file save can fail into remote errors with code -250 and a readable text.
 */
#include <dud/core/remote/save_errors.h>

#include <dud/automation/automation_error.h>
#include <dud/core/files/filewriteerror.h>

namespace dud::core {

const char* saveErrorDetail(utils::FileSaveError error)
{
    switch (error) {
    case utils::FileSaveError::DiskFull:
        return "The disk is full";
    case utils::FileSaveError::CannotCreate:
        return "The file could not be created";
    case utils::FileSaveError::CannotWrite:
        // Shares the general text below, which also serves any value without a case.
        break;
    }
    return "The file could not be written";
}

void throwSaveError(utils::FileSaveError error)
{
    throw automation::AutomationError(-250, saveErrorDetail(error));
}

QFuture<void> withRemoteSaveErrors(QFuture<void> future)
{
    // Only FileWriteError is translated; other exceptions stay in the returned future, and the
    // error thrown here becomes that future's failure.
    return future.onFailed([](const FileWriteError& error) { throwSaveError(error.reason()); });
}

} // namespace dud::core
