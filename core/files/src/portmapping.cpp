/*
 * Holds tables that pair analyzer ports with file ports, one row per pair, as list models for the
 * user to edit. The base class turns an edit into write(), which asks the subclass through
 * acceptChange() whether the new row is allowed and then stores it and signals the change. The
 * save mapping follows the selected ports and lets only the file column change, while the recall
 * mapping follows two port counts and lets only the analyzer column change. Both settle duplicates
 * by swapping, so a port does not end up in two rows.
 */
#include <dud/core/files/portmapping.h>

#include <dud/objkit/selectioncollection.h>

#include <algorithm>

namespace dud::core {

BasePortMappingCollection::BasePortMappingCollection(QObject* parent) : ValueCollection(parent)
{
    // isDefault is computed from the rows, so its signal has to follow both single edits and whole
    // resets.
    connect(this, &QAbstractItemModel::dataChanged, this, &BasePortMappingCollection::isDefaultChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &BasePortMappingCollection::isDefaultChanged);
}

// Tests order, not exact values: neither column may decrease from one row to the next. Rows 1-0
// and 3-1 pass; after a swap to 1-1 and 3-0 the file column falls and the result is false. No rows
// or a single row count as default.
bool BasePortMappingCollection::isDefault() const
{
    for (int row = 1; row < size(); ++row) {
        const PortMapping& previous = at(row - 1, objkit::details::raw_tag);
        const PortMapping& current = at(row, objkit::details::raw_tag);
        if (current.vnaPort < previous.vnaPort || current.filePort < previous.filePort)
            return false;
    }
    return true;
}

QVariant BasePortMappingCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const PortMapping& mapping = at(row, objkit::details::raw_tag);
    switch (role) {
    case VnaPortRole:
        return mapping.vnaPort;
    case FilePortRole:
        return mapping.filePort;
    default:
        return {};
    }
}

QHash<int, QByteArray> BasePortMappingCollection::roleNames() const
{
    return {{VnaPortRole, QByteArrayLiteral("vnaPort")}, {FilePortRole, QByteArrayLiteral("filePort")}};
}

bool BasePortMappingCollection::set(int row, const QVariant& value, int role)
{
    switch (role) {
    case VnaPortRole:
        return setVnaPort(row, value.toInt());
    case FilePortRole:
        return setFilePort(row, value.toInt());
    default:
        return false;
    }
}

bool BasePortMappingCollection::setVnaPort(int row, int port)
{
    return write(row, port, &PortMapping::vnaPort, VnaPortRole);
}

bool BasePortMappingCollection::setFilePort(int row, int port)
{
    return write(row, port, &PortMapping::filePort, FilePortRole);
}

// The common path of both setters. The change is tried on a copy, because acceptChange() may
// refuse it and compares it with the stored row, which must still hold the old value.
bool BasePortMappingCollection::write(int row, int value, int PortMapping::*field, int role)
{
    if (row < 0 || row >= size())
        return false;
    PortMapping proposed = at(row, objkit::details::raw_tag);
    proposed.*field = value;
    if (!acceptChange(row, proposed))
        return false;
    mutableAt(row).*field = value;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {role});
    return true;
}

// Hands the row's old value to the row that holds the wanted one. It must run before write()
// stores the new value, as the old one is read from the row itself. Example: with file ports 0, 1,
// 2, giving row 0 port 2 first sets row 2 to 0, and write() then completes 2, 1, 0. If no row
// holds the value, nothing changes here.
void BasePortMappingCollection::swapWithHolder(int row, int value, int PortMapping::*field, int role)
{
    const int old = at(row, objkit::details::raw_tag).*field;
    for (int other = 0; other < size(); ++other) {
        if (other == row || at(other, objkit::details::raw_tag).*field != value)
            continue;
        mutableAt(other).*field = old;
        const QModelIndex changed = index(other);
        emit dataChanged(changed, changed, {role});
        return;
    }
}

