// Everything a folder holds, to compare before and after: each entry at any depth (hidden ones
// too) by its relative path, with a file's bytes, a link's target, "<folder>" or "<special>" (a
// FIFO, socket or device, which is never opened).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <map>
#include <string>

namespace dud::test {

inline std::map<std::string, std::string> folderSnapshot(const QString& path)
{
    std::map<std::string, std::string> entries;
    const QDir root(path);
    QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const std::string relative = root.relativeFilePath(info.filePath()).toStdString();
        if (info.isSymLink()) {
            entries[relative] = "-> " + QFile::encodeName(info.symLinkTarget()).toStdString();
        } else if (info.isDir()) {
            entries[relative] = "<folder>";
        } else if (info.isFile()) {
            QFile file(info.filePath());
            entries[relative] = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
        } else {
            entries[relative] = "<special>";
        }
    }
    return entries;
}

} // namespace dud::test
