// File-name helpers.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace dud::utils {

// path + "." + ext unless the path already ends with that extension (compared without case);
// ext may come with or without its dot; another suffix is never replaced.
QString addExtension(const QString& path, const QString& extension);

// Base names (without the extension) of the files in `dir` with that extension, sorted.
QStringList fileNamesByExtension(const QDir& dir, const QString& extension);

} // namespace dud::utils
