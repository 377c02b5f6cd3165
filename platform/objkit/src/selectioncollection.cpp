/*
 * Keeps the check marks together with a cached number of selected ones. Single edits through the
 * model's set() and direct calls share select(), which writes the mark, emits dataChanged and
 * recounts. Bulk edits do the same for a range, so the count is current whenever
 * selectedCountChanged is emitted.
 */
#include <dud/objkit/selectioncollection.h>

#include <algorithm>

namespace dud::objkit {

SelectionCollection::SelectionCollection(QObject* parent)
    : ValueCollection(parent)
{}

void SelectionCollection::reset(int count)
{
    // A negative count gives an empty collection.
    assign(std::max(count, 0), false);
    updateCount();
}

std::vector<int> SelectionCollection::selectedIndexes() const
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(selectedCount_));
    int row = 0;
    for (bool selected : *this) {
        if (selected)
            rows.push_back(row);
        ++row;
    }
    return rows;
}

void SelectionCollection::selectAll()
{
    setAll(true);
}

void SelectionCollection::deselectAll()
{
    setAll(false);
}

void SelectionCollection::select(int index, bool selected)
{
    // An unchanged mark returns early too, so repeating a selection emits nothing.
    if (index < 0 || index >= size() || (*this)[index] == selected)
        return;
    mutableAt(index) = selected;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {ValueRole});
    updateCount();
}

void SelectionCollection::setAll(bool selected)
{
    int first = -1;
    int last = -1;
    for (int row = 0; row < size(); ++row) {
        if ((*this)[row] != selected) {
            mutableAt(row) = selected;
            if (first < 0)
                first = row;
            last = row;
        }
    }
    if (first < 0)
        return;
    // One range spans the first to the last changed row and may include unchanged ones: selecting
    // all of off, on, off announces rows 0 to 2.
    emit dataChanged(index(first), index(last), {ValueRole});
    updateCount();
}

bool SelectionCollection::set(int row, const QVariant& value, int role)
{
    if (role != ValueRole || row < 0 || row >= size())
        return false;
    select(row, value.toBool());
    // Also true when the mark already had that value and select() did nothing.
    return true;
}

void SelectionCollection::updateCount()
{
    const int count = static_cast<int>(std::count(begin(), end(), true));
    // A reset always announces: filled() may change with the size alone.
    selectedCount_ = count;
    emit selectedCountChanged();
}

} // namespace dud::objkit

#include <dud/objkit/moc_selectioncollection.cpp>
