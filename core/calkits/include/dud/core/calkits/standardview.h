// The QML-facing wrapper of one standard of a kit: name, standard type, definition type, the
// connectors it may use and the standard itself; and the kit's list of them.
#pragma once

#include <dud/core/calkits/connectortablemodels.h>
#include <dud/core/calkits/standards.h>
#include <dud/not_null.h>
#include <dud/objkit/collections.h>

namespace dud::core {

// Pairs one standard with the settings that QML edits: its name, its two types and the connectors
// on offer. The view owns the current IStandard and can exchange it during its life, so code that
// listens to the standard itself must also follow standardChanged and connect again;
// UsedConnectorsMonitor does so. Views live in a StandardViewCollection, which owns them and hands
// them out as raw pointers.
class StandardView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(dud::core::StandardViewEnums::StandardType standardType READ standardType WRITE setStandardType
                   NOTIFY standardTypeChanged)
    Q_PROPERTY(dud::core::StandardViewEnums::DefinitionType definitionType READ definitionType WRITE
                   setDefinitionType NOTIFY definitionTypeChanged)
    Q_PROPERTY(
        QVariantList supportedDefinitions READ supportedDefinitionsList NOTIFY supportedDefinitionsChanged)
    Q_PROPERTY(dud::core::ConnectorsMediaProxyModel* supportedConnectors READ supportedConnectors CONSTANT)
    Q_PROPERTY(dud::core::IStandard* standard READ standard NOTIFY standardChanged)

public:
    using StandardType = StandardViewEnums::StandardType;
    using DefinitionType = StandardViewEnums::DefinitionType;

    StandardView(const QString& name, StandardType type, not_null<ConnectorCollection*> connectors,
                 std::shared_ptr<INameValidator> nameValidator);
    // Takes over a standard that already exists, along with the definition type that belongs to
    // it; the caller gives up ownership.
    StandardView(const QString& name, StandardType type, DefinitionType definition,
                 std::unique_ptr<IStandard> standard, not_null<ConnectorCollection*> connectors,
                 std::shared_ptr<INameValidator> nameValidator);
    ~StandardView() override;

    QString name() const { return m_name; }
    void setName(const QString& name);
    StandardType standardType() const { return m_standardType; }
    void setStandardType(StandardType type);
    DefinitionType definitionType() const { return m_definitionType; }
    void setDefinitionType(DefinitionType definition);
    const QList<DefinitionType>& supportedDefinitions() const { return m_supportedDefinitions; }
    // Points to a member of this view, so it is valid only while the view lives and must not be
    // deleted.
    ConnectorsMediaProxyModel* supportedConnectors() { return &m_supportedConnectors; }
    // Ownership stays with the view. Callers check for null, and a pointer kept across
    // standardChanged may belong to a standard that has been replaced.
    IStandard* standard() const { return m_standard.get(); }
    void setNameValidator(std::shared_ptr<INameValidator> validator);

signals:
    void nameChanged();
    void standardTypeChanged();
    void definitionTypeChanged();
    void supportedDefinitionsChanged();
    void standardChanged();

private:
    QVariantList supportedDefinitionsList() const;
    std::unique_ptr<IStandard> createStandard(StandardType type, DefinitionType definition);
    void updateStandardTypeProperties();
    void updateDefinitionTypeProperties();
    void updateSupportedDefinitions();
    void updateSupportedConnectors();
    void connections();

    QString m_name;
    // Has no default value here, so each constructor has to set it.
    StandardType m_standardType;
    DefinitionType m_definitionType = DefinitionType::OpenModel;
    QList<DefinitionType> m_supportedDefinitions;
    ConnectorsMediaProxyModel m_supportedConnectors;
    std::unique_ptr<IStandard> m_standard;
    std::shared_ptr<INameValidator> m_nameValidator;
};

// The elements are unique_ptrs and get_ptr turns them into plain pointers for callers, so a
// StandardView pointer must not be used after its row is removed or the list is reset.
class StandardViewCollection
    : public objkit::ValueCollection<std::unique_ptr<StandardView>, objkit::details::get_ptr<StandardView>>
{
    Q_OBJECT

public:
    StandardViewCollection() : ValueCollection(nullptr) {}

    // Replaces every standard with one model reset.
    void replaceAll(std::vector<std::unique_ptr<StandardView>> views);
};

} // namespace dud::core
