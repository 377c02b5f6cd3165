// How a failed file save reaches a remote client: "Mass storage error" (-250) with why, the disk
// being full or the write failing.
#pragma once

#include <dud/utils/savefile.h>

#include <QFuture>

namespace dud::core {

// The text the error adds to "Mass storage error".
const char* saveErrorDetail(utils::FileSaveError error);
// Throws the remote error of a failed save.
[[noreturn]] void throwSaveError(utils::FileSaveError error);
// The save's future, whose FileWriteError becomes the remote error of that failure.
QFuture<void> withRemoteSaveErrors(QFuture<void> future);

} // namespace dud::core
