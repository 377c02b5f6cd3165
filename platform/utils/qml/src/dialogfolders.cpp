/*
 * Keeps the last folder used for each kind of dialog, as a hash from kind to cleaned local path.
 * remember() accepts only folders that exist, and folder() tests again when asked; save() and
 * recall() carry the hash to and from a QSettings. The object constructed last is the one
 * instance() returns.
 */
#include <dud/utils/qml/dialogfolders.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace dud::utils {

namespace {

// A QPointer, so instance() gives null once that object is destroyed instead of a dangling
// pointer.
QPointer<DialogFolders> current;

// The local path a folder is given by: a file URL's path, or the text itself; cleaned, without a
// trailing separator.
QString localPath(const QString& folder)
{
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder;
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

DialogFolders::DialogFolders(QObject* parent) : QObject(parent)
{
    current = this;
}

DialogFolders::~DialogFolders() = default;

DialogFolders* DialogFolders::instance()
{
    return current.data();
}

QUrl DialogFolders::folder(const QString& kind) const
{
    const QString path = m_folders.value(kind);
    // A folder that has vanished gives an empty URL but stays in the hash, so it is offered again
    // if it comes back.
    return isFolder(path) ? QUrl::fromLocalFile(path) : QUrl();
}

void DialogFolders::remember(const QString& kind, const QString& folder)
{
    const QString path = localPath(folder);
    if (kind.isEmpty() || !isFolder(path) || m_folders.value(kind) == path)
        return;
    m_folders.insert(kind, path);
    emit foldersChanged();
}

QUrl DialogFolders::homeFolder() const
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void DialogFolders::save(QSettings& settings) const
{
    // Writes into whatever group the caller has open; recall() reads the keys of its current
    // group, so both need the same one.
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

void DialogFolders::recall(QSettings& settings)
{
    QHash<QString, QString> read;
    for (const QString& kind : settings.childKeys()) {
        // Existence is not tested here, since folder() does that on each request.
        const QString path = localPath(settings.value(kind).toString());
        if (!path.isEmpty())
            read.insert(kind, path);
    }
    if (read == m_folders)
        return;
    // Replaces the hash rather than merging: kinds not in the settings are forgotten.
    m_folders = read;
    emit foldersChanged();
}

} // namespace dud::utils
