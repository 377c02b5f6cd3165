/*
 * Presents a model of connector wrappers in two ways: a filter that keeps the rows of chosen media
 * types, and a table that spreads the one object behind each source row over several columns. The
 * table base class forwards the source's row, reset and layout signals and keeps its connections
 * to the specifications in step with the rows. Its subclasses supply the column names, the cell
 * values and the pairing of property signals with columns. When a property changes, refresh finds
 * the row and reports a single cell. Column names are fetched in setSourceModel, so the table has
 * no columns before that.
 */
#include <dud/core/calkits/connectortablemodels.h>

namespace dud::core {

namespace {

// Gives null when the variant is empty or holds another type, so callers test the result.
ConnectorWrapper* wrapperOf(const QVariant& value)
{
    return value.value<ConnectorWrapper*>();
}

} // namespace

// Media filter

ConnectorsMediaProxyModel::ConnectorsMediaProxyModel(QAbstractItemModel* source)
{
    if (source != nullptr)
        setSourceModel(source);
}

// The lists are compared with their order, so the same types in another order run the filter
// again. The member is set before invalidateRowsFilter because filterAcceptsRow reads it.
void ConnectorsMediaProxyModel::setProxyMedia(const QList<ConnectorEnums::MediaType>& media)
{
    if (media == m_proxyMedia)
        return;
    m_proxyMedia = media;
    invalidateRowsFilter();
    emit proxyMediaChanged();
}

QVariantList ConnectorsMediaProxyModel::proxyMediaList() const
{
    QVariantList list;
    for (ConnectorEnums::MediaType media : m_proxyMedia)
        list.append(static_cast<int>(media));
    return list;
}

// Takes enum values as integers, the form proxyMediaList returns. An entry that is not a number
// converts to 0.
void ConnectorsMediaProxyModel::setProxyMediaList(const QVariantList& media)
{
    QList<ConnectorEnums::MediaType> list;
    for (const QVariant& value : media)
        list.append(static_cast<ConnectorEnums::MediaType>(value.toInt()));
    setProxyMedia(list);
}

void ConnectorsMediaProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == sourceModel())
        return;
    // Cuts the connections from the old source to this proxy before the base class attaches to the
    // new one.
    if (sourceModel() != nullptr)
        disconnect(sourceModel(), nullptr, this, nullptr);
    QSortFilterProxyModel::setSourceModel(model);
}

// Rows without a wrapper or connector are hidden. An empty media list hides every row, and the
// base class's own text filter is not consulted.
bool ConnectorsMediaProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    const ConnectorWrapper* wrapper = wrapperOf(index.data(ConnectorCollection::WrapperRole));
    if (wrapper == nullptr || wrapper->connector() == nullptr)
        return false;
    return m_proxyMedia.contains(wrapper->connector()->media());
}

// The index counts filtered rows. One out of range gives an empty variant.
QVariant ConnectorsMediaProxyModel::at(int index) const
{
    return this->index(index, 0).data(ConnectorCollection::WrapperRole);
}

// Returns the filtered row of the first connector with this name, or -1. The comparison is exact
// and case-sensitive.
int ConnectorsMediaProxyModel::findIndex(const QString& type) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const ConnectorWrapper* wrapper = wrapperOf(at(row));
        if (wrapper != nullptr && wrapper->connector() != nullptr && wrapper->connector()->type() == type)
            return row;
    }
    return -1;
}

// Table proxy

ConnectorsTableProxyModel::ConnectorsTableProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

// Cells carry no internal pointer: row and column alone identify them. Positions outside the table
// give an invalid index, which other methods here rely on.
QModelIndex ConnectorsTableProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ConnectorsTableProxyModel::parent(const QModelIndex&) const
{
    return {};
}

// The table is flat, so a valid parent has no rows. One source row is one table row.
int ConnectorsTableProxyModel::rowCount(const QModelIndex& parent) const
{
    if (sourceModel() == nullptr || parent.isValid())
        return 0;
    return sourceModel()->rowCount();
}

int ConnectorsTableProxyModel::columnCount(const QModelIndex& parent) const
{
    if (sourceModel() == nullptr || parent.isValid() || m_columnNames == nullptr)
        return 0;
    return static_cast<int>(m_columnNames->size());
}

QVariant ConnectorsTableProxyModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this || sourceModel() == nullptr)
        return {};
    // The wrapper is taken from column 0 of the source for each table column; the column then just
    // selects the property.
    const ConnectorWrapper* wrapper =
        wrapperOf(sourceModel()->index(index.row(), 0).data(ConnectorCollection::WrapperRole));
    if (wrapper == nullptr)
        return {};
    return columnData(wrapper, index.column());
}

