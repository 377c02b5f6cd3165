// Writes a directory the program keeps for the user (kits, connectors, the default state) anew
// without ever losing the old one: the new contents go into a fresh hidden sibling directory
// (".<name>.new"), which takes the old one's place only once every file is written. The old one
// is set aside (".<name>.old") between the two renames; recover() puts it back when a kill came
// between them. The writer holds a lock on its staging directory while it lives: one left by a
// writer that was killed is removed at the next start or write, one under way (another run of the
// program) is waited for.
#pragma once

#include <dud/utils/savefile.h>

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace dud::utils {

class UserDirectoryWriter
{
public:
    // target: the directory whose contents are replaced (it need not exist).
    explicit UserDirectoryWriter(const QString& target);
    // Staged contents that were not committed are removed.
    ~UserDirectoryWriter();
    UserDirectoryWriter(const UserDirectoryWriter&) = delete;
    UserDirectoryWriter& operator=(const UserDirectoryWriter&) = delete;

    // Prepares an empty staging directory; false when it cannot be created.
    bool begin();
    // A path inside the staging directory, for writers that open files themselves.
    QString stagingPath(const QString& relative) const;
    bool makeDirectory(const QString& relative);
    bool writeFile(const QString& relative, const QByteArray& contents);
    // Carries a file of the current target over as it is (one the program could not read and
    // so does not write itself); a failure makes the commit fail, so nothing is lost.
    bool keep(const QString& relative);
    // Carries over every entry of the current target (at any depth, hidden ones, links, FIFOs and
    // files of any name) except the files named in owned (relative paths), which the caller writes
    // anew or drops; folders are made again. The user's own files in the folder survive a save.
    bool keepAllExcept(const QSet<QString>& owned);
    // True when the staging directory already holds that name (a kept file).
    bool isTaken(const QString& relative) const;
    // Puts the staged contents in place of the target; on failure the target is left as it was.
    bool commit();
    // Why the first failing step failed (meaningful once a step returned false).
    FileSaveError error() const { return m_error; }

    // Before reading: a replacement interrupted between its two renames left the previous
    // contents aside; they are put back. Previous contents left aside after a replacement that
    // was done are removed, and so are a staging directory whose writer is gone and the
    // temporary files of writes beside the target whose writers are gone.
    static void recover(const QString& target);

    // The name a file written into the staging directory of a writer of this thread takes once
    // that writer has committed (its path below the target); any other path as it is.
    static QString committedPath(const QString& path);

private:
    UserDirectoryWriter* m_outer = nullptr;
    bool m_registered = false;
    QString m_target;
    QString m_staging;
    bool m_ok = false;
    bool m_staged = false;
    int m_stagingLock = -1; // the staging directory, locked while this writer has it
    FileSaveError m_error = FileSaveError::CannotCreate;
};

// A file the program wrote or read whole, known by where it is and by what the system tells of it
// (device, inode, size, modification time). While that file stays as it was, a save that would
// write the same contents again gives the file a second name instead: nothing is read or written,
// however large it is. Files are only ever replaced whole (a new file renamed over the old), never
// written in place, so the names share contents that do not change.
class StoredCopy
{
public:
    // The file at path as it is now; none when there is no regular file there.
    static std::optional<StoredCopy> of(const QString& path);

    const QString& path() const { return m_path; }
    // The copy is known by the name `path` from now on (the file it names has moved there).
    void moveTo(const QString& path) { m_path = path; }
    // Whether the file at the copy's path is still the one recorded.
    bool isUnchanged() const;
    // Gives the file a second name at `to` (no file there yet) when it is unchanged and on the
    // same file system; false, and nothing made, otherwise.
    bool linkTo(const QString& to) const;

private:
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0;
};

} // namespace dud::utils
