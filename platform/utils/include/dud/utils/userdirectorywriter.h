// Writes a directory the program keeps for the user (kits, connectors, the default state) anew
// without ever losing the old one: the new contents go into a fresh hidden sibling directory
// (".<name>.new"), which takes the old one's place only once every file is written. The old one
// is set aside (".<name>.old") between the two renames; recover() puts it back when a kill came
// between them.
#pragma once

#include <dud/utils/savefile.h>

#include <QByteArray>
#include <QSet>
#include <QString>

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
    // was done are removed.
    static void recover(const QString& target);

private:
    QString m_target;
    QString m_staging;
    bool m_ok = false;
    bool m_staged = false;
    FileSaveError m_error = FileSaveError::CannotCreate;
};

} // namespace dud::utils
