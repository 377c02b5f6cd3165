#include <dud/utils/savefile.h>

#include "writerlock.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

// What a temporary file's name carries after the target's name: a random part and the marker.
constexpr char partialMarker[] = ".zadudo.part";
// 62 random bits in base 36, always as many characters.
constexpr int randomCharacters = 12;

// The folders looked through for leftovers in this run.
QMutex cleanedFoldersLock;
QSet<QString> cleanedFolders;

} // namespace

PartialFile::PartialFile(const QString& target)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 random = QRandomGenerator::global()->generate64() >> 2;
        const QString path = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                             QString::number(random, 36).rightJustified(randomCharacters, QLatin1Char('0')) +
                             QLatin1String(partialMarker);
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = errno;
            return;
        }
        // Locked before anything is written. A file system without locks leaves it unlocked, and
        // then no leftover of it is ever taken for one whose writer is gone.
        writerlock::take(fd);
        // Removed as a leftover in the moment between its making and its lock: made again.
        struct stat status {};
        if (::fstat(fd, &status) == 0 && status.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_path = path;
        m_fd = fd;
        return;
    }
    m_error = EEXIST;
}

PartialFile::~PartialFile()
{
    discard();
}

int PartialFile::putInPlace(const QString& target)
{
    if (m_fd < 0)
        return EBADF;
    // Renamed while locked: no one takes it for a leftover on its way.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        return errno;
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    return 0;
}

void PartialFile::discard()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool PartialFile::isPartialName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-z]{%1}%2$")
                                                .arg(randomCharacters)
                                                .arg(QRegularExpression::escape(QLatin1String(partialMarker))));
    return pattern.match(fileName).hasMatch();
}

void removeLeftoverWrites(const QString& folder)
{
    const QString place = QFileInfo(folder).absoluteFilePath();
    {
        const QMutexLocker locker(&cleanedFoldersLock);
        // A run that writes into ever new folders (temporary ones) looks through them again.
        if (cleanedFolders.size() >= 4096)
            cleanedFolders.clear();
        cleanedFolders.insert(place);
    }
    QDirIterator it(place, {QStringLiteral("*") + QLatin1String(partialMarker)},
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!PartialFile::isPartialName(it.fileName()))
            continue;
        const QByteArray name = QFile::encodeName(path);
        // Only a regular file of this user, not a link; opened without waiting on a FIFO.
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        // Its lock free: its writer is gone. Still the file of that name once locked: removed.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && writerlock::leftByAGoneWriter(fd, name))
            ::unlink(name.constData());
        ::close(fd);
    }
}

// The first write to a folder in a run looks through it; the next ones do not, so that a save of
// many files into one folder stays as fast as their writing.
static void removeLeftoverWritesOnce(const QString& folder)
{
    {
        const QMutexLocker locker(&cleanedFoldersLock);
        if (cleanedFolders.contains(QFileInfo(folder).absoluteFilePath()))
            return;
    }
    removeLeftoverWrites(folder);
}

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
    removeLeftoverWritesOnce(target.absolutePath());
    auto partial = std::make_unique<PartialFile>(m_target);
    if (!partial->isOpen()) {
        m_error = partial->error() == ENOSPC || partial->error() == EDQUOT ? FileSaveError::DiskFull
                                                                             : FileSaveError::CannotCreate;
        WriteFailureWatch::record(*m_error, m_target);
        return false;
    }
    m_partial = std::move(partial);
    if (hadTarget && S_ISREG(old.st_mode))
        ::fchmod(m_partial->descriptor(), old.st_mode & 07777);
    return QIODevice::open(mode | Unbuffered);
}

qint64 SaveFile::readData(char*, qint64)
{
    return -1;
}

qint64 SaveFile::writeData(const char* data, qint64 size)
{
    if (!m_partial || m_error)
        return -1;
    const int fd = m_partial->descriptor();
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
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
    if (!m_partial) {
        const FileSaveError error = m_error.value_or(FileSaveError::CannotWrite);
        if (!m_error)
            WriteFailureWatch::record(error, m_target);
        discard();
        return std::unexpected(error);
    }
    const int fd = m_partial->descriptor();
    if (!m_error) {
        struct stat written {};
        if (::fsync(fd) != 0)
            fail(errno);
        else if (::fstat(fd, &written) != 0)
            fail(errno);
        else if (written.st_size != m_written)
            fail(EIO);
    }
    QIODevice::close();
    if (!m_error) {
        if (const int error = m_partial->putInPlace(m_target); error != 0)
            fail(error);
    }
    if (m_error) {
        const FileSaveError error = *m_error;
        discard();
        return std::unexpected(error);
    }
    m_partial.reset();
    syncFolderOf(m_target);
    return {};
}

void SaveFile::cancelWriting()
{
    discard();
}

void SaveFile::discard()
{
    m_partial.reset();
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
    case FileSaveError::CannotCreate: {
        const QFileInfo target(path);
        if (path.isEmpty() || target.fileName().isEmpty())
            return QCoreApplication::translate("SaveFile", "Cannot create the file \"%1\"; nothing was written.")
                .arg(name);
        // Why, as far as the folder tells it now.
        const QFileInfo folder(target.absolutePath());
        QString why;
        if (target.isDir())
            why = QCoreApplication::translate("SaveFile", "a folder of that name is in the way");
        else if (!folder.isDir()) {
            // The nearest part of the folder's path that is there: a file there stands where a
            // folder should be; else the folders below it are missing.
            QFileInfo there(folder.absoluteFilePath());
            while (!there.exists() && there.absoluteFilePath() != there.absolutePath())
                there = QFileInfo(there.absolutePath());
            if (there.exists() && !there.isDir())
                why = QCoreApplication::translate("SaveFile", "\"%1\" is a file, not a folder").arg(there.fileName());
            else
                why = QCoreApplication::translate("SaveFile", "the folder is not there");
        }
        else if (!folder.isWritable())
            why = QCoreApplication::translate("SaveFile", "the folder cannot be written to");
        else
            why = QCoreApplication::translate("SaveFile", "the system refused it");
        return QCoreApplication::translate("SaveFile", "Cannot create the file \"%1\" in \"%2\": %3; nothing was written.")
            .arg(name, folder.filePath(), why);
    }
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