// The selection must not be null: it is read at once to build the first rows.
SavePortMappingCollection::SavePortMappingCollection(objkit::SelectionCollection* selection, QObject* parent)
    : BasePortMappingCollection(parent), m_selection(selection)
{
    // Every change of the selection rebuilds the default mapping and drops a custom one.
    connect(m_selection, &objkit::SelectionCollection::selectedCountChanged, this,
            &SavePortMappingCollection::setDefaults);
    connect(m_selection, &objkit::SelectionCollection::selectedCountChanged, this,
            &SavePortMappingCollection::filePortCountChanged);
    setDefaults();
}

// Numbers the selected ports from 0 in the order the selection lists them: ports 1 and 3 give the
// rows 1-0 and 3-1.
void SavePortMappingCollection::setDefaults()
{
    container_type rows;
    const std::vector<int> selected = m_selection->selectedIndexes();
    rows.reserve(selected.size());
    for (std::size_t k = 0; k < selected.size(); ++k)
        rows.push_back({selected[k], static_cast<int>(k)});
    reset(std::move(rows));
}

int SavePortMappingCollection::filePortCount() const
{
    return m_selection->selectedCount();
}

// Finds the row by its analyzer port. False means that the port is not selected or that
// setFilePort() refused the change.
bool SavePortMappingCollection::setFilePortForVnaPort(int vnaPort, int filePort)
{
    for (int row = 0; row < size(); ++row) {
        if (at(row, objkit::details::raw_tag).vnaPort == vnaPort)
            return setFilePort(row, filePort);
    }
    return false;
}

bool SavePortMappingCollection::acceptChange(int row, const PortMapping& proposed)
{
    // Only the file column is editable; its values are swapped so that it stays a permutation
    // of the file ports, which is why a port outside them is refused.
    if (proposed.filePort == at(row, objkit::details::raw_tag).filePort || proposed.filePort < 0 ||
        proposed.filePort >= size())
        return false;
    swapWithHolder(row, proposed.filePort, &PortMapping::filePort, FilePortRole);
    return true;
}

RecallPortMappingCollection::RecallPortMappingCollection(QObject* parent) : BasePortMappingCollection(parent)
{}

// Pairs equal numbers up to the smaller count: 2 file ports and 4 analyzer ports give 0-0 and 1-1.
// A negative count gives no rows, which also keeps the cast for reserve() valid.
void RecallPortMappingCollection::setDefaults()
{
    container_type rows;
    const int count = std::max(0, std::min(m_filePortCount, m_vnaPortCount));
    rows.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        rows.push_back({k, k});
    reset(std::move(rows));
}

void RecallPortMappingCollection::setFilePortCount(int count)
{
    if (count == m_filePortCount)
        return;
    m_filePortCount = count;
    emit filePortCountChanged();
    setDefaults();
}

void RecallPortMappingCollection::setVnaPortCount(int count)
{
    if (count == m_vnaPortCount)
        return;
    // The rows are rebuilt before the signal, so its listeners find the mapping for the new count.
    m_vnaPortCount = count;
    setDefaults();
    emit vnaPortCountChanged();
}

// With 4 analyzer ports and rows 0 and 1, giving row 0 port 3 leaves 3 and 1, while giving it port
// 1 swaps them to 1 and 0.
bool RecallPortMappingCollection::acceptChange(int row, const PortMapping& proposed)
{
    // Only the analyzer column is editable; a port that another row holds is swapped, one that
    // no row holds (the analyzer has more ports than the file) is simply taken.
    if (proposed.vnaPort == at(row, objkit::details::raw_tag).vnaPort || proposed.vnaPort < 0 ||
        proposed.vnaPort >= m_vnaPortCount)
        return false;
    swapWithHolder(row, proposed.vnaPort, &PortMapping::vnaPort, VnaPortRole);
    return true;
}

} // namespace dud::core

#include <dud/core/files/moc_portmapping.cpp>