// Passes the edit on with role and column unchanged and emits nothing itself; the cell is
// refreshed by the signals that follow from the change.
bool ConnectorsTableProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (sourceModel() == nullptr)
        return false;
    return sourceModel()->setData(mapToSource(index), value, role);
}

QVariant ConnectorsTableProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || m_columnNames == nullptr || section < 0 ||
        section >= m_columnNames->size())
        return {};
    return m_columnNames->at(section);
}

// The base class returns the source's role names, which may lack the display role that data
// answers to, so it is added here.
QHash<int, QByteArray> ConnectorsTableProxyModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractProxyModel::roleNames();
    names.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
    return names;
}

// Keeps the column number, so a source with a single column answers with an invalid index for the
// others. That is why data asks for column 0 and does not map.
QModelIndex ConnectorsTableProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || sourceModel() == nullptr)
        return {};
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column());
}

QModelIndex ConnectorsTableProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    return index(sourceIndex.row(), sourceIndex.column());
}

// Swaps the source inside one reset. The old rows must be disconnected while sourceModel() still
// returns the old model, since disconnectRows looks the specifications up there; the new rows can
// be connected only after the base class has switched.
void ConnectorsTableProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == sourceModel())
        return;
    beginResetModel();
    if (sourceModel() != nullptr) {
        disconnectRows(0, sourceModel()->rowCount() - 1);
        for (const QMetaObject::Connection& connection : std::as_const(m_sourceConnections))
            disconnect(connection);
        m_sourceConnections.clear();
    }
    QAbstractProxyModel::setSourceModel(model);
    // Fetched here and not in the constructor, where the virtual call would not reach the
    // subclass. The subclass keeps ownership of the list.
    m_columnNames = model != nullptr ? columnNames() : nullptr;
    if (model != nullptr) {
        connectRows(0, model->rowCount() - 1);
        // The handles are kept so that the next swap cuts exactly these connections and leaves
        // those of the base class alone.
        auto& c = m_sourceConnections;
        c << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                     [this](const QModelIndex& parent, int first, int last) {
                         // Only top-level changes are forwarded, because rows below a source row
                         // do not appear in the table.
                         if (!parent.isValid())
                             beginInsertRows({}, first, last);
                     });
        c << connect(model, &QAbstractItemModel::rowsInserted, this,
                     [this](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         endInsertRows();
                         // Before the insertion the source could not yet supply the specifications
                         // of these rows.
                         connectRows(first, last);
                     });
        c << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                     [this](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         // Must happen before the removal: afterwards the source no longer has
                         // these rows, and their specifications would stay connected.
                         disconnectRows(first, last);
                         beginRemoveRows({}, first, last);
                     });
        c << connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
            if (!parent.isValid())
                endRemoveRows();
        });
        // Connections need no update on a move. They belong to the specification, and refresh
        // looks up its row each time.
        c << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                     [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                         beginMoveRows({}, first, last, {}, destination);
                     });
        c << connect(model, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); });
        c << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // As with removal, the old specifications can be reached only before the reset; the
            // new ones are connected once it is over.
            disconnectRows(0, sourceModel()->rowCount() - 1);
            beginResetModel();
        });
        c << connect(model, &QAbstractItemModel::modelReset, this, [this] {
            endResetModel();
            connectRows(0, sourceModel()->rowCount() - 1);
        });
        // Layout changes keep persistent indexes on their source rows.
        auto held = std::make_shared<QList<std::pair<QPersistentModelIndex, int>>>();
        // The signal goes first, so that views can create the persistent indexes they need before
        // the list is taken. The list is shared with the layoutChanged handler below.
        c << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, held] {
            emit layoutAboutToBeChanged();
            held->clear();
            // The source index tracks column 0 and the table column is kept beside it. If source
            // row 2 moves to row 0, the cell (2, 3) becomes (0, 3).
            for (const QModelIndex& index : persistentIndexList())
                held->append({QPersistentModelIndex(sourceModel()->index(index.row(), 0)), index.column()});
        });
        c << connect(model, &QAbstractItemModel::layoutChanged, this, [this, held] {
            const QModelIndexList from = persistentIndexList();
            QModelIndexList to;
            // Entries are matched by position: number i in held describes number i in from.
            for (int i = 0; i < from.size() && i < held->size(); ++i) {
                const auto& [source, column] = held->at(i);
                // A source row that is gone yields an invalid index, which invalidates the table's
                // persistent index as well.
                to.append(source.isValid() ? index(source.row(), column) : QModelIndex());
            }
            // Both lists must have the same length, so from is cut to the number of pairs found.
            changePersistentIndexList(from.mid(0, to.size()), to);
            held->clear();
            emit layoutChanged();
        });
        c << connect(
            model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // One source row feeds a whole table row, so the range is widened to the full
                // width. With five columns, a change in source rows 1 to 2 is reported as (1, 0)
                // to (2, 4).
                const QModelIndex from = index(topLeft.row(), 0);
                const QModelIndex to = index(bottomRight.row(), columnCount() - 1);
                if (from.isValid() && to.isValid())
                    emit dataChanged(from, to, roles);
            });
    }
    endResetModel();
}

