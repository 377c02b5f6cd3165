/*
 * Keeps a collection of extension components for an extension point: the constructor creates the
 * one for MenuFooter, and appendExtension looks its target up through collection().
 */
#include <dud/core/frame/applicationqmlextensions.h>

namespace dud::core::qmlextensions {

ApplicationQmlExtensions::ApplicationQmlExtensions(QObject* parent)
    : QObject(parent)
{
    m_collections.emplace(ExtensionPoint::MenuFooter, std::make_unique<ExtensionComponentsCollection>());
}

ApplicationQmlExtensions::~ApplicationQmlExtensions() = default;

ExtensionComponentsCollection* ApplicationQmlExtensions::collection(ExtensionPoint point) const
{
    const auto it = m_collections.find(point);
    return it == m_collections.end() ? nullptr : it->second.get();
}

void ApplicationQmlExtensions::appendExtension(ExtensionPoint point, const ExtensionComponent& component)
{
    // A point without a collection yields null, and its component is then dropped without a
    // report.
    if (ExtensionComponentsCollection* target = collection(point))
        target->append(component);
}

} // namespace dud::core::qmlextensions

#include <dud/core/frame/moc_applicationqmlextensions.cpp>
