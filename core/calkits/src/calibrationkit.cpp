/*
 * Holds the model of one calibration kit: its standards, their class families, its metadata and
 * the decorator that adds what a library needs, namely origin, favourite flag and index. The
 * StandardViewCollection is the shared centre: the name validator, the families and the metadata
 * are all built on it and follow its model signals. UsedConnectorsMonitor turns these signals into
 * a list of connector types, which the metadata passes on. Names and indices go through optional
 * validators, so the stored value can differ from the one passed in.
 */
#include <dud/core/calkits/calibrationkit.h>

#include <algorithm>

namespace dud::core {

using StandardValidator = UniqueNameValidator<StandardViewCollection, DefaultNameExtractor>;

// Classes

CalibrationKitClasses::CalibrationKitClasses(not_null<StandardViewCollection*> standards)
    : m_solt(standards.get()), m_trl(standards.get())
{}

// Used connectors

UsedConnectorsMonitor::UsedConnectorsMonitor(not_null<const StandardViewCollection*> standards)
    : m_standards(standards.get())
{
    const StandardViewCollection* collection = standards.get();
    // Rows are connected when they are inserted or after a reset. Views already in the collection
    // at this point are only counted by the update below, so the monitor is built on a collection
    // that is still empty, as CalibrationKit does.
    connect(collection, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    connectRow((*m_standards)[row]);
                updateUsedConnectorsTypes();
            });
    connect(collection, &QAbstractItemModel::modelReset, this, [this] {
        for (StandardView* view : *m_standards)
            connectRow(view);
        updateUsedConnectorsTypes();
    });
    // The old views must be let go before the reset, while the collection still holds them;
    // afterwards modelReset sees only the new ones.
    connect(collection, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (StandardView* view : *m_standards)
            disconnectRow(view);
    });
    // Removal takes two steps: the views can be reached by row only before they go, but the types
    // can be counted again only once the rows are gone.
    connect(collection, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    disconnectRow((*m_standards)[row]);
            });
    connect(collection, &QAbstractItemModel::rowsRemoved, this,
            &UsedConnectorsMonitor::updateUsedConnectorsTypes);
    updateUsedConnectorsTypes();
}

void UsedConnectorsMonitor::connectRow(StandardView* view)
{
    if (view == nullptr)
        return;
    connectConnectorChanged(view);
    // A new standard brings new connector signals, so it is connected before the list is rebuilt.
    // The context object makes disconnectRow remove this lambda too.
    connect(view, &StandardView::standardChanged, this, [this, view] {
        connectConnectorChanged(view);
        updateUsedConnectorsTypes();
    });
}

void UsedConnectorsMonitor::disconnectRow(StandardView* view)
{
    if (view == nullptr)
        return;
    // Cuts all connections from the view to this monitor, then those from its standard, which is a
    // separate sender.
    disconnect(view, nullptr, this, nullptr);
    if (view->standard() != nullptr)
        disconnect(view->standard(), nullptr, this, nullptr);
}

void UsedConnectorsMonitor::connectConnectorChanged(StandardView* view)
{
    IStandard* standard = view->standard();
    // A null standard fails both casts and is left out. The connections are unique because this
    // can run again for the same standard, and a second connection would rebuild the list twice
    // per change.
    if (auto* onePort = qobject_cast<IOnePortStandard*>(standard)) {
        connect(onePort, &IOnePortStandard::connectorChanged, this,
                &UsedConnectorsMonitor::updateUsedConnectorsTypes, Qt::UniqueConnection);
    } else if (auto* twoPort = qobject_cast<ITwoPortStandard*>(standard)) {
        connect(twoPort, &ITwoPortStandard::connector1Changed, this,
                &UsedConnectorsMonitor::updateUsedConnectorsTypes, Qt::UniqueConnection);
        connect(twoPort, &ITwoPortStandard::connector2Changed, this,
                &UsedConnectorsMonitor::updateUsedConnectorsTypes, Qt::UniqueConnection);
    }
}

void UsedConnectorsMonitor::updateUsedConnectorsTypes()
{
    if (m_standards.isNull())
        return;
    QStringList types;
    // A connector without a specification has no type yet and adds nothing.
    const auto add = [&types](const GenderedSpecBasedConnector* connector) {
        if (connector != nullptr && connector->specification() != nullptr)
            types.append(connector->specification()->type());
    };
    for (const StandardView* view : *m_standards) {
        IStandard* standard = view != nullptr ? view->standard() : nullptr;
        if (auto* onePort = qobject_cast<IOnePortStandard*>(standard)) {
            add(onePort->connector());
        } else if (auto* twoPort = qobject_cast<ITwoPortStandard*>(standard)) {
            add(twoPort->connector1());
            add(twoPort->connector2());
        }
    }
    // std::unique drops only neighbours that are equal, so the list is sorted first: B, A, B
    // becomes A, B, B and then A, B. The sorted form also lets setUsedConnectorsTypes compare
    // lists whatever the order of the standards.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    setUsedConnectorsTypes(types);
}

void UsedConnectorsMonitor::setUsedConnectorsTypes(const QList<QString>& types)
{
    if (types == m_usedConnectorsTypes)
        return;
    m_usedConnectorsTypes = types;
    emit usedConnectorsTypesChanged();
}

// Metadata

CalibrationKitMetaData::CalibrationKitMetaData(not_null<StandardViewCollection*> standards)
    : CalibrationKitMetaData(standards, nullptr, nullptr)
{}

