/*
 * Adds a file extension to a path, and lists the files of a directory that carry one. Both strip
 * leading dots from the extension first, so "txt" and ".txt" mean the same, and compare without
 * regard to case.
 */
#include <dud/utils/files.h>

#include <algorithm>

namespace dud::utils {

QString addExtension(const QString& path, const QString& extension)
{
    QString ext = extension;
    while (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (ext.isEmpty())
        return path;
    const QString suffix = QLatin1Char('.') + ext;
    if (path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    // "a." with "txt" becomes "a.txt", without a doubled dot.
    if (path.endsWith(QLatin1Char('.')))
        return path + ext;
    return path + suffix;
}

QStringList fileNamesByExtension(const QDir& dir, const QString& extension)
{
    QString ext = extension;
    while (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    QStringList names;
    if (ext.isEmpty())
        return names;
    const QString suffix = QLatin1Char('.') + ext;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        // A file named just ".txt" is left out, since its name without the suffix would be empty.
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
            names.append(name.left(name.size() - suffix.size()));
    }
    return names;
}

} // namespace dud::utils
