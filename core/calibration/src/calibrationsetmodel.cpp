/*
 * Presents calibration set entries to views as rows with named roles. Whole entries are replaced
 * through updateAt, which tells the views, while a view can edit just the enabled flag. Such an
 * edit is not stored here: set forwards it to m_enabledHandler, and the row shows a new state once
 * its entry has been updated.
 */
#include <dud/core/calibration/calibrationsetmodel.h>

namespace dud::core {

CalibrationSetModel::CalibrationSetModel(QObject* parent)
    : objkit::CollectionBase<CalibrationSetEntry>(parent)
{}

void CalibrationSetModel::updateAt(int row, CalibrationSetEntry entry)
{
    if (row < 0 || row >= size())
        return;
    mutableAt(row) = std::move(entry);
    // An empty role list tells views that any role may have changed, which fits the replacement of
    // a whole entry.
    emit dataChanged(index(row), index(row), {});
}

QVariant CalibrationSetModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    const CalibrationSetEntry& entry = at(row, objkit::details::raw_tag);
    switch (role) {
    case Qt::DisplayRole:
    case CalibrationTypeRole:
        return entry.calibrationType;
    case EnabledRole:
        return entry.enabled;
    case EnableableRole:
        return entry.enableable;
    case EntryTypeRole:
        // The enumerator goes out as a plain int, so QML can compare it without the C++ type being
        // known to QVariant.
        return static_cast<int>(entry.entryType);
    case PowerCorrectorIdRole:
        return entry.powerCorrectorId;
    case ReceiverCorrectorIdRole:
        return entry.receiverCorrectorId;
    case CorrectorRole:
        return QVariant::fromValue(entry.corrector);
    case PortsRole:
        return entry.ports;
    case DateRole:
        return entry.date;
    default:
        return {};
    }
}

QHash<int, QByteArray> CalibrationSetModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {EnabledRole, "enabled"},
            {EnableableRole, "enableable"},
            {EntryTypeRole, "entryType"},
            {PowerCorrectorIdRole, "powerCorrectorId"},
            {ReceiverCorrectorIdRole, "receiverCorrectorId"},
            {CorrectorRole, "corrector"},
            {PortsRole, "ports"},
            {CalibrationTypeRole, "calibrationType"},
            {DateRole, "date"}};
}

// Refuses the edit if the role is not EnabledRole, the row is out of range, no handler is
// installed or the entry is not enableable. Otherwise the handler's answer is the result; no
// dataChanged is emitted here.
bool CalibrationSetModel::set(int row, const QVariant& value, int role)
{
    if (role != EnabledRole || row < 0 || row >= size() || !m_enabledHandler)
        return false;
    if (!at(row, objkit::details::raw_tag).enableable)
        return false;
    return m_enabledHandler(row, value.toBool());
}

} // namespace dud::core

#include <dud/core/calibration/moc_calibrationsetmodel.cpp>
