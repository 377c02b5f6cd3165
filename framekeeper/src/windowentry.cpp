/*
 * Announces one window to the registry from QML. The properties are set first, then
 * componentComplete makes the registration from their values; a later change only emits its
 * signal. An instance is preferred to a component, and a component to a URI.
 */
#include "windowentry.h"

#include "framekeeper.h"

#include <QMetaProperty>
#include <QPointer>

namespace dud::windows {

WindowEntry::WindowEntry(QObject* parent) : QObject(parent) {}

void WindowEntry::setWindowId(const QString& windowId)
{
    if (m_windowId == windowId)
        return;
    m_windowId = windowId;
    emit windowIdChanged();
}

void WindowEntry::setInstance(QQuickWindow* instance)
{
    if (m_instance == instance)
        return;
    m_instance = instance;
    emit instanceChanged();
}

void WindowEntry::setComponent(QQmlComponent* component)
{
    if (m_component == component)
        return;
    m_component = component;
    emit componentChanged();
}

void WindowEntry::setUri(const QString& uri)
{
    if (m_uri == uri)
        return;
    m_uri = uri;
    emit uriChanged();
}

void WindowEntry::classBegin() {}

void WindowEntry::componentComplete()
{
    if (m_windowId.isEmpty())
        return;
    if (!m_instance && !m_component && m_uri.isEmpty())
        return;
    Framekeeper& keeper = Framekeeper::instance();
    if (m_instance) {
        keeper.registerWindow(m_windowId, m_instance);
        return;
    }
    // The provider can be called long after this point, even when the entry is gone; the guarded
    // pointer then gives an empty map. Values are read at each call, so they are the current ones.
    PropertiesProvider provider = [entry = QPointer<WindowEntry>(this)]() -> QVariantMap {
        return entry ? entry->declaredProperties() : QVariantMap{};
    };
    if (m_component)
        keeper.registerWindowComponent(m_windowId, m_component, std::move(provider));
    else
        keeper.registerWindowComponent(m_windowId, m_uri, std::move(provider));
}

QVariantMap WindowEntry::declaredProperties() const
{
    QVariantMap map;
    const QMetaObject* meta = metaObject();
    if (meta == &WindowEntry::staticMetaObject)
        return map;
    // Starting at propertyOffset leaves out inherited properties, so just those added by the most
    // derived type are passed on.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        map.insert(QString::fromUtf8(property.name()), property.read(this));
    }
    return map;
}

} // namespace dud::windows
