/*
 * Presents the sweep segments of a characterization as a flat, read-only table with one row per
 * segment and columns for start, stop and points. Each model index carries its row as internal id,
 * and data uses that id to find the segment. New segments replace the old ones in a full model
 * reset.
 */
#include <dud/core/externaldevices/acmcharacterizationsegmentlist.h>

#include <dud/units/unitformatter.h>

namespace dud::core {

AcmCharacterizationSegmentList::AcmCharacterizationSegmentList(std::vector<devices::acm::Segment> segments,
                                                               QObject* parent)
    : QAbstractItemModel(parent), m_segments(std::move(segments))
{}

AcmCharacterizationSegmentList::~AcmCharacterizationSegmentList() = default;

void AcmCharacterizationSegmentList::setSegmentsData(std::vector<devices::acm::Segment> segments)
{
    if (segments == m_segments) // exact comparison: a NaN never equals
        return;
    beginResetModel();
    m_segments = std::move(segments);
    endResetModel();
}

QModelIndex AcmCharacterizationSegmentList::index(int row, int column, const QModelIndex& parent) const
{
    // Segments have no children, so a valid parent gives no index; hasIndex checks the row and
    // column against the counts below.
    if (parent.isValid() || !hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, static_cast<quintptr>(row));
}

QModelIndex AcmCharacterizationSegmentList::parent(const QModelIndex&) const
{
    return {};
}

int AcmCharacterizationSegmentList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_segments.size());
}

int AcmCharacterizationSegmentList::columnCount(const QModelIndex& parent) const
{
    // Has to agree with the columns handled in displayValue and headerData.
    return parent.isValid() ? 0 : 3;
}

QVariant AcmCharacterizationSegmentList::data(const QModelIndex& index, int role) const
{
    // The id is checked against the current size because an index may be kept across a reset:
    // after going from 3 segments to 1, an old id of 2 gives an empty value.
    if (!index.isValid() || role != Qt::DisplayRole || index.internalId() >= m_segments.size())
        return {};
    return displayValue(m_segments[index.internalId()], index.column());
}

QVariant AcmCharacterizationSegmentList::displayValue(const devices::acm::Segment& segment, int column)
{
    const auto frequency = [](double hertz) {
        return units::UnitFormatter::normalize(hertz, units::UnitType::Hertz, 4,
                                               units::UnitFormatter::WithSpace);
    };
    switch (static_cast<Column>(column)) {
    case Column::Start:
        return frequency(segment.start);
    case Column::Stop:
        return frequency(segment.stop);
    case Column::Points:
        return QString::number(segment.points);
    }
    // Reached for a column number outside the enumeration, which the cast lets through.
    return {};
}

QVariant AcmCharacterizationSegmentList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The sections must keep the same order as the columns in displayValue, or the titles stand
    // over the wrong values.
    switch (section) {
    case 0:
        return tr("Start");
    case 1:
        return tr("Stop");
    case 2:
        return tr("Points");
    default:
        return {};
    }
}

QHash<int, QByteArray> AcmCharacterizationSegmentList::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_acmcharacterizationsegmentlist.cpp>
