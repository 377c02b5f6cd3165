/*
 * Stateless helpers for QML that look up model roles by name or number and convert between URLs
 * and local paths. The model arrives as a plain QObject and is cast on each call.
 */
#include <dud/utils/qml/qmlutils.h>

#include <QAbstractItemModel>
#include <map>

namespace dud::utils {

QmlUtils::QmlUtils(QObject* parent) : QObject(parent) {}

int QmlUtils::roleOf(QObject* model, const QString& roleName) const
{
    // The cast gives null both for null and for an object that is no item model.
    const auto* itemModel = qobject_cast<const QAbstractItemModel*>(model);
    if (!itemModel)
        return -1;
    const QByteArray name = roleName.toUtf8();
    const QHash<int, QByteArray> roles = itemModel->roleNames();
    // A linear search over the hash; if two roles share a name, which one is found is not fixed.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        if (it.value() == name)
            return it.key();
    return -1;
}

QStringList QmlUtils::roleNames(QObject* model) const
{
    QStringList names;
    const auto* itemModel = qobject_cast<const QAbstractItemModel*>(model);
    if (!itemModel)
        return names;
    const QHash<int, QByteArray> roles = itemModel->roleNames();
    // std::map puts the roles in numeric order, which the hash doesn't have.
    std::map<int, QByteArray> ordered;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        ordered.emplace(it.key(), it.value());
    for (const auto& [role, name] : ordered)
        names.append(QString::fromUtf8(name));
    return names;
}

QString QmlUtils::urlToPath(const QUrl& url) const
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.toString(QUrl::PreferLocalFile);
    return url.toString();
}

QUrl QmlUtils::pathToUrl(const QString& path) const
{
    return QUrl::fromLocalFile(path);
}

} // namespace dud::utils
