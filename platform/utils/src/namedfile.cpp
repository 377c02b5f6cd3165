/*
 * Opens a file named by a path for reading, refusing anything that is not a regular file or is
 * larger than a limit, and can read it whole into memory. Reading builds on opening, then enforces
 * the limit again on the bytes that really arrive, since the size may change after the check.
 * Failures travel as an error value, which a separate function turns into a translated message.
 */
#include <dud/utils/namedfile.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dud::utils {

std::expected<std::unique_ptr<QFile>, NamedFileError> openNamedFile(const QString& path, qint64 limit,
                                                                   QIODevice::OpenMode mode)
{
    mode |= QIODevice::ReadOnly;
    auto file = std::make_unique<QFile>();
    // Names starting with a colon are Qt resources, which have no descriptor in the file system,
    // so QFile opens them and only the size is checked.
    if (path.startsWith(QLatin1Char(':'))) {
        file->setFileName(path);
        if (!file->open(mode))
            return std::unexpected(NamedFileError::CannotOpen);
        if (file->size() > limit)
            return std::unexpected(NamedFileError::TooLarge);
        return file;
    }
#if defined(Q_OS_UNIX)
    // Opened without blocking, so that a FIFO without a writer is refused here, not waited for;
    // the checks then look at what was opened, not at what the name meant a moment before.
    const QByteArray name = QFile::encodeName(path);
    int descriptor = -1;
    // A signal may interrupt the call before anything is opened; that is no failure, so it is
    // tried again.
    do {
        descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::unexpected(NamedFileError::CannotOpen);
    struct stat status;
    // fstat asks about the open descriptor, so renaming or replacing the path now cannot change
    // the answer.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(NamedFileError::NotRegularFile);
    }
    if (status.st_size > limit) {
        ::close(descriptor);
        return std::unexpected(NamedFileError::TooLarge);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // From here on the QFile closes the descriptor when it is closed or destroyed; if opening
    // fails, it is closed by hand.
    if (!file->open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::unexpected(NamedFileError::CannotOpen);
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        return std::unexpected(NamedFileError::CannotOpen);
    if (!info.isFile() || info.isJunction())
        return std::unexpected(NamedFileError::NotRegularFile);
    if (info.size() > limit)
        return std::unexpected(NamedFileError::TooLarge);
    file->setFileName(path);
    if (!file->open(mode))
        return std::unexpected(NamedFileError::CannotOpen);
#endif
    return file;
}

std::expected<QByteArray, NamedFileError> readNamedFile(const QString& path, qint64 limit)
{
    auto file = openNamedFile(path, limit);
    if (!file)
        return std::unexpected(file.error());
    QFile& device = **file;
    QByteArray content;
    // One byte more than expected leaves room for the probe past the limit. The size is capped
    // because the file may have grown since it was opened.
    content.reserve(std::min(device.size(), limit) + 1);
    constexpr qint64 chunk = 1 << 16;
    // Read to the end, but never past one byte more than allowed: that byte tells a file that
    // grew while it was read.
    for (;;) {
        // With a limit of 10, the first read asks for 11 bytes. A file of 10 bytes delivers 10,
        // the next read asks for 1 and gets 0, and the content is returned; a file of 11 bytes
        // leaves no room and is too large.
        const qint64 room = std::min(chunk, limit + 1 - content.size());
        if (room <= 0)
            return std::unexpected(NamedFileError::TooLarge);
        const qsizetype start = content.size();
        content.resize(start + room);
        const qint64 got = device.read(content.data() + start, room);
        if (got < 0)
            return std::unexpected(NamedFileError::CannotRead);
        // A read may deliver less than was asked for, so the unused tail is cut off before the
        // next round appends.
        content.resize(start + got);
        if (got == 0)
            return content;
    }
}

QString namedFileErrorText(NamedFileError error, const QString& path)
{
    // A path that ends in a slash has no file name; the whole path is shown then.
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    switch (error) {
    case NamedFileError::CannotOpen:
        return QCoreApplication::translate("NamedFile", "Cannot open the file \"%1\".").arg(name);
    case NamedFileError::NotRegularFile:
        return QCoreApplication::translate("NamedFile", "\"%1\" is not a regular file.").arg(name);
    case NamedFileError::TooLarge:
        return QCoreApplication::translate("NamedFile", "The file \"%1\" is larger than this kind of file may be.")
            .arg(name);
    case NamedFileError::CannotRead:
        return QCoreApplication::translate("NamedFile", "Cannot read the file \"%1\".").arg(name);
    }
    return {};
}

} // namespace dud::utils
