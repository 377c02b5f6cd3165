/*
 * Relays a source model's top-level rows as a flat table and gives subclasses hooks for their own
 * per-row state. setSourceModel connects to the source's signals: each "about to" signal opens the
 * matching begin call, and the finished signal runs the hook and then the end call. Subclasses
 * therefore update their state after the source has changed but before views are told. Row counts
 * and indexes are read straight from the source, with nothing cached here.
 */
#include <dud/utils/qml/flatproxymodel.h>

namespace dud::utils {

FlatProxyModel::FlatProxyModel(QObject* parent) : QAbstractTableModel(parent) {}

void FlatProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (model == m_source)
        return;
    // The swap happens inside one reset, which is closed at the end of this method after
    // sourceReset().
    beginResetModel();
    // Without this the former source would go on driving this model's begin and end calls.
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = model;
    if (model) {
        using M = QAbstractItemModel;
        // Only top-level rows are shown; changes under a parent are ignored.
        m_connections << connect(model, &M::rowsAboutToBeInserted, this, [this](const QModelIndex& parent, int first, int last) {
            // The same parent test stands in the finished handler, so each begin call gets its end
            // call.
            if (!parent.isValid())
                beginInsertRows({}, first, last);
        });
        m_connections << connect(model, &M::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid())
                return;
            // The hook comes before endInsertRows(), because views may read the new rows as soon
            // as that call signals them.
            sourceRowsInserted(first, last);
            endInsertRows();
        });
        m_connections << connect(model, &M::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
                beginRemoveRows({}, first, last);
        });
        m_connections << connect(model, &M::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid())
                return;
            sourceRowsRemoved(first, last);
            endRemoveRows();
        });
        m_connections << connect(model, &M::rowsAboutToBeMoved, this,
                                 [this](const QModelIndex& from, int first, int last, const QModelIndex& to, int destination) {
                                     // Both ends must be top level, matching the test in the
                                     // rowsMoved handler.
                                     if (!from.isValid() && !to.isValid())
                                         beginMoveRows({}, first, last, {}, destination);
                                 });
        m_connections << connect(model, &M::rowsMoved, this,
                                 [this](const QModelIndex& from, int first, int last, const QModelIndex& to, int destination) {
                                     if (from.isValid() || to.isValid())
                                         return;
                                     // destination is counted as before the move, the way the
                                     // source's signal gives it; hooks must read it so.
                                     sourceRowsMoved(first, last, destination);
                                     endMoveRows();
                                 });
        // Column changes and layout changes are followed as a reset.
        const auto aboutToReset = [this] { beginResetModel(); };
        // Subclasses rebuild here, and lose what they keep by row: sorting a source that signals
        // layoutChanged clears the checks of CheckableTableProxyModel, for example.
        const auto reset = [this] {
            sourceReset();
            endResetModel();
        };
        m_connections << connect(model, &M::modelAboutToBeReset, this, aboutToReset);
        m_connections << connect(model, &M::modelReset, this, reset);
        m_connections << connect(model, &M::layoutAboutToBeChanged, this, aboutToReset);
        m_connections << connect(model, &M::layoutChanged, this, reset);
        m_connections << connect(model, &M::columnsAboutToBeInserted, this, aboutToReset);
        m_connections << connect(model, &M::columnsInserted, this, reset);
        m_connections << connect(model, &M::columnsAboutToBeRemoved, this, aboutToReset);
        m_connections << connect(model, &M::columnsRemoved, this, reset);
        m_connections << connect(model, &M::columnsAboutToBeMoved, this, aboutToReset);
        m_connections << connect(model, &M::columnsMoved, this, reset);
        m_connections << connect(model, &M::dataChanged, this,
                                 [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                                     // Only the rows are handed on, not the columns, because a
                                     // subclass may arrange columns differently. A change in one
                                     // source cell is thus reported for the row's whole width.
                                     if (topLeft.parent().isValid() || !topLeft.isValid() || !bottomRight.isValid())
                                         return;
                                     sourceDataChanged(topLeft.row(), bottomRight.row(), roles);
                                 });
        m_connections << connect(model, &M::headerDataChanged, this, [this](Qt::Orientation orientation, int first, int last) {
            emit headerDataChanged(orientation, first, last);
        });
        // destroyed comes from the QObject destructor, when the model's own part is already gone,
        // so m_source has to be null before sourceReset() looks at it. The connections end with
        // their sender; only the handles are cleared.
        m_connections << connect(model, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_source = nullptr;
            m_connections.clear();
            sourceReset();
            endResetModel();
            emit sourceModelChanged();
        });
    }
    // Also runs when the source was set to null, which lets subclasses empty their state.
    sourceReset();
    endResetModel();
    emit sourceModelChanged();
}

int FlatProxyModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_source)
        return 0;
    // This changes the moment the source does, so the begin calls have to come from the source's
    // "about to" signals.
    return m_source->rowCount();
}

QModelIndex FlatProxyModel::sourceIndex(int row, int sourceColumn) const
{
    if (!m_source)
        return {};
    return m_source->index(row, sourceColumn);
}

// The hooks do nothing by default; a subclass overrides just those its state depends on.
void FlatProxyModel::sourceRowsInserted(int, int) {}
void FlatProxyModel::sourceRowsRemoved(int, int) {}
void FlatProxyModel::sourceRowsMoved(int, int, int) {}
void FlatProxyModel::sourceReset() {}

void FlatProxyModel::sourceDataChanged(int first, int last, const QList<int>& roles)
{
    // columnCount() is the subclass's. With no columns, the lower right index would be invalid.
    const int columns = columnCount();
    if (columns <= 0)
        return;
    emit dataChanged(index(first, 0), index(last, columns - 1), roles);
}

} // namespace dud::utils
