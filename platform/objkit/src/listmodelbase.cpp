/*
 * Translates Qt's model interface into the row-based size(), get() and set() of a subclass,
 * checking each index before a row is passed on. The size signal is driven by the model's own
 * insert, remove and reset signals, so a subclass has to bracket its changes with the matching
 * begin and end calls.
 */
#include <dud/objkit/listmodelbase.h>

namespace dud::objkit {

ListModelBase::ListModelBase(QObject* parent)
    : QAbstractListModel(parent)
{
    // sizeChanged follows the row count: announced once per change that altered it.
    connect(this, &QAbstractItemModel::rowsInserted, this, &ListModelBase::announceSize);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ListModelBase::announceSize);
    connect(this, &QAbstractItemModel::modelReset, this, &ListModelBase::announceSize);
}

ListModelBase::~ListModelBase() = default;

int ListModelBase::size() const
{
    return 0;
}

int ListModelBase::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : size();
}

QVariant ListModelBase::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0
        || index.row() >= size())
        return {};
    return get(index.row(), role);
}

bool ListModelBase::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0
        || index.row() >= size())
        return false;
    return set(index.row(), value, role);
}

bool ListModelBase::set(int, const QVariant&, int)
{
    return false;
}

void ListModelBase::announceSize()
{
    const int current = size();
    // A reset that replaces 3 rows with 3 others stays silent.
    if (current == announcedSize_)
        return;
    announcedSize_ = current;
    emit sizeChanged();
}

} // namespace dud::objkit

#include <dud/objkit/moc_listmodelbase.cpp>
