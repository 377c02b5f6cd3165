#include <dud/utils/savefile.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dud::utils {

namespace {

thread_local WriteFailureWatch* innermostWatch = nullptr;

// The file a path names: a link is followed to its target, which is the file replaced.
QString resolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

FileSaveError fileSaveErrorOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileSaveError::DiskFull;
    default:
        return FileSaveError::CannotWrite;
    }
}

bool isDiskFull(const QString& folder, qint64 needed)
{
    // The nearest folder that is there tells of the disk an entry was to be made on.
    QFileInfo place(folder);
    while (!place.exists() && !place.isRoot() && place.absolutePath() != place.absoluteFilePath())
        place = QFileInfo(place.absolutePath());
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(place.absoluteFilePath()).constData(), &space) != 0)
        return false;
    // A file system without blocks of its own (/proc, /sys) or one mounted read-only takes no files
    // whatever room it tells: it is not full, it cannot be written.
    if (space.f_blocks == 0 || (space.f_flag & ST_RDONLY) != 0)
        return false;
    constexpr qint64 nearlyNothing = qint64(1) << 20;
    const qint64 left = qint64(space.f_bavail) * qint64(space.f_frsize);
    const bool noEntries = space.f_files > 0 && space.f_favail == 0;
    return noEntries || left < std::max(needed, nearlyNothing);
}

FileSaveError creationErrorIn(const QString& folder)
{
    return isDiskFull(folder) ? FileSaveError::DiskFull : FileSaveError::CannotCreate;
}

WriteFailureWatch::WriteFailureWatch() : m_outer(innermostWatch)
{
    innermostWatch = this;
}

WriteFailureWatch::~WriteFailureWatch()
{
    innermostWatch = m_outer;
}

void WriteFailureWatch::record(FileSaveError error, const QString& path)
{
    for (WriteFailureWatch* watch = innermostWatch; watch; watch = watch->m_outer) {
        if (!watch->m_failure) {
            watch->m_failure = error;
            watch->m_path = path;
        }
    }
}

SaveFile::SaveFile(const QString& path) : m_target(resolvedTarget(path)) {}

SaveFile::~SaveFile()
{
    discard();
}

bool SaveFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & (Append | ExistingOnly))) {
        m_error = FileSaveError::CannotCreate;
        WriteFailureWatch::record(*m_error, m_target);
        return false;
    }
    m_error.reset();
    m_written = 0;
    const QFileInfo target(m_target);
    // A folder in the way cannot be replaced by a file.
    if (target.isDir()) {
        m_error = FileSaveError::CannotCreate;
        WriteFailureWatch::record(*m_error, m_target);
        return false;
    }
    struct stat old {};
    const bool hadTarget = ::stat(QFile::encodeName(m_target).constData(), &old) == 0;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                      QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".part");
        // Made as any new file is (0666 less the umask); a replaced file keeps its permissions.
        m_fd = ::open(QFile::encodeName(m_temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            m_error = errno == ENOSPC || errno == EDQUOT ? FileSaveError::DiskFull : FileSaveError::CannotCreate;
            m_temporary.clear();
            WriteFailureWatch::record(*m_error, m_target);
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = FileSaveError::CannotCreate;
        m_temporary.clear();
        WriteFailureWatch::record(*m_error, m_target);
        return false;
    }
    if (hadTarget && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    return QIODevice::open(mode | Unbuffered);
}

qint64 SaveFile::readData(char*, qint64)
{
    return -1;
}

qint64 SaveFile::writeData(const char* data, qint64 size)
{
    if (m_fd < 0 || m_error)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            return -1;
        }
        if (n == 0) {
            fail(ENOSPC);
            return -1;
        }
        done += n;
    }
    m_written += done;
    return done;
}

void SaveFile::fail(int error)
{
    if (!m_error) {
        m_error = fileSaveErrorOf(error);
        WriteFailureWatch::record(*m_error, m_target);
    }
    setErrorString(QString::fromLocal8Bit(::strerror(error)));
}

std::expected<void, FileSaveError> SaveFile::commit()
{
    if (m_fd < 0) {
        const FileSaveError error = m_error.value_or(FileSaveError::CannotWrite);
        if (!m_error)
            WriteFailureWatch::record(error, m_target);
        discard();
        return std::unexpected(error);
    }
    if (!m_error) {
        struct stat written {};
        if (::fsync(m_fd) != 0)
            fail(errno);
        else if (::fstat(m_fd, &written) != 0)
            fail(errno);
        else if (written.st_size != m_written)
            fail(EIO);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !m_error)
        fail(errno);
    QIODevice::close();
    if (!m_error && ::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(errno);
    if (m_error) {
        const FileSaveError error = *m_error;
        discard();
        return std::unexpected(error);
    }
    m_temporary.clear();
    syncFolderOf(m_target);
    return {};
}

void SaveFile::cancelWriting()
{
    discard();
}

void SaveFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
    if (isOpen())
        QIODevice::close();
}

std::expected<void, FileSaveError> saveFile(const QString& path, QByteArrayView bytes)
{
    SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.saveError().value_or(FileSaveError::CannotCreate));
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const FileSaveError error = file.saveError().value_or(FileSaveError::CannotWrite);
        file.cancelWriting();
        return std::unexpected(error);
    }
    return file.commit();
}

QString fileSaveReason(FileSaveError error)
{
    switch (error) {
    case FileSaveError::CannotCreate:
        return QCoreApplication::translate("SaveFile", "the file could not be created");
    case FileSaveError::DiskFull:
        return QCoreApplication::translate("SaveFile", "the disk is full");
    case FileSaveError::CannotWrite:
        break;
    }
    return QCoreApplication::translate("SaveFile", "the write failed");
}

QString fileSaveErrorText(FileSaveError error, const QString& path)
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    switch (error) {
    case FileSaveError::CannotCreate:
        return QCoreApplication::translate("SaveFile", "Cannot create the file \"%1\"; nothing was written.")
            .arg(name);
    case FileSaveError::DiskFull:
        return QCoreApplication::translate("SaveFile",
                                           "The disk is full: the file \"%1\" was not saved; the previous file is kept.")
            .arg(name);
    case FileSaveError::CannotWrite:
        return QCoreApplication::translate("SaveFile",
                                           "The file \"%1\" could not be written; the previous file is kept.")
            .arg(name);
    }
    return {};
}

} // namespace dud::utils
