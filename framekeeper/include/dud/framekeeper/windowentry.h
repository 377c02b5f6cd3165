#pragma once

#include "framekeeper_global.h"

#include <QObject>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dud::windows {

// Declares one window of the registry from QML: a live instance, an inline component or the URI
// of a QML file, registered once when the declaration completes.
class FRAMEKEEPER_EXPORT WindowEntry : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString windowId READ windowId WRITE setWindowId NOTIFY windowIdChanged)
    Q_PROPERTY(QQuickWindow* instance READ instance WRITE setInstance NOTIFY instanceChanged)
    Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
    Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY uriChanged)
public:
    explicit WindowEntry(QObject* parent = nullptr);

    QString windowId() const { return m_windowId; }
    void setWindowId(const QString& windowId);
    QQuickWindow* instance() const { return m_instance; }
    void setInstance(QQuickWindow* instance);
    QQmlComponent* component() const { return m_component; }
    void setComponent(QQmlComponent* component);
    QString uri() const { return m_uri; }
    void setUri(const QString& uri);

    void classBegin() override;
    void componentComplete() override;

    // The properties that the QML declaration adds to the entry, with their current values.
    QVariantMap declaredProperties() const;

signals:
    void windowIdChanged();
    void instanceChanged();
    void componentChanged();
    void uriChanged();

private:
    QString m_windowId;
    QQuickWindow* m_instance = nullptr;
    QQmlComponent* m_component = nullptr;
    QString m_uri;
};

} // namespace dud::windows
