// QML's face of DialogFolders, the singleton "DialogFolders" of "dud.utils": the folders of the
// program's instance (the one its settings save and recall), or, where none lives (QML run on its
// own), of one of its own.
#pragma once

#include "dialogfolders.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace dud::utils {

class DialogFoldersQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DialogFolders)
    QML_SINGLETON

public:
    explicit DialogFoldersQml(QObject* parent = nullptr);
    ~DialogFoldersQml() override;

    // As DialogFolders::folder, remember and homeFolder.
    Q_INVOKABLE QUrl folder(const QString& kind);
    Q_INVOKABLE void remember(const QString& kind, const QString& folder);
    Q_INVOKABLE QUrl homeFolder();

private:
    DialogFolders& folders();

    std::unique_ptr<DialogFolders> m_own;
};

} // namespace dud::utils