CalibrationKitMetaData::CalibrationKitMetaData(not_null<StandardViewCollection*> standards,
                                               std::shared_ptr<INameValidator> kitNameValidator,
                                               std::shared_ptr<INameValidator> standardNameValidator)
    : m_monitor(standards.get()), m_kitNameValidator(std::move(kitNameValidator)),
      m_standardNameValidator(std::move(standardNameValidator)), m_standards(standards.get())
{
    const QString name = QStringLiteral("New Kit");
    // Another kit may already be called New Kit; the validator then gives New Kit (1). Without a
    // validator the name is taken as it is.
    m_name = m_kitNameValidator ? m_kitNameValidator->makeUnique(name) : name;
    m_description = tr("Description");
    m_manufacturer = tr("Manufacturer");
    connect(&m_monitor, &UsedConnectorsMonitor::usedConnectorsTypesChanged, this,
            &CalibrationKitMetaData::usedConnectorsChanged);
    updateError();
    // From here on the error follows the number of standards: a kit with none is Empty, and the
    // first one added changes it to None.
    connect(standards.get(), &objkit::ListModelBase::sizeChanged, this, &CalibrationKitMetaData::updateError);
}

void CalibrationKitMetaData::updateError()
{
    const Error error = (m_standards.isNull() || m_standards->isEmpty()) ? Error::Empty : Error::None;
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

void CalibrationKitMetaData::setName(const QString& name)
{
    // The early return also protects a kit that is already in a library: its own name counts as
    // taken there, so setting A again would otherwise turn it into A (1). An empty name is ignored
    // and the old one stays.
    if (name == m_name || name.isEmpty())
        return;
    m_name = m_kitNameValidator ? m_kitNameValidator->makeUnique(name) : name;
    emit nameChanged();
}

void CalibrationKitMetaData::setDescription(const QString& description)
{
    if (description == m_description)
        return;
    m_description = description;
    emit descriptionChanged();
}

void CalibrationKitMetaData::setManufacturer(const QString& manufacturer)
{
    if (manufacturer == m_manufacturer)
        return;
    m_manufacturer = manufacturer;
    emit manufacturerChanged();
}

void CalibrationKitMetaData::setNameValidator(std::shared_ptr<INameValidator> validator)
{
    m_kitNameValidator = std::move(validator);
    // The present name is checked at once against the new validator. This has to happen before the
    // kit joins the collection the validator searches, or the kit would collide with itself.
    if (m_kitNameValidator)
        setName(m_kitNameValidator->makeUnique(m_name));
}

// Kit

CalibrationKit::CalibrationKit(not_null<ConnectorCollection*> connectors)
    : CalibrationKit(connectors, nullptr)
{}

// The collection is created first because the validator, the classes and the metadata are all
// constructed with a pointer to it.
CalibrationKit::CalibrationKit(not_null<ConnectorCollection*> connectors,
                               std::shared_ptr<INameValidator> kitNameValidator)
    : m_connectors(connectors.get()), m_standards(std::make_unique<StandardViewCollection>()),
      m_standardNameValidator(std::make_shared<StandardValidator>(m_standards.get())),
      m_classes(std::make_unique<CalibrationKitClasses>(m_standards.get())),
      m_meta(std::make_unique<CalibrationKitMetaData>(m_standards.get(), std::move(kitNameValidator),
                                                      m_standardNameValidator))
{}

CalibrationKit::~CalibrationKit()
{
    // The standards go first, while their families and metadata still follow them.
    m_standards->clear();
}

// The collection owns the new standard; the returned pointer is for the caller's use only. Gives
// null when the connector collection no longer exists.
StandardView* CalibrationKit::addStandard()
{
    if (m_connectors.isNull())
        return nullptr;
    auto view = std::make_unique<StandardView>(tr("Open"), StandardViewEnums::StandardType::Open,
                                               not_null<ConnectorCollection*>(m_connectors.data()),
                                               m_standardNameValidator);
    StandardView* added = view.get();
    m_standards->append(std::move(view));
    return added;
}

void CalibrationKit::removeStandard(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= m_standards->size())
        return;
    m_standards->removeAt(index);
}

// Decorator

CalibrationKitDecorator::CalibrationKitDecorator(std::unique_ptr<CalibrationKit> kit, ImportType importType,
                                                 bool favourite)
    : m_kit(std::move(kit)), m_importType(importType), m_favourite(favourite)
{
    // The accessors rely on a kit being present; the assertion checks this in debug builds only.
    Q_ASSERT(m_kit);
}

CalibrationKitDecorator::~CalibrationKitDecorator() = default;

void CalibrationKitDecorator::setFavourite(bool favourite)
{
    if (favourite == m_favourite)
        return;
    m_favourite = favourite;
    emit favouriteChanged();
}

void CalibrationKitDecorator::setKitIndex(int index)
{
    if (index == m_kitIndex)
        return;
    // The validator has the last word. With indices 1 and 2 held by other kits, a request for 2 is
    // stored as 3, so callers that need an exact index must read kitIndex() afterwards.
    m_kitIndex = m_indexValidator ? m_indexValidator->validate(index) : index;
    emit kitIndexChanged();
}

void CalibrationKitDecorator::setKitIndexValidator(std::shared_ptr<IKitIndexValidator> validator)
{
    if (validator == m_indexValidator)
        return;
    m_indexValidator = std::move(validator);
    // Brings the present index in line with the new validator. Like the name validator, it is set
    // before the kit is added to the collection, where its own index would count as taken.
    if (m_indexValidator)
        setKitIndex(m_indexValidator->validate(m_kitIndex));
}

} // namespace dud::core

#include <dud/core/calkits/moc_calibrationkit.cpp>
