#include <dud/utils/userdirectorywriter.h>

#include "writerlock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dud::utils {

namespace {

// The writers of this thread that have begun, innermost first.
thread_local UserDirectoryWriter* innermostWriter = nullptr;

QString sibling(const QString& target, const char* suffix)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

// The directory at path opened (not a link), or -1.
int openDirectory(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes the staging directory at path when its writer is gone (its lock is free); true when
// there is none there afterwards. With wait, a writer under way is waited for first.
bool removeAbandonedStaging(const QString& path, bool wait)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir() || info.isSymLink())
        return false;
    const int fd = openDirectory(path);
    if (fd < 0)
        return false;
    bool gone = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (wait && (writerlock::take(fd), true))) {
        // Taken into place by its writer while this one waited: not staging any more.
        gone = !writerlock::stillNamed(fd, QFile::encodeName(path)) || QDir(path).removeRecursively();
    }
    ::close(fd);
    return gone;
}

} // namespace

UserDirectoryWriter::UserDirectoryWriter(const QString& target)
    : m_target(QFileInfo(target).absoluteFilePath()), m_staging(sibling(target, ".new"))
{}

UserDirectoryWriter::~UserDirectoryWriter()
{
    if (m_staged)
        QDir(m_staging).removeRecursively();
    if (m_stagingLock >= 0)
        ::close(m_stagingLock);
    if (m_registered)
        innermostWriter = m_outer;
}

bool UserDirectoryWriter::begin()
{
    if (!m_registered) {
        m_outer = innermostWriter;
        innermostWriter = this;
        m_registered = true;
    }
    recover(m_target);
    m_error = FileSaveError::CannotCreate;
    if (m_stagingLock >= 0) {
        if (m_staged)
            QDir(m_staging).removeRecursively();
        ::close(m_stagingLock);
        m_stagingLock = -1;
    }
    m_staged = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // What an earlier writer left goes, once a writer under way (another run of the program)
        // has done.
        if (!removeAbandonedStaging(m_staging, true))
            return m_ok = false;
        if (!QDir().mkpath(m_staging)) {
            m_error = creationErrorIn(m_staging);
            return m_ok = false;
        }
        const int fd = openDirectory(m_staging);
        if (fd < 0)
            return m_ok = false;
        writerlock::take(fd);
        // Another writer may have made, or removed, the directory between the two steps.
        if (!writerlock::stillNamed(fd, QFile::encodeName(m_staging)) || !QDir(m_staging).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            ::close(fd);
            continue;
        }
        m_stagingLock = fd;
        m_staged = true;
        return m_ok = true;
    }
    return m_ok = false;
}

QString UserDirectoryWriter::stagingPath(const QString& relative) const
{
    return relative.isEmpty() ? m_staging : m_staging + QLatin1Char('/') + relative;
}

bool UserDirectoryWriter::makeDirectory(const QString& relative)
{
    if (m_ok && !QDir().mkpath(stagingPath(relative))) {
        m_error = creationErrorIn(stagingPath(relative));
        m_ok = false;
    }
    return m_ok;
}

bool UserDirectoryWriter::writeFile(const QString& relative, const QByteArray& contents)
{
    if (!m_ok)
        return false;
    // Every byte checked on the disk: a short file fails the whole save.
    if (const auto saved = saveFile(stagingPath(relative), contents); !saved) {
        m_error = saved.error();
        return m_ok = false;
    }
    return true;
}

bool UserDirectoryWriter::keep(const QString& relative)
{
    if (!m_ok)
        return false;
    const QString from = m_target + QLatin1Char('/') + relative;
    const QString to = stagingPath(relative);
    m_error = FileSaveError::CannotWrite;
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return m_ok = false;
    // A second name for the same file: whatever it is (even a FIFO), nothing is read or copied.
    std::error_code error;
    std::filesystem::create_hard_link(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                                      error);
    if (error && !(QFileInfo(from).isFile() && QFile::copy(from, to)))
        return m_ok = false;
    return true;
}

bool UserDirectoryWriter::keepAllExcept(const QSet<QString>& owned)
{
    if (!m_ok)
        return false;
    const QDir target(m_target);
    QDirIterator it(m_target, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = target.relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink()) {
            if (!makeDirectory(relative))
                return m_ok = false;
        } else if (!owned.contains(relative) && !keep(relative)) {
            return false;
        }
    }
    return true;
}

bool UserDirectoryWriter::isTaken(const QString& relative) const
{
    return QFileInfo::exists(stagingPath(relative));
}

bool UserDirectoryWriter::commit()
{
    if (!m_ok)
        return false;
    m_ok = false;
    m_error = FileSaveError::CannotWrite;
    const QString aside = sibling(m_target, ".old");
    QDir(aside).removeRecursively();
    const bool hadTarget = QFileInfo::exists(m_target);
    if (hadTarget && !QDir().rename(m_target, aside)) {
        QDir(m_staging).removeRecursively();
        return false;
    }
    if (!QDir().rename(m_staging, m_target)) {
        if (hadTarget)
            QDir().rename(aside, m_target);
        QDir(m_staging).removeRecursively();
        return false;
    }
    m_staged = false;
    ::close(m_stagingLock);
    m_stagingLock = -1;
    QDir(aside).removeRecursively();
    return true;
}

void UserDirectoryWriter::recover(const QString& target)
{
    removeLeftoverWrites(QFileInfo(target).absolutePath());
    removeAbandonedStaging(sibling(target, ".new"), false);
    const QString aside = sibling(target, ".old");
    if (!QFileInfo::exists(aside))
        return;
    if (!QFileInfo::exists(target))
        QDir().rename(aside, target);
    else // the swap was done: what is aside is the previous contents
        QDir(aside).removeRecursively();
}

QString UserDirectoryWriter::committedPath(const QString& path)
{
    for (const UserDirectoryWriter* writer = innermostWriter; writer; writer = writer->m_outer) {
        const QString prefix = writer->m_staging + QLatin1Char('/');
        if (path.startsWith(prefix))
            return writer->m_target + QLatin1Char('/') + path.mid(prefix.size());
    }
    return path;
}

namespace {

std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status;
}

} // namespace

std::optional<StoredCopy> StoredCopy::of(const QString& path)
{
    const std::optional<struct stat> status = statusOf(path);
    if (!status)
        return std::nullopt;
    StoredCopy copy;
    copy.m_path = QFileInfo(path).absoluteFilePath();
    copy.m_device = quint64(status->st_dev);
    copy.m_inode = quint64(status->st_ino);
    copy.m_size = qint64(status->st_size);
    copy.m_modifiedNs = qint64(status->st_mtim.tv_sec) * 1000000000 + status->st_mtim.tv_nsec;
    return copy;
}

bool StoredCopy::isUnchanged() const
{
    const std::optional<StoredCopy> now = of(m_path);
    return now && now->m_device == m_device && now->m_inode == m_inode && now->m_size == m_size &&
           now->m_modifiedNs == m_modifiedNs;
}

bool StoredCopy::linkTo(const QString& to) const
{
    if (!isUnchanged())
        return false;
    if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // Linked between the check and the link: whatever is at `to` must be the file recorded.
    const std::optional<StoredCopy> linked = of(to);
    if (linked && linked->m_device == m_device && linked->m_inode == m_inode && linked->m_size == m_size &&
        linked->m_modifiedNs == m_modifiedNs)
        return true;
    QFile::remove(to);
    return false;
}

} // namespace dud::utils
