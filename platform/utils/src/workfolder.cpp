#include <dud/utils/workfolder.h>

#include "writerlock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dud::utils {

namespace {

// An empty folder younger than this may be between its making and its lock.
constexpr int settleSeconds = 5;

QString templatePath()
{
    return QDir::tempPath() + QLatin1Char('/') + WorkFolder::namePrefix() + QStringLiteral("XXXXXX");
}

} // namespace

QString WorkFolder::namePrefix()
{
    const QString program = QCoreApplication::applicationName();
    return (program.isEmpty() ? QStringLiteral("dud") : program) + QStringLiteral("-work-");
}

WorkFolder::WorkFolder() : QTemporaryDir(templatePath())
{
    if (!isValid())
        return;
    m_lock = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A file system without locks leaves the folder unlocked; then no sweep removes it.
    if (m_lock >= 0)
        writerlock::take(m_lock);
}

WorkFolder::~WorkFolder()
{
    // The folder is removed (by QTemporaryDir) once its lock is let go; a sweep that takes the
    // lock in between removes what is left, as this would.
    if (m_lock >= 0)
        ::close(m_lock);
}

void removeAbandonedWorkFolders()
{
    const QString prefix = WorkFolder::namePrefix();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QDirIterator it(QDir::tempPath(), {prefix + QStringLiteral("??????")},
                    QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        // Its lock free, its maker is gone, or has just made it and waits for the lock: the maker
        // writes nothing before it has the lock, so a folder with anything in it was left, and an
        // empty one is left once a few seconds old.
        if (writerlock::leftByAGoneWriter(fd, name) && ::fstat(fd, &status) == 0 &&
            (now - status.st_mtime >= settleSeconds ||
             !QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)))
            QDir(path).removeRecursively();
        ::close(fd);
    }
}

} // namespace dud::utils
