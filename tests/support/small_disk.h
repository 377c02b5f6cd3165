// A small disk of its own for a test: a memory file system mounted on a folder while a SmallDisk
// lives (which needs the privilege to mount), with at most the given bytes and file entries.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <sys/mount.h>

namespace dud::test {

class SmallDisk
{
public:
    SmallDisk(const QString& folder, const QByteArray& size, int entries)
        : m_folder(folder), m_path(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + size + ",nr_inodes=" + QByteArray::number(entries);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False where no file system can be mounted here (the test then skips).
    bool isMounted() const { return m_mounted; }

    // Takes every file entry left with empty files, nearly all the bytes staying free; the files made.
    QStringList takeEveryEntry() const
    {
        QStringList taken;
        for (int n = 0; n < 100000; ++n) {
            QFile entry(m_folder + "/taken-" + QString::number(n));
            if (!entry.open(QIODevice::WriteOnly))
                break;
            taken << entry.fileName();
        }
        return taken;
    }

private:
    QString m_folder;
    QByteArray m_path;
    bool m_mounted = false;
};

} // namespace dud::test
