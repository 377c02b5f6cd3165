// Writing a file so that the old one is replaced only by a complete new one: the bytes go into a
// temporary file beside the target, every write is checked, and at the end the file is synced to
// the disk and its size compared with what was written before it is renamed over the target. On
// any failure the temporary file is removed and the old file stays as it was.
#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace dud::utils {

enum class FileSaveError {
    CannotCreate, // the folder is missing or not writable, or the target cannot be replaced
    DiskFull,     // no space left (or the file-size or quota limit reached)
    CannotWrite,  // any other failure to write the bytes or to put the file in place
};

// The temporary file of a write beside its target, made anew under a name no user gives a file
// (".<name>.<random>.zadudo.part") and locked by its writer for as long as the writer has it: the
// lock goes with the writer, so a leftover of a writer that was killed is told from a write under
// way. What it holds is put in place by a rename; a file not put in place is removed.
class PartialFile
{
public:
    // Makes the file (0666 less the umask); isOpen() false on failure, error() the system's error.
    explicit PartialFile(const QString& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const QString& path() const { return m_path; }
    int error() const { return m_error; }
    // Renames the file over target, then lets it go; the system's error, 0 when done. A file that
    // could not be put in place stays for discard() or the destructor.
    int putInPlace(const QString& target);
    // Removes the file and lets it go.
    void discard();

    // Whether a file of that name (no folder) is the temporary file of one of the program's writes.
    static bool isPartialName(const QString& fileName);

private:
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Removes from folder every temporary file of a write (PartialFile) whose writer is gone, as a
// kill leaves it; files of writes under way, of other users and the user's own files (any other
// name, a link, a folder) stay. Called at start for the program's own folders; a SaveFile looks
// through its folder at the first write there in a run.
void removeLeftoverWrites(const QString& folder);

// A write-only device in the manner of QSaveFile, whose commit() checks what is on the disk.
// Writes after the first failure are refused; streams over it see the failure at once.
class SaveFile : public QIODevice
{
public:
    explicit SaveFile(const QString& path);
    ~SaveFile() override; // a file that was not committed is discarded

    // Only write modes (Text is accepted and changes nothing); creates the temporary file.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }

    // Syncs and checks the temporary file and renames it over the target; the device is closed.
    std::expected<void, FileSaveError> commit();
    // Drops what was written; the target is left alone.
    void cancelWriting();

    // The first failure so far (open or write), if any.
    std::optional<FileSaveError> saveError() const { return m_error; }
    // The target (links followed to the file they name).
    QString fileName() const { return m_target; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail(int error);
    void discard();

    QString m_target;
    std::unique_ptr<PartialFile> m_partial;
    qint64 m_written = 0;
    std::optional<FileSaveError> m_error;
};

// Watches the files written on this thread while it lives: a save made of many files (a state
// and every file of its parts) fails as a whole when any one of them fails, whichever part wrote
// it and whatever that part did with the failure. Every SaveFile that cannot be opened, written or
// committed tells the watches of its thread; a writer that fails otherwise (a folder it could not
// make) tells them with record(). Watches nest: each one sees every failure while it lives.
class WriteFailureWatch
{
public:
    WriteFailureWatch();
    ~WriteFailureWatch();
    WriteFailureWatch(const WriteFailureWatch&) = delete;
    WriteFailureWatch& operator=(const WriteFailureWatch&) = delete;

    // The first failure seen, if any, and the file it concerned.
    std::optional<FileSaveError> failure() const { return m_failure; }
    QString failedPath() const { return m_path; }

    // Tells every watch of this thread that the file at path failed.
    static void record(FileSaveError error, const QString& path);

private:
    WriteFailureWatch* m_outer;
    std::optional<FileSaveError> m_failure;
    QString m_path;
};

// The failure of a write, from the system's error number: no room (ENOSPC, EDQUOT, EFBIG) is a
// full disk.
FileSaveError fileSaveErrorOf(int error);

// Whether the disk that holds folder (or, while it is not there, its nearest folder that is) has no
// room for `needed` bytes, a few blocks left counting as none (the writes that failed took what there
// was), or no free file entry on a file system that counts them. A file system that holds no blocks
// (/proc, /sys) or is mounted read-only is never full: it cannot be written.
bool isDiskFull(const QString& folder, qint64 needed = 0);

// Why a file or folder could not be made below folder: on a full disk (isDiskFull) the disk is full;
// anything else, the entry could not be created.
FileSaveError creationErrorIn(const QString& folder);

// Writes the whole of bytes to path through a SaveFile.
std::expected<void, FileSaveError> saveFile(const QString& path, QByteArrayView bytes);

// Why, in a few words for the user: "the disk is full", "the file could not be created" or "the
// write failed".
QString fileSaveReason(FileSaveError error);

// A sentence for the user: the file at path was not saved, and why; the old file is kept.
QString fileSaveErrorText(FileSaveError error, const QString& path);

} // namespace dud::utils