// An empty model gives last = -1, so the loop does not run. The rows must already exist in the
// source.
void ConnectorsTableProxyModel::connectRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto* spec = sourceModel()
                         ->index(row, 0)
                         .data(ConnectorCollection::ConnectorRole)
                         .value<IConnectorSpecification*>();
        if (spec != nullptr)
            connectConnector(spec, row);
    }
}

void ConnectorsTableProxyModel::disconnectRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto* spec = sourceModel()
                         ->index(row, 0)
                         .data(ConnectorCollection::ConnectorRole)
                         .value<IConnectorSpecification*>();
        // Removes each connection from the specification to this model, including lambdas that
        // have the model as context.
        if (spec != nullptr)
            disconnect(spec, nullptr, this, nullptr);
    }
}

// Searches from the top and stops at the first match, so each change costs time in proportion to
// the row count. A specification that is not in the source causes no signal.
void ConnectorsTableProxyModel::refresh(IConnectorSpecification* specification, int column)
{
    if (sourceModel() == nullptr)
        return;
    // The row the specification occupies now, not the one it had when it was connected.
    for (int row = 0; row < rowCount(); ++row) {
        if (sourceModel()
                ->index(row, 0)
                .data(ConnectorCollection::ConnectorRole)
                .value<IConnectorSpecification*>() == specification) {
            const QModelIndex cell = index(row, column);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
            return;
        }
    }
}

// Coaxial

QVariant CoaxialConnectorsTableModel::columnData(const ConnectorWrapper* wrapper, int column) const
{
    // Null for a connector of another kind and for a wrapper without one; such rows stay in the
    // table with empty cells.
    const auto* spec = qobject_cast<const CoaxialConnectorSpecification*>(wrapper->connector());
    if (spec == nullptr)
        return {};
    // The enum values are the column numbers, so columnNames has to list its entries in the same
    // order.
    switch (static_cast<CoaxialConnectorColumns>(column)) {
    case CoaxialConnectorColumns::Type:
        return spec->type();
    case CoaxialConnectorColumns::Impedance:
        return spec->impedance();
    case CoaxialConnectorColumns::MaxFrequency:
        return spec->maxFreq();
    case CoaxialConnectorColumns::Locked:
        // Comes from the wrapper, not the specification, so connectConnector has no signal for it.
        // A change shows once the source emits dataChanged.
        return wrapper->importType() == ConnectorEnums::ImportType::Predefined;
    case CoaxialConnectorColumns::Info:
        return QVariant::fromValue(CoaxialTableInfo{spec->isGenderless(), spec->status()});
    }
    return {};
}

// Pairs each signal with the column that shows the property. Info combines gender and status, so
// two signals lead there. A new column needs an entry here as well as in columnData and
// columnNames, or its cells go stale. The row is ignored because refresh finds it.
void CoaxialConnectorsTableModel::connectConnector(IConnectorSpecification* specification, int)
{
    using C = CoaxialConnectorColumns;
    connectModelData(specification, &IConnectorSpecification::typeChanged, int(C::Type));
    connectModelData(specification, &IConnectorSpecification::impedanceChanged, int(C::Impedance));
    connectModelData(specification, &IConnectorSpecification::maxFreqChanged, int(C::MaxFrequency));
    connectModelData(specification, &IConnectorSpecification::isGenderlessChanged, int(C::Info));
    connectModelData(specification, &IConnectorSpecification::statusChanged, int(C::Info));
}

const ConnectorsTableProxyModel::ColumnNames* CoaxialConnectorsTableModel::columnNames() const
{
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid; the texts are translated at that moment. The empty names belong to Locked and Info.
    static const ColumnNames names{tr("Type"), tr("Impedance"), tr("Max Frequency"), QString(), QString()};
    return &names;
}

// Non-coaxial

QVariant NonCoaxialConnectorsTableModel::columnData(const ConnectorWrapper* wrapper, int column) const
{
    // As in the coaxial table, a connector of another kind gives empty cells.
    const auto* spec = qobject_cast<const NonCoaxialConnectorSpecification*>(wrapper->connector());
    if (spec == nullptr)
        return {};
    switch (static_cast<NonCoaxialConnectorColumns>(column)) {
    case NonCoaxialConnectorColumns::Type:
        return spec->type();
    case NonCoaxialConnectorColumns::Gender:
        // The one cell here that shows translated text made from a flag; frequencies are returned
        // as plain numbers for the view to format.
        return spec->isGenderless() ? tr("Genderless") : tr("Male, Female");
    case NonCoaxialConnectorColumns::MinFrequency:
        return spec->minFreq();
    case NonCoaxialConnectorColumns::MaxFrequency:
        return spec->maxFreq();
    case NonCoaxialConnectorColumns::Locked:
        return wrapper->importType() == ConnectorEnums::ImportType::Predefined;
    }
    return {};
}

