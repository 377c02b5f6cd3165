/*
 * Holds the name, type and definition of one standard and owns the object built from them. A new
 * type resets the definition to the first supported one, a new definition narrows the connector
 * list, and the standard is then rebuilt from the first connector left. These steps are chained
 * through the view's own signals, so the setters only store a value and emit.
 */
#include <dud/core/calkits/standardview.h>

namespace dud::core {

StandardView::StandardView(const QString& name, StandardType type, not_null<ConnectorCollection*> connectors,
                           std::shared_ptr<INameValidator> nameValidator)
    : m_name(nameValidator ? nameValidator->makeUnique(name) : name), m_standardType(type),
      m_supportedConnectors(connectors.get()), m_nameValidator(std::move(nameValidator))
{
    // Both updates are called by hand, since the signals emitted here have no slots yet.
    // Connecting earlier would build the standard twice.
    updateStandardTypeProperties();
    updateDefinitionTypeProperties();
    connections();
}

StandardView::StandardView(const QString& name, StandardType type, DefinitionType definition,
                           std::unique_ptr<IStandard> standard, not_null<ConnectorCollection*> connectors,
                           std::shared_ptr<INameValidator> nameValidator)
    : m_name(nameValidator ? nameValidator->makeUnique(name) : name), m_standardType(type),
      m_definitionType(definition), m_supportedConnectors(connectors.get()), m_standard(std::move(standard)),
      m_nameValidator(std::move(nameValidator))
{
    // Only the lists are refreshed, because updateDefinitionTypeProperties() would replace the
    // standard that was passed in.
    updateSupportedDefinitions();
    updateSupportedConnectors();
    connections();
}

StandardView::~StandardView()
{
    // The standard goes before the connector filter it was made from.
    m_standard.reset();
}

void StandardView::connections()
{
    connect(this, &StandardView::standardTypeChanged, this, &StandardView::updateStandardTypeProperties);
    connect(this, &StandardView::definitionTypeChanged, this, &StandardView::updateDefinitionTypeProperties);
}

void StandardView::setName(const QString& name)
{
    if (name == m_name)
        return;
    // The stored name may differ from the one asked for, so listeners should read it back.
    m_name = m_nameValidator ? m_nameValidator->makeUnique(name) : name;
    emit nameChanged();
}

void StandardView::setStandardType(StandardType type)
{
    if (type == m_standardType)
        return;
    m_standardType = type;
    emit standardTypeChanged();
}

void StandardView::setDefinitionType(DefinitionType definition)
{
    // A definition outside the current list is ignored silently, for instance ThruModel on an
    // open.
    if (definition == m_definitionType || !m_supportedDefinitions.contains(definition))
        return;
    m_definitionType = definition;
    emit definitionTypeChanged();
}

void StandardView::setNameValidator(std::shared_ptr<INameValidator> validator)
{
    if (validator == m_nameValidator)
        return;
    m_nameValidator = std::move(validator);
    setName(m_nameValidator ? m_nameValidator->makeUnique(m_name) : m_name);
}

QVariantList StandardView::supportedDefinitionsList() const
{
    QVariantList list;
    for (DefinitionType definition : m_supportedDefinitions)
        list.append(static_cast<int>(definition));
    return list;
}

void StandardView::updateSupportedDefinitions()
{
    m_supportedDefinitions = supportedDefinitionsOf(m_standardType);
}

void StandardView::updateSupportedConnectors()
{
    m_supportedConnectors.setProxyMedia(supportedMediaOf(m_standardType, m_definitionType));
}

void StandardView::updateStandardTypeProperties()
{
    updateSupportedDefinitions();
    // The field is set directly and the signal sent without a comparison, as that signal triggers
    // the rebuild of the standard.
    m_definitionType = m_supportedDefinitions.first();
    emit supportedDefinitionsChanged();
    emit definitionTypeChanged();
}

void StandardView::updateDefinitionTypeProperties()
{
    // The filter must be set first, since createStandard() takes row 0 of the filtered list. For
    // an open model that leaves coaxial connectors only.
    updateSupportedConnectors();
    m_standard = createStandard(m_standardType, m_definitionType);
    emit standardChanged();
}

std::unique_ptr<IStandard> StandardView::createStandard(StandardType type, DefinitionType definition)
{
    // With no matching connector the view has no standard, so m_standard can be null.
    if (m_supportedConnectors.rowCount() == 0)
        return nullptr;
    const auto* wrapper = m_supportedConnectors.at(0).value<ConnectorWrapper*>();
    if (wrapper == nullptr || wrapper->connector() == nullptr)
        return nullptr;
    // The clone gives the standard its own specification, so the collection keeps its entry.
    return makeStandard(type, definition, wrapper->connector()->clone());
}

void StandardViewCollection::replaceAll(std::vector<std::unique_ptr<StandardView>> views)
{
    reset(std::move(views));
}

} // namespace dud::core

#include <dud/core/calkits/moc_standardview.cpp>
