// Small helpers for QML: role lookup and URL-to-path conversion.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QAbstractItemModel;

namespace dud::utils {

class QmlUtils : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit QmlUtils(QObject* parent = nullptr);

    // The role number of roleName in the model; -1 when absent or not a model.
    Q_INVOKABLE int roleOf(QObject* model, const QString& roleName) const;
    // The model's role names, in order of role number.
    Q_INVOKABLE QStringList roleNames(QObject* model) const;
    // A local path for a file URL; other URLs and plain paths come back as text.
    Q_INVOKABLE QString urlToPath(const QUrl& url) const;
    Q_INVOKABLE QUrl pathToUrl(const QString& path) const;
};

} // namespace dud::utils