// Setting one frequency limit can move the other, and each emits its own signal, so both cells are
// updated. Status has no column in this table and is not connected.
void NonCoaxialConnectorsTableModel::connectConnector(IConnectorSpecification* specification, int)
{
    using C = NonCoaxialConnectorColumns;
    connectModelData(specification, &IConnectorSpecification::typeChanged, int(C::Type));
    connectModelData(specification, &IConnectorSpecification::isGenderlessChanged, int(C::Gender));
    connectModelData(specification, &IConnectorSpecification::minFreqChanged, int(C::MinFrequency));
    connectModelData(specification, &IConnectorSpecification::maxFreqChanged, int(C::MaxFrequency));
}

const ConnectorsTableProxyModel::ColumnNames* NonCoaxialConnectorsTableModel::columnNames() const
{
    // Five names for five columns; the empty one is Locked.
    static const ColumnNames names{tr("Type"), tr("Gender"), tr("Min Frequency"), tr("Max Frequency"),
                                   QString()};
    return &names;
}

// Waveguide

QVariant WaveguideConnectorsTableModel::columnData(const ConnectorWrapper* wrapper, int column) const
{
    const auto* spec = qobject_cast<const WaveguideConnectorSpecification*>(wrapper->connector());
    if (spec == nullptr)
        return {};
    switch (static_cast<WaveguideConnectorColumns>(column)) {
    case WaveguideConnectorColumns::Type:
        return spec->type();
    case WaveguideConnectorColumns::Width:
        return spec->width();
    case WaveguideConnectorColumns::Height:
        return spec->height();
    case WaveguideConnectorColumns::CutoffFrequency:
        // The cutoff shown is the lower frequency limit, which follows the width.
        return spec->minFreq();
    case WaveguideConnectorColumns::Locked:
        return wrapper->importType() == ConnectorEnums::ImportType::Predefined;
    case WaveguideConnectorColumns::Info:
        return QVariant::fromValue(WaveguideTableInfo{spec->status()});
    }
    return {};
}

void WaveguideConnectorsTableModel::connectConnector(IConnectorSpecification* specification, int)
{
    using C = WaveguideConnectorColumns;
    connectModelData(specification, &IConnectorSpecification::typeChanged, int(C::Type));
    // The width and height signals are declared by the waveguide class, not the interface, so the
    // cast is needed to connect them. The lambdas keep the interface pointer, the type refresh
    // compares with.
    auto* waveguide = qobject_cast<WaveguideConnectorSpecification*>(specification);
    if (waveguide != nullptr) {
        connect(waveguide, &WaveguideConnectorSpecification::widthChanged, this,
                [this, specification] { refreshColumn(specification, int(C::Width)); });
        connect(waveguide, &WaveguideConnectorSpecification::heightChanged, this,
                [this, specification] { refreshColumn(specification, int(C::Height)); });
    }
    // Editing the width also emits minFreqChanged through the dependency, so the cutoff cell is
    // updated along with the width cell.
    connectModelData(specification, &IConnectorSpecification::minFreqChanged, int(C::CutoffFrequency));
    connectModelData(specification, &IConnectorSpecification::statusChanged, int(C::Info));
}

const ConnectorsTableProxyModel::ColumnNames* WaveguideConnectorsTableModel::columnNames() const
{
    // Six names for six columns; the empty ones are Locked and Info.
    static const ColumnNames names{tr("Type"), tr("Width"), tr("Height"), tr("Cutoff Frequency"),
                                   QString(),  QString()};
    return &names;
}

} // namespace dud::core

namespace dud::core {

// Since the table is flat, the given index matters only for being valid; index() checks the range.
QModelIndex ConnectorsTableProxyModel::sibling(int row, int column, const QModelIndex& index) const
{
    return index.isValid() ? this->index(row, column) : QModelIndex();
}

// Answers from the table's own counts, so the root has no children until column names are present,
// even if the source has rows.
bool ConnectorsTableProxyModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

// Decided here without the source, which may have no index for the higher columns. Cells are not
// marked editable, so standard views open no editor although setData forwards values.
Qt::ItemFlags ConnectorsTableProxyModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace dud::core

#include <dud/core/calkits/moc_connectortablemodels.cpp>
