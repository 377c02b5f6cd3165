#pragma once
// What QML asks of the file system before it writes: whether a file is there to be replaced.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dud::core {

class FileChecks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileChecks(QObject* parent = nullptr);

    // Whether anything (a file, a folder, a link, even a dangling one) has that local path.
    Q_INVOKABLE bool exists(const QString& path) const;
    // Whether the local path names a folder.
    Q_INVOKABLE bool isFolder(const QString& path) const;
};

} // namespace dud::core
