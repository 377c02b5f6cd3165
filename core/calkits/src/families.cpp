/*
 * Pairs supported standards of a StandardViewCollection with a class number, 0 meaning unassigned,
 * and follows standards as they come, go or change type. The SOLT and TRL subclasses decide which
 * standards may enter, which classes each may take and which one it starts in. Class changes on
 * existing rows go through FamilyCollection::set, whose dataChanged signal lets each
 * ClassCollection add or drop the standard in its own ordered list. A selection model marks rows
 * of one class, and a filter model shows the rows that class could take. The source is followed
 * only once attach has run.
 */
#include <dud/core/calkits/families.h>

#include <utility>

namespace dud::core {

using StandardViewEnums::DefinitionType;
using StandardViewEnums::StandardType;

// FamilyCollection

FamilyCollection::FamilyCollection(StandardViewCollection* standards) : m_standards(standards) {}

FamilyCollection::~FamilyCollection() = default;

// Only makes the connections and adds no rows itself. Insertions are handled after the source has
// changed and removals before, because both handlers look up standards by row number.
void FamilyCollection::attach()
{
    if (m_standards.isNull())
        return;
    StandardViewCollection* standards = m_standards.data();
    connect(standards, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { addStandards(first, last); });
    connect(standards, &QAbstractItemModel::modelReset, this,
            [this] { addStandards(0, m_standards->size() - 1); });
    // Runs while the rows still exist; after the removal the same numbers would point at other
    // standards or past the end.
    connect(standards, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { removeStandards(first, last); });
    // Releases the old standards by the old size, and the modelReset handler then takes in the new
    // ones. An empty collection gives last = -1, so the loop does not run.
    connect(standards, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { removeStandards(0, m_standards->size() - 1); });
}

void FamilyCollection::addStandards(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        StandardView* standard = (*m_standards)[row];
        if (standard == nullptr)
            continue;
        // Connected even for an unsupported standard, so that a later type change can bring it in:
        // a Line stays out of a SOLTCollection but enters when it becomes a Thru.
        const auto changed = [this, standard] { standardTypeChanged(standard); };
        connect(standard, &StandardView::standardTypeChanged, this, changed);
        connect(standard, &StandardView::definitionTypeChanged, this, changed);
        if (isSupported(standard))
            append({preferredClass(standard).value_or(0), standard});
    }
}

void FamilyCollection::removeStandards(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        StandardView* standard = (*m_standards)[row];
        if (standard == nullptr)
            continue;
        // Naming only sender and receiver drops both lambda connections at once. It comes before
        // the row lookup because standards without a row here are connected too.
        disconnect(standard, nullptr, this, nullptr);
        if (const int own = rowOf(standard); own >= 0)
            removeAt(own);
    }
}

void FamilyCollection::standardTypeChanged(StandardView* standard)
{
    // The row decides between leaving, entering and reclassifying. In a SOLTCollection a Short in
    // Reflection1 that becomes an Open moves to Reflection2, while one with class 0 stays
    // unassigned.
    const int row = rowOf(standard);
    if (!isSupported(standard)) {
        if (row >= 0)
            removeAt(row);
        return;
    }
    if (row < 0) {
        append({preferredClass(standard).value_or(0), standard});
        return;
    }
    if (at(row, objkit::details::raw_tag).classType != 0)
        set(row, preferredClass(standard).value_or(0), Class);
}

int FamilyCollection::rowOf(const StandardView* standard) const
{
    for (int row = 0; row < size(); ++row) {
        if (at(row, objkit::details::raw_tag).standard == standard)
            return row;
    }
    return -1;
}

// An empty result means the standard has no row here, while 0 means it has one but is unassigned.
std::optional<int> FamilyCollection::classType(const StandardView* standard) const
{
    const int row = rowOf(standard);
    if (row < 0)
        return std::nullopt;
    return at(row, objkit::details::raw_tag).classType;
}

QVariant FamilyCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const FamilyStandardProxy& proxy = at(row, objkit::details::raw_tag);
    switch (role) {
    case Class:
        return proxy.classType;
    case Standard:
        return QVariant::fromValue(proxy.standard);
    default:
        return ValueCollection::get(row, role);
    }
}

