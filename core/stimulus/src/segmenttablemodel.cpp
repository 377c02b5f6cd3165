/*
 * Shows a controller's segments as a Qt table: a row for each segment, and columns that come and
 * go as power, IFBW and delay switch between shared and per segment. Controller signals turn into
 * row, column and reset notifications, while edits travel the other way as update requests.
 * Segment values are read from the controller on demand; the model itself keeps a row count, the
 * visible columns, the constraints and two descriptors that say how the frequency columns are
 * read. Those must be rebuilt whenever the range type or the constraints change.
 */
#include <dud/core/stimulus/segmenttablemodel.h>

#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/core/stimulus/stimulusband.h>

namespace dud::core {

namespace {

int roleOf(SegmentTableModel::Roles role)
{
    return static_cast<int>(role);
}

} // namespace

// The controller is also the QObject parent. With a null controller the descriptors are still
// built, but nothing is connected and the table reports no rows or columns.
SegmentTableModel::SegmentTableModel(SegmentController* controller,
                                     const devices::DeviceConstraints& constraints)
    : QAbstractTableModel(controller), m_controller(controller), m_constraints(constraints)
{
    // The order of this list is the left-to-right order of the table; showColumn() uses it to put
    // a returning column back in its place.
    m_all = {Columns::Id,   Columns::StartOrCenter, Columns::StopOrSpan, Columns::PointsCount,
             Columns::Ifbw, Columns::Power,         Columns::Delay};
    m_visible = m_all;
    rebuildDescriptors();
    if (!controller)
        return;
    // The count is cached because Qt needs the old number of rows to stay in force until
    // beginInsertRows() or beginRemoveRows() has been called.
    m_rows = static_cast<int>(controller->segmentsCount());
    // A setting shared by the whole sweep needs no column of its own, so visibility is the inverse
    // of sharing.
    setColumnVisible(Columns::Power, !controller->isPowerSharingEnabled());
    setColumnVisible(Columns::Ifbw, !controller->isIfbwSharingEnabled());
    setColumnVisible(Columns::Delay, !controller->isDelaySharingEnabled());

    connect(controller, &SegmentController::segmentUpdated, this, [this](int row) {
        // The check for an empty column list keeps the right-hand index below from becoming column
        // -1.
        if (row < 0 || row >= m_rows || m_visible.isEmpty())
            return;
        emit dataChanged(index(row, 0), index(row, static_cast<int>(m_visible.size()) - 1),
                         {roleOf(Roles::ValueRole)});
    });
    connect(controller, &SegmentController::segmentAdded, this, [this](int row) {
        // A row equal to m_rows is accepted because it means an append: with 3 rows, 3 adds at the
        // end and 4 is ignored.
        if (row < 0 || row > m_rows)
            return;
        beginInsertRows({}, row, row);
        ++m_rows;
        endInsertRows();
    });
    connect(controller, &SegmentController::segmentAboutToBeRemoved, this, [this](int row) {
        if (row < 0 || row >= m_rows)
            return;
        beginRemoveRows({}, row, row);
        // Counted down here instead of reread, because the signal announces a removal that is
        // still to come. data() tests against m_rows, so the surplus last row is unreadable from
        // this point.
        --m_rows;
        endRemoveRows();
    });
    connect(controller, &SegmentController::segmentsSetReset, this, [this] {
        beginResetModel();
        m_rows = m_controller ? static_cast<int>(m_controller->segmentsCount()) : 0;
        endResetModel();
    });
    connect(controller, &SegmentController::constraintsChanged, this, [this] {
        // Unchanged constraints are dropped early, since a model reset makes views lose their
        // selection and current item.
        if (!m_controller || m_controller->constraints() == m_constraints)
            return;
        beginResetModel();
        m_rows = static_cast<int>(m_controller->segmentsCount());
        // The new constraints must be in place before rebuildDescriptors(), which takes the
        // frequency limits from this member.
        m_constraints = m_controller->constraints();
        rebuildDescriptors();
        endResetModel();
    });
    connect(controller, &SegmentController::powerSharingEnabledChanged, this,
            [this] { setColumnVisible(Columns::Power, !m_controller->isPowerSharingEnabled()); });
    connect(controller, &SegmentController::ifbwSharingEnabledChanged, this,
            [this] { setColumnVisible(Columns::Ifbw, !m_controller->isIfbwSharingEnabled()); });
    connect(controller, &SegmentController::delaySharingEnabledChanged, this,
            [this] { setColumnVisible(Columns::Delay, !m_controller->isDelaySharingEnabled()); });
}

void SegmentTableModel::rebuildDescriptors()
{
    // Kinds 0 to 3 stand for start, stop, center and span, and data() and setData() switch on
    // them. Center/span mode therefore gives the two columns kinds 2 and 3, each with the full
    // frequency range as its limits.
    const auto range = m_constraints.frequencyRange();
    const bool centerSpan = m_rangeType == RangeType::CenterSpan;
    m_startOrCenter = {range.min, range.max, centerSpan ? 2 : 0};
    m_stopOrSpan = {range.min, range.max, centerSpan ? 3 : 1};
}

void SegmentTableModel::setColumnVisible(Columns column, bool visible)
{
    if (visible)
        showColumn(column);
    else
        hideColumn(column);
}

void SegmentTableModel::showColumn(Columns column)
{
    const auto position = m_all.indexOf(column);
    if (position < 0 || m_visible.contains(column))
        return;
    // Looks for the first visible column that comes later in m_all. With ID, two frequency
    // columns, points and delay showing, power has position 5 and delay position 6, so power goes
    // in at index 4. If no later column is showing, the new one goes at the end.
    qsizetype insertAt = m_visible.size();
    for (qsizetype i = 0; i < m_visible.size(); ++i) {
        if (m_all.indexOf(m_visible[i]) > position) {
            insertAt = i;
            break;
        }
    }
    beginInsertColumns({}, static_cast<int>(insertAt), static_cast<int>(insertAt));
    m_visible.insert(insertAt, column);
    endInsertColumns();
}

void SegmentTableModel::hideColumn(Columns column)
{
    const auto position = m_visible.indexOf(column);
    // Hiding a hidden column does nothing, so a repeated sharing signal causes no removal
    // notification.
    if (position < 0)
        return;
    beginRemoveColumns({}, static_cast<int>(position), static_cast<int>(position));
    m_visible.removeAt(position);
    endRemoveColumns();
}

const SegmentTableModel::ColumnDescriptor& SegmentTableModel::descriptorFor(Columns column) const
{
    // Every column other than StartOrCenter gets the second descriptor, so call this for the two
    // frequency columns only.
    return column == Columns::StartOrCenter ? m_startOrCenter : m_stopOrSpan;
}

int SegmentTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    if (parent.isValid() || !m_controller)
        return 0;
    return m_rows;
}

int SegmentTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_controller)
        return 0;
    return static_cast<int>(m_visible.size());
}

QVariant SegmentTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_controller || index.row() >= m_rows)
        return {};
    const auto segment = m_controller->segment(index.row());
    if (!segment || index.column() < 0 || index.column() >= m_visible.size())
        return {};
    // View columns are positions in m_visible, not Columns values, so the same index can mean
    // another column after one is hidden.
    const Columns c = m_visible[index.column()];
    const auto& constraints = m_controller->constraints();
    switch (static_cast<Roles>(role)) {
    case Roles::ColumnTypeRole:
        return QVariant::fromValue(c);
    case Roles::AvailableValuesRoles:
        if (c == Columns::Ifbw)
            return QVariant::fromValue(constraints.ifbwValues());
        if (c == Columns::Power)
            return QVariant::fromValue(constraints.powerValues());
        return {};
    case Roles::MinRole:
        if (c == Columns::Power)
            return m_constraints.powerRange().min;
        if (c == Columns::Delay)
            return m_constraints.delayRange().min;
        return {};
    case Roles::MaxRole:
        if (c == Columns::Power)
            return m_constraints.powerRange().max;
        if (c == Columns::Delay)
            return m_constraints.delayRange().max;
        return {};
    case Roles::StepRole:
        if (c == Columns::Delay)
            return m_constraints.delayResolution();
        return {};
    case Roles::ValueRole:
        switch (c) {
        case Columns::Id:
            // The ID is the row position counted from 1, so it renumbers itself when rows are
            // added or removed.
            return index.row() + 1;
        case Columns::StartOrCenter:
        case Columns::StopOrSpan: {
            const auto& d = descriptorFor(c);
            // Passing both edges through a band limits what is shown to the analyzer's range. With
            // limits 0 to 10, a segment from 4 to 12 becomes 4 to 10 and shows center 7 and span
            // 6. Stop is set last, so it wins if the stored edges are reversed.
            StimulusBand band(d.min, d.max);
            band.setStart(segment->start);
            band.setStop(segment->stop);
            switch (d.kind) {
            case 0:
                return band.start;
            case 1:
                return band.stop;
            case 2:
                return band.center();
            default:
                return band.span();
            }
        }
        case Columns::PointsCount:
            return segment->points;
        case Columns::Ifbw:
            return segment->ifbw;
        case Columns::Power:
            return segment->power;
        case Columns::Delay:
            return segment->delay;
        }
        return {};
    }
    return {};
}

