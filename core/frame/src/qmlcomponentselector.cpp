/*
 * Maps identifiers to resolvers it owns and forwards each component lookup to the matching one.
 * The first resolver under an identifier stays; a later or null one is refused with false. An
 * unknown identifier gives an empty string.
 */
#include <dud/core/frame/qmlcomponentselector.h>

namespace dud::core {

QmlComponentSelector::QmlComponentSelector(QObject* parent)
    : QObject(parent)
{}

QmlComponentSelector::~QmlComponentSelector() = default;

bool QmlComponentSelector::addQmlComponentsResolver(const QString& identifier,
                                                    std::unique_ptr<IQmlComponentsResolver> resolver)
{
    if (!resolver)
        return false;
    // On a duplicate, try_emplace does not move the argument, and the refused resolver is
    // destroyed with the parameter.
    return m_resolvers.try_emplace(identifier, std::move(resolver)).second;
}

QString QmlComponentSelector::findQmlComponent(const QString& identifier, const QVariant& key) const
{
    const IQmlComponentsResolver* resolver = getResolverByIdentificator(identifier);
    return resolver ? resolver->findQmlComponent(key) : QString();
}

IQmlComponentsResolver* QmlComponentSelector::getResolverByIdentificator(const QString& identifier) const
{
    const auto it = m_resolvers.find(identifier);
    return it == m_resolvers.end() ? nullptr : it->second.get();
}

} // namespace dud::core

#include <dud/core/frame/moc_qmlcomponentselector.cpp>