// Writes only the Class role, and only a class that isSupported allows for the row's standard; a
// refused value leaves the row as it was. The signal goes out even when the class is unchanged, so
// listeners must cope with repeats.
bool FamilyCollection::set(int row, const QVariant& value, int role)
{
    if (role != Class || row < 0 || row >= size())
        return false;
    // toInt gives 0 for a value that is no number, and 0 is a valid class, so without this flag
    // such a value would unassign the row.
    bool ok = false;
    const int id = value.toInt(&ok);
    FamilyStandardProxy& proxy = mutableAt(row);
    if (!ok || !isSupported(proxy.standard, id))
        return false;
    proxy.classType = id;
    const QModelIndex cell = index(row);
    emit dataChanged(cell, cell, {Class});
    return true;
}

QHash<int, QByteArray> FamilyCollection::roleNames() const
{
    QHash<int, QByteArray> names = ValueCollection::roleNames();
    names.insert(Class, QByteArrayLiteral("class"));
    names.insert(Standard, QByteArrayLiteral("standard"));
    return names;
}

// Treats the indexes as the wanted members of classType. If rows 0 and 3 hold the class and the
// indexes name 3 and 5, row 5 is set to it, row 0 goes back to 0 and row 3 is left alone.
void FamilyCollection::assignClass(const QModelIndexList& indexes, int classType)
{
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.model() == nullptr)
            continue;
        // The standard is read through the index's own model and then looked up here, so indexes
        // of a filtered proxy work although their row numbers differ.
        const auto* standard = index.model()->data(index, Standard).value<StandardView*>();
        if (const int row = rowOf(standard); row >= 0)
            rows.append(row);
    }
    QList<int> before;
    for (int row = 0; row < size(); ++row) {
        if (at(row, objkit::details::raw_tag).classType == classType)
            before.append(row);
    }
    for (int row : std::as_const(rows)) {
        if (at(row, objkit::details::raw_tag).classType != classType)
            set(row, classType, Class);
    }
    for (int row : std::as_const(before)) {
        if (!rows.contains(row))
            set(row, 0, Class);
    }
}

void FamilyCollection::assignClass(StandardView* standard, int classType)
{
    setClassType(standard, classType);
}

// A null standard or one without a row is ignored, and a class that set refuses leaves the old one
// in place without telling the caller.
void FamilyCollection::setClassType(const StandardView* standard, int classType)
{
    if (standard == nullptr)
        return;
    if (const int row = rowOf(standard); row >= 0)
        set(row, classType, Class);
}

// Touches only rows with class 0, so classes already chosen are kept.
void FamilyCollection::autoAllocate()
{
    for (int row = 0; row < size(); ++row) {
        const FamilyStandardProxy& proxy = at(row, objkit::details::raw_tag);
        if (proxy.classType != 0)
            continue;
        if (const std::optional<int> preferred = preferredClass(proxy.standard))
            set(row, *preferred, Class);
    }
}

void FamilyCollection::unAllocate()
{
    for (int row = 0; row < size(); ++row) {
        if (at(row, objkit::details::raw_tag).classType != 0)
            set(row, 0, Class);
    }
}

// SOLT

bool SOLTCollection::isSupported(const StandardView* standard) const
{
    return standard != nullptr && standard->standardType() != StandardType::Line;
}

bool SOLTCollection::isSupported(const StandardView* standard, int classType) const
{
    if (!isSupported(standard))
        return false;
    const StandardType type = standard->standardType();
    switch (classType) {
    // Class 0 must pass for each supported standard, since set runs this check for unassigning
    // too.
    case 0:
        return true;
    // Wider than preferredClass: an Open starts in Reflection2 but may be put in Reflection1 or
    // Reflection3 by hand.
    case Reflection1:
    case Reflection2:
    case Reflection3:
        return type == StandardType::Open || type == StandardType::Short || type == StandardType::Load;
    case Thru:
        return type == StandardType::Thru;
    default:
        return false;
    }
}

std::optional<int> SOLTCollection::preferredClass(const StandardView* standard) const
{
    if (standard == nullptr)
        return std::nullopt;
    switch (standard->standardType()) {
    case StandardType::Short:
        return Reflection1;
    case StandardType::Open:
        return Reflection2;
    case StandardType::Load:
        return Reflection3;
    case StandardType::Thru:
        return Thru;
    default:
        return std::nullopt;
    }
}

// TRL

bool TRLCollection::isSupported(const StandardView* standard) const
{
    if (standard == nullptr)
        return false;
    switch (standard->standardType()) {
    case StandardType::Load:
        // A load enters only with the matched model, so a change of definition type alone can add
        // or remove its row.
        return standard->definitionType() == DefinitionType::LoadMatchedModel;
    case StandardType::Thru:
    case StandardType::Line:
        return standard->definitionType() != DefinitionType::DataBased;
    default:
        return true;
    }
}