// Returning true means that a request was made. No dataChanged is emitted here; the cells refresh
// when the controller sends segmentUpdated.
bool SegmentTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != roleOf(Roles::ValueRole) || !index.isValid() || !m_controller)
        return false;
    auto segment = m_controller->segment(index.row());
    if (!segment || index.column() < 0 || index.column() >= m_visible.size())
        return false;
    const Columns c = m_visible[index.column()];
    bool ok = true;
    switch (c) {
    case Columns::Id:
        return false;
    case Columns::StartOrCenter:
    case Columns::StopOrSpan: {
        const double v = value.toDouble(&ok);
        if (!ok)
            return false;
        const auto& d = descriptorFor(c);
        StimulusBand band(d.min, d.max);
        band.setStart(segment->start);
        band.setStop(segment->stop);
        // One edit can move both edges. With limits 0 to 10 and a segment from 4 to 8, center 9
        // leaves room for 1 on each side and gives 8 to 10, while span 10 shifts the center from 6
        // to 5 and gives 0 to 10.
        switch (d.kind) {
        case 0:
            band.setStart(v);
            break;
        case 1:
            band.setStop(v);
            break;
        case 2:
            band.setCenter(v);
            break;
        default:
            band.setSpan(v);
            break;
        }
        segment->start = band.start;
        segment->stop = band.stop;
        break;
    }
    case Columns::PointsCount:
        segment->points = value.toInt(&ok);
        break;
    case Columns::Ifbw:
        segment->ifbw = value.toDouble(&ok);
        break;
    case Columns::Power:
        segment->power = value.toDouble(&ok);
        break;
    case Columns::Delay:
        segment->delay = value.toDouble(&ok);
        break;
    }
    // Input that does not convert to a number ends here, before any request reaches the
    // controller.
    if (!ok)
        return false;
    m_controller->requestUpdateSegment(index.row(), *segment);
    return true;
}

QVariant SegmentTableModel::headerData(int section, Qt::Orientation orientation, int) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_visible.size())
        return {};
    // The two frequency titles depend on the range type, which is why setRangeType() has to
    // announce a header change.
    const bool centerSpan = m_rangeType == RangeType::CenterSpan;
    switch (m_visible[section]) {
    case Columns::Id:
        return tr("ID");
    case Columns::StartOrCenter:
        return centerSpan ? tr("Center") : tr("Start");
    case Columns::StopOrSpan:
        return centerSpan ? tr("Span") : tr("Stop");
    case Columns::PointsCount:
        return tr("Points");
    case Columns::Ifbw:
        return tr("IFBW");
    case Columns::Power:
        return tr("Power");
    case Columns::Delay:
        return tr("Delay");
    }
    return {};
}

QHash<int, QByteArray> SegmentTableModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {Qt::DisplayRole, "display"},
        {roleOf(Roles::ValueRole), "value"},
        {roleOf(Roles::AvailableValuesRoles), "availableValues"},
        {roleOf(Roles::ColumnTypeRole), "columnType"},
        {roleOf(Roles::MinRole), "min"},
        {roleOf(Roles::MaxRole), "max"},
        {roleOf(Roles::StepRole), "step"},
    };
    return names;
}

// Changes only how the frequency columns are presented; the segments keep their start and stop.
// Descriptors are rebuilt before any signal goes out, so a view that reads back at once gets
// values of the new kind.
void SegmentTableModel::setRangeType(RangeType type)
{
    const auto first = m_visible.indexOf(Columns::StartOrCenter);
    const auto second = m_visible.indexOf(Columns::StopOrSpan);
    if (first < 0 || second < 0 || type == m_rangeType)
        return;
    m_rangeType = type;
    rebuildDescriptors();
    emit headerDataChanged(Qt::Horizontal, static_cast<int>(first), static_cast<int>(second));
    const int rows = rowCount();
    // Without rows the lower index would be row -1, so only the header change is announced.
    if (rows > 0)
        emit dataChanged(index(0, static_cast<int>(first)), index(rows - 1, static_cast<int>(second)),
                         {roleOf(Roles::ValueRole)});
    emit rangeTypeChanged();
}

void SegmentTableModel::save(QSettings& settings) const
{
    settings.setValue("rangeType", static_cast<int>(m_rangeType));
}

void SegmentTableModel::recall(QSettings& settings)
{
    const int value = readSetting(settings, "rangeType", 0);
    // Any stored number other than 1 falls back to start/stop. Going through setRangeType()
    // notifies attached views, and recalling the current type stays silent.
    setRangeType(value == 1 ? RangeType::CenterSpan : RangeType::StartStop);
}

} // namespace dud::core

#include <dud/core/stimulus/moc_segmenttablemodel.cpp>
