// The folder each kind of file dialog last chose a file in ("states", "limit_tables"): a dialog
// made anew (its menu built again) opens where the last one of its kind was left, for the whole
// session and, through the settings that save and recall it, across a restart. QML reaches the
// instance through the singleton DialogFolders (DialogFoldersQml).
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QSettings;

namespace dud::utils {

class DialogFolders : public QObject
{
    Q_OBJECT

public:
    explicit DialogFolders(QObject* parent = nullptr);
    ~DialogFolders() override;

    // The last constructed instance that still lives; null when none does.
    static DialogFolders* instance();

    // The folder the dialogs of that kind last chose a file in, as a file URL, while it is still a
    // folder; empty for a kind none chose in yet, or whose folder has gone.
    QUrl folder(const QString& kind) const;
    // Notes the folder (a local path or a file URL) of a file chosen by a dialog of that kind. An
    // empty kind or a path that is no folder is ignored.
    void remember(const QString& kind, const QString& folder);
    // Where a dialog opens that has no folder of its own: the user's home folder.
    QUrl homeFolder() const;

    // The kinds with their folders (local paths), as saved.
    QHash<QString, QString> folders() const { return m_folders; }

    // One key a kind, its folder's local path as the value, in the current group.
    void save(QSettings& settings) const;
    // Replaces the folders by those of the current group; keys whose value is empty are skipped.
    void recall(QSettings& settings);

signals:
    void foldersChanged();

private:
    QHash<QString, QString> m_folders;
};

} // namespace dud::utils
