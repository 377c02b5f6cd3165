/*
 * Answers questions about a path from the file system; an empty path yields false, and a dangling
 * link counts as existing although QFileInfo::exists() follows it and says no.
 */
#include "filechecks.h"

#include <QFileInfo>

namespace dud::core {

FileChecks::FileChecks(QObject* parent) : QObject(parent) {}

bool FileChecks::exists(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool FileChecks::isFolder(const QString& path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace dud::core
