/*
 * Passes QML's folder calls on to the current DialogFolders, looked up anew for each call, and
 * creates one of its own when there is none.
 */
#include <dud/utils/qml/dialogfoldersqml.h>

namespace dud::utils {

DialogFoldersQml::DialogFoldersQml(QObject* parent) : QObject(parent) {}

DialogFoldersQml::~DialogFoldersQml() = default;

DialogFolders& DialogFoldersQml::folders()
{
    if (DialogFolders* living = DialogFolders::instance())
        return *living;
    // The constructor registers the new object as the current one, so later calls find it through
    // instance().
    m_own = std::make_unique<DialogFolders>();
    return *m_own;
}

QUrl DialogFoldersQml::folder(const QString& kind)
{
    return folders().folder(kind);
}

void DialogFoldersQml::remember(const QString& kind, const QString& folder)
{
    folders().remember(kind, folder);
}

QUrl DialogFoldersQml::homeFolder()
{
    return folders().homeFolder();
}

} // namespace dud::utils
