// Reading a file that a user or a remote client named: only a regular file, within the size its
// kind allows, never waiting on a pipe or reading a device without end.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <expected>
#include <memory>

namespace dud::utils {

enum class NamedFileError {
    CannotOpen,     // missing, or not readable by the user
    NotRegularFile, // a folder, FIFO, socket or device (such as /dev/zero or /dev/urandom)
    TooLarge,       // larger than its kind allows
    CannotRead,     // an error while reading
};

// The largest file of each kind the program reads when a user or a client names it.
namespace fileLimits {
inline constexpr qint64 MiB = qint64(1) << 20;
// The simulation bench file.
inline constexpr qint64 benchFile = 1 * MiB;
// Connector files, limit and ripple lines, loss tables, segment tables, the data of a trace source.
inline constexpr qint64 textTable = 16 * MiB;
// Calibration kit files (their standards may carry measured data) and report templates.
inline constexpr qint64 calibrationKit = 64 * MiB;
inline constexpr qint64 reportTemplate = 64 * MiB;
// A stored state archive, the sum of what it unpacks to and the number of its entries. The entries
// hold the largest set-up of channels and traces the program makes (the application state checks
// it against the channels' and traces' bounds): the state file, and for each of 32 channels its
// folders and fixture files and 128 traces (64 of their own, 64 brought by diagrams), each a folder
// with a data file and a memory folder.
inline constexpr qint64 stateArchive = 64 * MiB;
inline constexpr qint64 stateUnpacked = 256 * MiB;
inline constexpr int stateEntries = 16384;
// Correction files: calibration correctors, power, receiver and cable corrections.
inline constexpr qint64 correctionFile = 1024 * MiB;
// Touchstone files (fixtures, devices under test, loss tables, recalled networks).
inline constexpr qint64 touchstone = 2048 * MiB;
} // namespace fileLimits

// Opens a named file for reading when it is a regular file (links followed) of at most `limit`
// bytes. A folder, FIFO, socket or device is refused at once: opening does not wait for a writer.
// Qt resources (":/...") are opened as they are, under the same size limit. `mode` adds flags to
// ReadOnly (such as Text).
std::expected<std::unique_ptr<QFile>, NamedFileError> openNamedFile(const QString& path, qint64 limit,
                                                                   QIODevice::OpenMode mode = {});

// The whole content of a named file under the same rules; a file that grows past `limit` while it
// is read is refused too.
std::expected<QByteArray, NamedFileError> readNamedFile(const QString& path, qint64 limit);

// A sentence for the user: what went wrong with the file at `path`.
QString namedFileErrorText(NamedFileError error, const QString& path);

} // namespace dud::utils