bool TRLCollection::isSupported(const StandardView* standard, int classType) const
{
    if (!isSupported(standard))
        return false;
    const StandardType type = standard->standardType();
    switch (classType) {
    case 0:
        return true;
    // A Line fits both ThruLine and the Line class, whereas a Thru fits ThruLine only.
    case ThruLine:
        return type == StandardType::Thru || type == StandardType::Line;
    case Reflection:
        return type == StandardType::Open || type == StandardType::Short;
    case MatchedLoad:
        return standard->definitionType() == DefinitionType::LoadMatchedModel;
    case Line:
        return type == StandardType::Line;
    default:
        return false;
    }
}

std::optional<int> TRLCollection::preferredClass(const StandardView* standard) const
{
    if (standard == nullptr)
        return std::nullopt;
    switch (standard->standardType()) {
    case StandardType::Open:
    case StandardType::Short:
        return Reflection;
    case StandardType::Load:
        return MatchedLoad;
    case StandardType::Thru:
        return ThruLine;
    case StandardType::Line:
        // The returned Line is a class number of this collection, not StandardType::Line.
        return Line;
    }
    return std::nullopt;
}

// ClassCollection

ClassCollection::ClassCollection(FamilyCollection* family, int classType)
    : m_family(family), m_classType(classType)
{
    // Returns a copy of the row's pair, so the callers below keep no reference into the family's
    // storage.
    const auto classOf = [this](int row) { return m_family->at(row, objkit::details::raw_tag); };
    const auto addRows = [this, classOf](int first, int last) {
        if (m_family.isNull())
            return;
        for (int row = first; row <= last; ++row) {
            const FamilyStandardProxy proxy = classOf(row);
            if (proxy.classType == m_classType)
                append(proxy.standard);
        }
    };
    const auto removeRows = [this, classOf](int first, int last) {
        if (m_family.isNull())
            return;
        for (int row = first; row <= last; ++row) {
            const FamilyStandardProxy proxy = classOf(row);
            if (proxy.classType == m_classType)
                removeStandard(proxy.standard);
        }
    };
    // Takes in the rows the family already has, so family must not be null. Later rows arrive
    // through the connections below.
    addRows(0, family->size() - 1);
    connect(family, &QAbstractItemModel::rowsInserted, this,
            [addRows](const QModelIndex&, int first, int last) { addRows(first, last); });
    connect(family, &QAbstractItemModel::modelReset, this,
            [this, addRows] { addRows(0, m_family->size() - 1); });
    // The handler reads class and standard from the row, so it has to run before the family drops
    // it.
    connect(family, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [removeRows](const QModelIndex&, int first, int last) { removeRows(first, last); });
    connect(family, &QAbstractItemModel::modelAboutToBeReset, this,
            [this, removeRows] { removeRows(0, m_family->size() - 1); });
    connect(family, &QAbstractItemModel::dataChanged, this,
            [this, classOf](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (m_family.isNull())
                    return;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    const FamilyStandardProxy proxy = classOf(row);
                    // Without this test a repeated dataChanged for an unchanged class would list
                    // the standard twice. When a row goes from class 1 to 2, the collection for 1
                    // removes it and the one for 2 appends it at its end.
                    const bool present = indexOf(proxy.standard) >= 0;
                    if (proxy.classType == m_classType && !present)
                        append(proxy.standard);
                    else if (proxy.classType != m_classType && present)
                        removeStandard(proxy.standard);
                }
            });
}

int ClassCollection::indexOf(const StandardView* standard) const
{
    return ValueCollection::indexOf(const_cast<StandardView*>(standard));
}

void ClassCollection::removeStandard(const StandardView* standard)
{
    const int row = indexOf(standard);
    if (row >= 0)
        removeAt(row);
}

// Moves the row at from so that it ends at index to: one move of the model, so that views and
// persistent indexes follow the standard (the element stays in the collection, no hook runs).
void ClassCollection::moveRow(int from, int to)
{
    // beginMoveRows does not allow a move onto the same place.
    if (from == to)
        return;
    // Qt wants the row to insert before, counted as rows stand before the move. Moving row 1 down
    // to 3 therefore passes 4, while moving 3 up to 1 passes 1.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // At most one of the two loops runs, carrying the element along by neighbour swaps. From 1 to
    // 3, A B C D becomes A C B D and then A C D B, so the rows between keep their order.
    for (int row = from; row < to; ++row)
        std::swap(mutableAt(row), mutableAt(row + 1));
    for (int row = from; row > to; --row)
        std::swap(mutableAt(row), mutableAt(row - 1));
    endMoveRows();
}

