/*
 * Puts a column of check boxes in front of a source table: proxy column 0 is the box and proxy
 * column c shows source column c - 1. The checks live here, one char per row in m_checked, and are
 * not written to the source. FlatProxyModel calls the source... hooks while it relays a change,
 * and they keep m_checked in step with the source rows, so that a check follows its row through
 * inserts, removals and moves. A check is changed through setChecked or setAll, which first
 * refresh the views with dataChanged and then emit checkedRowsChanged.
 */
#include <dud/utils/qml/checkabletableproxymodel.h>

#include <algorithm>

namespace dud::utils {

CheckableTableProxyModel::CheckableTableProxyModel(QObject* parent) : FlatProxyModel(parent) {}

QList<int> CheckableTableProxyModel::checkedRows() const
{
    QList<int> rows;
    for (std::size_t i = 0; i < m_checked.size(); ++i)
        if (m_checked[i])
            rows.append(static_cast<int>(i));
    return rows;
}

int CheckableTableProxyModel::checkedCount() const
{
    // Comparing with 1 is enough because every write to m_checked stores exactly 0 or 1.
    return static_cast<int>(std::count(m_checked.begin(), m_checked.end(), 1));
}

bool CheckableTableProxyModel::isChecked(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < m_checked.size() && m_checked[static_cast<std::size_t>(row)];
}

void CheckableTableProxyModel::setChecked(int row, bool checked)
{
    // A row out of range or already in the wanted state returns before any signal, so writing the
    // same state back from a handler ends here.
    if (row < 0 || static_cast<std::size_t>(row) >= m_checked.size() || isChecked(row) == checked)
        return;
    m_checked[static_cast<std::size_t>(row)] = checked ? 1 : 0;
    // The whole row is announced, not just column 0, because data() answers CheckStateRole in each
    // column.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::CheckStateRole});
    emit checkedRowsChanged();
}

void CheckableTableProxyModel::checkAll()
{
    setAll(true);
}

void CheckableTableProxyModel::uncheckAll()
{
    setAll(false);
}

void CheckableTableProxyModel::setAll(bool checked)
{
    const char value = checked ? 1 : 0;
    // The empty test also protects the signal below: with no rows, index(rowCount() - 1, ...)
    // would be invalid.
    if (m_checked.empty() || std::all_of(m_checked.begin(), m_checked.end(), [&](char c) { return c == value; }))
        return;
    std::fill(m_checked.begin(), m_checked.end(), value);
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::CheckStateRole});
    emit checkedRowsChanged();
}

int CheckableTableProxyModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    // m_sourceColumns is taken in sourceReset. It stays right because FlatProxyModel turns column
    // changes of the source into resets.
    return m_sourceColumns + 1;
}

QVariant CheckableTableProxyModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Answered before the column is looked at, so a delegate in any column can show the row's
    // check.
    if (role == Qt::CheckStateRole)
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (index.column() == 0)
        return {};
    // Column 0 has been dealt with above, so the source column is never negative here.
    return sourceIndex(index.row(), index.column() - 1).data(role);
}

bool CheckableTableProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !sourceModel())
        return false;
    if (role == Qt::CheckStateRole) {
        bool ok = false;
        const int state = value.toInt(&ok);
        // Numbers are read as a Qt::CheckState, where anything but Unchecked counts as checked: 2
        // and a bool true (read as 1) check the row, 0 unchecks it. Text such as "true" is no
        // number and falls back to toBool().
        const bool checked = ok ? state != Qt::Unchecked : value.toBool();
        setChecked(index.row(), checked);
        // Also true when the row already had this state; the request is met either way.
        return true;
    }
    if (index.column() == 0)
        return false;
    return sourceModel()->setData(sourceIndex(index.row(), index.column() - 1), value, role);
}

Qt::ItemFlags CheckableTableProxyModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !sourceModel())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return sourceModel()->flags(sourceIndex(index.row(), index.column() - 1));
}

QVariant CheckableTableProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && sourceModel()) {
        if (section == 0)
            return {};
        // With 3 source columns, sections 1 to 3 give the source's headers 0 to 2, and section 4
        // gives nothing.
        if (section > 0 && section <= m_sourceColumns)
            return sourceModel()->headerData(section - 1, orientation, role);
        return {};
    }
    if (sourceModel())
        return sourceModel()->headerData(section, orientation, role);
    return {};
}

QHash<int, QByteArray> CheckableTableProxyModel::roleNames() const
{
    QHash<int, QByteArray> names = sourceModel() ? sourceModel()->roleNames() : QAbstractTableModel::roleNames();
    // Inserted last, so this name holds even if the source names the role differently.
    names.insert(Qt::CheckStateRole, QByteArrayLiteral("checkState"));
    return names;
}

void CheckableTableProxyModel::sourceRowsInserted(int first, int last)
{
    // New rows start unchecked: first 2 and last 4 put three zeros at position 2. The clamp keeps
    // the insert position inside the vector.
    m_checked.insert(m_checked.begin() + std::min<std::size_t>(first, m_checked.size()), last - first + 1, 0);
}

void CheckableTableProxyModel::sourceRowsRemoved(int first, int last)
{
    const auto begin = m_checked.begin() + std::min<std::size_t>(first, m_checked.size());
    // The range is half open, hence last + 1; both ends are clamped so that erase gets valid
    // iterators.
    const auto end = m_checked.begin() + std::min<std::size_t>(last + 1, m_checked.size());
    // Must be found out before erase, which destroys the entries and invalidates both iterators.
    const bool hadChecked = std::find(begin, end, 1) != end;
    m_checked.erase(begin, end);
    if (hadChecked)
        emit checkedRowsChanged();
}

void CheckableTableProxyModel::sourceRowsMoved(int first, int last, int destination)
{
    // Same rotation as the source: rows first..last now sit before the old `destination`.
    const std::size_t size = m_checked.size();
    // The rotations below use these numbers as iterator offsets, so anything outside the vector is
    // refused first.
    if (static_cast<std::size_t>(last) >= size || destination < 0 || static_cast<std::size_t>(destination) > size)
        return;
    auto b = m_checked.begin();
    // Moving rows 3..4 of five to destination 1 rotates positions 1 to 4 and gives 0, 3, 4, 1, 2.
    // Moving rows 0..1 to destination 4 takes the other branch and gives 2, 3, 0, 1, 4. A
    // destination within first..last + 1 leaves the order alone.
    if (destination < first)
        std::rotate(b + destination, b + first, b + last + 1);
    else if (destination > last + 1)
        std::rotate(b + first, b + last + 1, b + destination);
    emit checkedRowsChanged();
}

void CheckableTableProxyModel::sourceReset()
{
    // A reset drops the checks: the rows are new.
    const bool hadChecked = checkedCount() > 0;
    // The base class calls this before endResetModel, so the column count and the checks fit the
    // new source by the time views ask again.
    m_sourceColumns = sourceModel() ? sourceModel()->columnCount() : 0;
    m_checked.assign(sourceModel() ? static_cast<std::size_t>(sourceModel()->rowCount()) : 0, 0);
    if (hadChecked)
        emit checkedRowsChanged();
}

void CheckableTableProxyModel::sourceDataChanged(int first, int last, const QList<int>& roles)
{
    // Column 0 is left out since nothing in it comes from the source; with no source,
    // columnCount() is 0 and nothing is sent.
    if (columnCount() > 1)
        emit dataChanged(index(first, 1), index(last, columnCount() - 1), roles);
}

} // namespace dud::utils
