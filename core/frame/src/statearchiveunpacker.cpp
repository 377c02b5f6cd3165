#include "statearchiveunpacker.h"

#include <dud/utils/namedfile.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace dud::core {

namespace {

// An archive entry that would land outside the folder it is unpacked into.
bool isUnsafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() > 1 && name.at(1) == QLatin1Char(':')) || name.contains(QLatin1Char('\0')))
        return true;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators);
    return parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."));
}

bool isFolderName(const QString& name)
{
    return name.endsWith(QLatin1Char('/'));
}

// Only a plain file or a folder: the Unix file type in the high half of the external attributes
// (when the archive was made on Unix), and no Windows reparse point (a link) in the low half.
bool isPlainEntry(const QuaZipFileInfo64& info)
{
    constexpr quint32 unixTypeMask = 0170000;
    constexpr quint32 unixRegular = 0100000;
    constexpr quint32 unixFolder = 0040000;
    constexpr quint32 windowsReparsePoint = 0x400;
    constexpr quint16 madeOnUnix = 3;
    if (info.externalAttr & windowsReparsePoint)
        return false;
    if ((info.versionCreated >> 8) == madeOnUnix) {
        const quint32 type = (info.externalAttr >> 16) & unixTypeMask;
        if (type != 0 && type != unixRegular && !(type == unixFolder && isFolderName(info.name)))
            return false;
    }
    return !info.isSymbolicLink();
}

} // namespace

std::expected<void, StateArchiveError> unpackStateArchive(const QString& archive, const QString& folder)
{
    auto file = utils::openNamedFile(archive, utils::fileLimits::stateArchive);
    if (!file) {
        switch (file.error()) {
        case utils::NamedFileError::NotRegularFile:
            return std::unexpected(StateArchiveError::NotRegularFile);
        case utils::NamedFileError::TooLarge:
            return std::unexpected(StateArchiveError::FileTooLarge);
        case utils::NamedFileError::CannotOpen:
        case utils::NamedFileError::CannotRead:
            break;
        }
        return std::unexpected(StateArchiveError::CannotOpen);
    }
    QuaZip zip(file->get());
    if (!zip.open(QuaZip::mdUnzip))
        return std::unexpected(StateArchiveError::CannotOpen);
    // The count is read from the archive's directory before any entry is listed.
    if (zip.getEntriesCount() > utils::fileLimits::stateEntries)
        return std::unexpected(StateArchiveError::TooManyEntries);
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    if (entries.size() > utils::fileLimits::stateEntries)
        return std::unexpected(StateArchiveError::TooManyEntries);
    quint64 declared = 0;
    for (const QuaZipFileInfo64& entry : entries) {
        if (isUnsafeName(entry.name) || !isPlainEntry(entry))
            return std::unexpected(StateArchiveError::RefusedEntry);
        declared += entry.uncompressedSize;
        if (declared > quint64(utils::fileLimits::stateUnpacked))
            return std::unexpected(StateArchiveError::TooLarge);
    }

    const QDir target(folder);
    qint64 budget = utils::fileLimits::stateUnpacked;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const QString path = target.absoluteFilePath(name);
        if (isFolderName(name)) {
            if (!target.mkpath(name))
                return std::unexpected(StateArchiveError::CannotWrite);
            continue;
        }
        if (!target.mkpath(QFileInfo(name).path()))
            return std::unexpected(StateArchiveError::CannotWrite);
        QuaZipFile in(&zip);
        // A new file only: an entry never writes through what an earlier one made.
        QFile out(path);
        if (!in.open(QIODevice::ReadOnly))
            return std::unexpected(StateArchiveError::CannotUnpack);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return std::unexpected(StateArchiveError::CannotWrite);
        char buffer[1 << 16];
        for (;;) {
            const qint64 got = in.read(buffer, sizeof buffer);
            if (got < 0)
                return std::unexpected(StateArchiveError::CannotUnpack);
            if (got == 0)
                break;
            // The sizes the directory declared are not trusted: the bytes written are counted.
            budget -= got;
            if (budget < 0)
                return std::unexpected(StateArchiveError::TooLarge);
            if (out.write(buffer, got) != got)
                return std::unexpected(StateArchiveError::CannotWrite);
        }
        in.close();
        if (in.getZipError() != UNZ_OK)
            return std::unexpected(StateArchiveError::CannotUnpack);
        if (!out.flush())
            return std::unexpected(StateArchiveError::CannotWrite);
    }
    if (zip.getZipError() != UNZ_OK)
        return std::unexpected(StateArchiveError::CannotUnpack);
    return {};
}

} // namespace dud::core
