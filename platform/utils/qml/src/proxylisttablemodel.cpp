/*
 * Spreads the roles of a list over table columns, row for row: the column decides which role of
 * the row's source index is read or written. updateRoles() collects the roles in ascending order
 * at each source reset, and columnRole() maps a column to its role for data(), setData() and
 * headerData(). Changes of a source role are announced as changes of DisplayRole too, since that
 * is how cells show it.
 */
#include <dud/utils/qml/proxylisttablemodel.h>

#include <algorithm>

namespace dud::utils {

ProxyListTableModel::ProxyListTableModel(QObject* parent) : FlatProxyModel(parent) {}

void ProxyListTableModel::setTableColumnCount(int count)
{
    // Negative counts become 0, which means automatic.
    count = std::max(0, count);
    if (count == m_columnCount)
        return;
    // A reset, because any number of columns may come or go at once.
    beginResetModel();
    m_columnCount = count;
    endResetModel();
    emit tableColumnCountChanged();
}

void ProxyListTableModel::updateRoles()
{
    m_roles.clear();
    if (!sourceModel())
        return;
    const QHash<int, QByteArray> names = sourceModel()->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key() >= Qt::UserRole)
            m_roles.append(it.key());
    // QHash has no fixed order, so without sorting the columns could change places between runs.
    // Roles 258, 256 and 257 become columns 2, 0 and 1.
    std::sort(m_roles.begin(), m_roles.end());
}

void ProxyListTableModel::sourceReset()
{
    // Inside the reset: the roles of a new source may differ.
    updateRoles();
}

int ProxyListTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    if (m_columnCount > 0)
        return m_columnCount;
    // At least one column, so a list without roles from Qt::UserRole up still shows its
    // DisplayRole through columnRole().
    return std::max<int>(1, static_cast<int>(m_roles.size()));
}

int ProxyListTableModel::columnRole(int column) const
{
    // Columns past the roles fall back: with 3 roles and a column count of 5, columns 3 and 4 show
    // DisplayRole.
    if (column >= 0 && column < m_roles.size())
        return m_roles[column];
    return Qt::DisplayRole;
}

QVariant ProxyListTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QModelIndex source = sourceIndex(index.row());
    // Only DisplayRole depends on the column; other roles give the same answer in each cell of the
    // row.
    if (role == Qt::DisplayRole)
        return source.data(columnRole(index.column()));
    return source.data(role);
}

bool ProxyListTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !sourceModel())
        return false;
    const QModelIndex source = sourceIndex(index.row());
    // EditRole is mapped as well, so an ordinary editor writes the role its column shows. A role
    // given by number goes to the source as it is.
    const int sourceRole = (role == Qt::DisplayRole || role == Qt::EditRole) ? columnRole(index.column()) : role;
    return sourceModel()->setData(source, value, sourceRole);
}

Qt::ItemFlags ProxyListTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !sourceModel())
        return Qt::NoItemFlags;
    return sourceModel()->flags(sourceIndex(index.row()));
}

QVariant ProxyListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && sourceModel() && section >= 0
        && section < columnCount()) {
        // The header text is the name of the role; a section without a role of its own gets the
        // source's name for DisplayRole.
        const int sourceRole = columnRole(section);
        return QString::fromUtf8(sourceModel()->roleNames().value(sourceRole));
    }
    return FlatProxyModel::headerData(section, orientation, role);
}

QHash<int, QByteArray> ProxyListTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    // The source's names replace the defaults of the same number; "display" is set after that so
    // delegates can rely on it.
    if (sourceModel())
        names.insert(sourceModel()->roleNames());
    names.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
    return names;
}

void ProxyListTableModel::sourceDataChanged(int first, int last, const QList<int>& roles)
{
    QList<int> mapped = roles;
    // An empty list already means that all roles may have changed, so it must stay empty: adding
    // DisplayRole would narrow it. A list of just 257 becomes 257 and DisplayRole.
    if (!mapped.isEmpty() && !mapped.contains(Qt::DisplayRole))
        mapped.append(Qt::DisplayRole); // a column shows that role
    FlatProxyModel::sourceDataChanged(first, last, mapped);
}

} // namespace dud::utils