void ClassCollection::moveBefore(const StandardView* standard, const StandardView* before)
{
    if (standard == before)
        return;
    const int i = indexOf(standard);
    const int j = indexOf(before);
    if (i < 0 || j < 0 || i + 1 == j)
        return;
    // Taking out a standard that lies above the target shifts the target up by one. In A B C D,
    // moving A before D gives i = 0 and j = 3, so A ends at 2: B C A D.
    moveRow(i, j < i ? j : j - 1);
}

void ClassCollection::moveToEnd(const StandardView* standard)
{
    const int i = indexOf(standard);
    if (i < 0 || i == size() - 1)
        return;
    moveRow(i, size() - 1);
}

void ClassCollection::setPosition(const StandardView* standard, int position)
{
    if (position < 0 || position >= size())
        return;
    const int i = indexOf(standard);
    if (i < 0 || i == position)
        return;
    // An exchange of two rows, told to views as two moves.
    const int low = std::min(i, position);
    const int high = std::max(i, position);
    // For rows 0 and 3 of A B C D, the first move gives D A B C and the second takes A from 1 to
    // 3: D B C A.
    moveRow(high, low);
    // For neighbours the first move is already the whole exchange, and a second would start and
    // end on the same row.
    if (high - low > 1)
        moveRow(low + 1, high);
}

// Selection model

FamilyClassSelectionModel::FamilyClassSelectionModel(QAbstractItemModel* model) : QItemSelectionModel(model)
{
    connect(this, &QItemSelectionModel::modelChanged, this, &FamilyClassSelectionModel::attach);
    // The base constructor set the model before the connection above existed, so the first attach
    // is called by hand.
    attach();
}

void FamilyClassSelectionModel::attach()
{
    // Otherwise a model that has been replaced would go on driving the selection.
    for (const QMetaObject::Connection& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    QAbstractItemModel* source = model();
    if (source == nullptr)
        return;
    m_modelConnections << connect(source, &QAbstractItemModel::rowsInserted, this,
                                  &FamilyClassSelectionModel::selectMatching);
    m_modelConnections << connect(source, &QAbstractItemModel::modelReset, this,
                                  [this] { selectMatching({}, 0, model()->rowCount() - 1); });
    selectMatching({}, 0, source->rowCount() - 1);
}

void FamilyClassSelectionModel::selectMatching(const QModelIndex& parent, int first, int last)
{
    QAbstractItemModel* source = model();
    if (source == nullptr)
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = source->index(row, 0, parent);
        if (!index.isValid())
            continue;
        // A model without the Class role gives an invalid value that converts to 0; ok keeps it
        // from matching class 0.
        bool ok = false;
        const int id = index.data(FamilyCollection::Class).toInt(&ok);
        if (ok && id == m_classType)
            select(index, QItemSelectionModel::Select);
    }
}

void FamilyClassSelectionModel::setClassType(int classType)
{
    if (classType == m_classType)
        return;
    m_classType = classType;
    // Handlers of this signal see the new class while the old selection still stands.
    emit classTypeChanged();
    reselect();
}

void FamilyClassSelectionModel::reselect()
{
    // selectMatching only adds to the selection, so rows of the former class must be cleared
    // first.
    clearSelection();
    if (model() != nullptr)
        selectMatching({}, 0, model()->rowCount() - 1);
}

// Filter model

void FamilyProxyFilterModel::setClassType(int classType)
{
    if (classType == m_classType)
        return;
    m_classType = classType;
    // Refilters before the signal, so listeners already find the rows for the new class.
    invalidateFilter();
    emit classTypeChanged();
}

void FamilyProxyFilterModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == sourceModel())
        return;
    QSortFilterProxyModel::setSourceModel(model);
}

bool FamilyProxyFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Any other kind of source model shows no rows at all.
    const auto* family = qobject_cast<const FamilyCollection*>(sourceModel());
    if (family == nullptr)
        return false;
    const QModelIndex index = family->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    // Asks whether the standard could take the class, not whether it has it now. Class 0 therefore
    // lets through each standard the family supports.
    return family->isSupported(index.data(FamilyCollection::Standard).value<StandardView*>(), m_classType);
}

} // namespace dud::core

#include <dud/core/calkits/moc_families.cpp>
