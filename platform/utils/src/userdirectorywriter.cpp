#include <dud/utils/userdirectorywriter.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <filesystem>

namespace dud::utils {

namespace {

QString sibling(const QString& target, const char* suffix)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

} // namespace

UserDirectoryWriter::UserDirectoryWriter(const QString& target)
    : m_target(QFileInfo(target).absoluteFilePath()), m_staging(sibling(target, ".new"))
{}

UserDirectoryWriter::~UserDirectoryWriter()
{
    if (m_staged)
        QDir(m_staging).removeRecursively();
}

bool UserDirectoryWriter::begin()
{
    recover(m_target);
    QDir staging(m_staging);
    m_error = FileSaveError::CannotCreate;
    if (staging.exists() && !staging.removeRecursively())
        return m_ok = false;
    m_ok = QDir().mkpath(m_staging);
    m_staged = m_ok;
    return m_ok;
}

QString UserDirectoryWriter::stagingPath(const QString& relative) const
{
    return relative.isEmpty() ? m_staging : m_staging + QLatin1Char('/') + relative;
}

bool UserDirectoryWriter::makeDirectory(const QString& relative)
{
    if (m_ok && !QDir().mkpath(stagingPath(relative))) {
        m_error = FileSaveError::CannotCreate;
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
    QDir(aside).removeRecursively();
    return true;
}

void UserDirectoryWriter::recover(const QString& target)
{
    const QString aside = sibling(target, ".old");
    if (!QFileInfo::exists(aside))
        return;
    if (!QFileInfo::exists(target))
        QDir().rename(aside, target);
    else // the swap was done: what is aside is the previous contents
        QDir(aside).removeRecursively();
}

} // namespace dud::utils
