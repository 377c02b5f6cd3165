/*
 * Serves power correctors as rows of a Qt model, giving each row's type, ports and local date by
 * role. replaceAt swaps one record in place and announces it with dataChanged, so views refresh
 * that row without a model reset.
 */
#include <dud/core/powercorrection/powercorrectorscollection.h>

namespace dud::core {

PowerCorrectorsCollection::PowerCorrectorsCollection(QObject* parent) : CollectionBase(parent) {}

PowerCorrectorsCollection::~PowerCorrectorsCollection() = default;

QVariant PowerCorrectorsCollection::get(int row, int role) const
{
    const PowerCorrectorRecord& record = (*this)[row];
    switch (role) {
    case TypeRole:
        return tr("Power");
    case PortsRole: {
        QStringList ports;
        // Ports are stored from 0 and shown from 1: ports 0 and 2 read "1, 3".
        for (int port : record.ports())
            ports.append(QString::number(port + 1));
        return ports.join(QStringLiteral(", "));
    }
    case DateRole:
        return record.date.toLocalTime();
    default:
        return {};
    }
}

QHash<int, QByteArray> PowerCorrectorsCollection::roleNames() const
{
    return {{TypeRole, "calibrationType"}, {PortsRole, "ports"}, {DateRole, "date"}};
}

void PowerCorrectorsCollection::replaceAt(int row, PowerCorrectorRecord record)
{
    // A row out of range is ignored without a signal.
    if (row < 0 || row >= size())
        return;
    mutableAt(row) = std::move(record);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {TypeRole, PortsRole, DateRole, Qt::DisplayRole});
}

} // namespace dud::core

#include <dud/core/powercorrection/moc_powercorrectorscollection.cpp>
