/*
 * Keeps the two ends of an evaluation range on the stimulus axis, each able to follow a marker,
 * and derives their distance, data indexes and trace values. A marker's move reaches setupMarker,
 * which clamps the position into the borders and signals the new value; StatisticsRange answers
 * with update. A new abscissa enters from the other side: it sets the borders of both ends and
 * then calls update. A boundary holds its marker index and its marker pointer separately, and the
 * collection's signals before and after a removal keep the two matched.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/statisticsrange.h>

#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

StatisticsBoundary::StatisticsBoundary(MarkerCollection* markers, QObject* parent)
    : QObject(parent), m_markers(markers)
{}

void StatisticsBoundary::setBoundaryType(BoundaryType type)
{
    if (type == m_type)
        return;
    m_type = type;
    // The followed marker is taken up or let go before the change is announced.
    if (!m_marker.isNull()) {
        if (m_type == Marker) {
            // The marker may have moved meanwhile, so its position is taken now rather than at its
            // next move.
            setupMarker();
        } else {
            dropMarker();
            // Index -1 also cuts the connections to the collection. The value stays where the
            // marker left it.
            setRangeMarkerIdx(-1);
        }
    }
    emit boundaryTypeChanged();
}

// An index outside the collection means no marker: with three markers, 3 ends as -1. Without a
// collection the call does nothing.
void StatisticsBoundary::setRangeMarkerIdx(int index)
{
    if (m_markers == nullptr || index == m_markerIndex)
        return;
    dropMarker();
    if (index >= 0 && index < m_markers->size()) {
        // The index comes before follow, because follow already emits boundaryValueChanged and a
        // listener may then ask for the index.
        setMarkerIndex(index);
        follow((*m_markers)[index]);
    } else {
        setMarkerIndex(-1);
    }
    emit rangeMarkerIdxChanged();
}

void StatisticsBoundary::setMarkerIndex(int index)
{
    m_markerIndex = index;
    // Only a boundary that has a marker index follows the collection's removals and resets: the
    // boundaries of every trace's statistics mostly have none, and keep no connections for them.
    const bool listening = static_cast<bool>(m_markersConnections.front());
    if (m_markers == nullptr || (index >= 0) == listening)
        return;
    if (index < 0) {
        for (QMetaObject::Connection& connection : m_markersConnections)
            disconnect(connection);
        m_markersConnections = {};
        return;
    }
    // A removal is heard twice: beforehand, while the old row count still holds, to correct the
    // index, and afterwards, when the collection can hand out the marker now at that index.
    m_markersConnections = {
        connect(m_markers, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { onMarkersAboutToBeRemoved(first, last); }),
        connect(m_markers, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int) { onMarkersRemoved(first); }),
        // A reset replaces every marker: the boundary keeps its index where a marker remains.
        connect(m_markers, &QAbstractItemModel::modelAboutToBeReset, this, &StatisticsBoundary::dropMarker),
        connect(m_markers, &QAbstractItemModel::modelReset, this,
                [this] {
                    // After a reset to two markers, index 2 has nothing to follow and becomes -1.
                    // Index 1 stays, and onMarkersRemoved(0) takes up the new marker there.
                    if (m_markerIndex >= m_markers->size()) {
                        setMarkerIndex(-1);
                        emit rangeMarkerIdxChanged();
                    }
                    onMarkersRemoved(0);
                }),
    };
}

// Lets go of the marker object only. Index and value stay, so that a removal or reset can take up
// another marker at the same index.
void StatisticsBoundary::dropMarker()
{
    disconnect(m_markerConnection);
    m_marker = nullptr;
}

void StatisticsBoundary::follow(MarkerView* marker)
{
    dropMarker();
    m_marker = marker;
    if (marker == nullptr)
        return;
    m_markerConnection =
        connect(marker, &MarkerView::absoluteAbscissaValueChanged, this, &StatisticsBoundary::setupMarker);
    setupMarker();
}

void StatisticsBoundary::setupMarker()
{
    if (m_marker.isNull())
        return;
    const double value = m_marker->absoluteAbscissaValue();
    // With the minimum applied last, borders in falling order give m_max, where std::clamp would
    // be undefined. A marker position that is not finite leaves the old value.
    if (std::isfinite(value))
        m_value = std::min(std::max(value, m_min), m_max);
    emit boundaryValueChanged();
}

void StatisticsBoundary::onMarkersAboutToBeRemoved(int first, int last)
{
    const int n = m_markers->size();
    // With five rows, removing rows 3 and 4 gives 5 - 2 - 1 = 2, so a boundary at index 4 moves to
    // 2. Removing all five gives -1, which means no marker.
    const int newLast = n - (last - first + 1) - 1;
    if (first <= m_markerIndex && m_markerIndex < n && m_markerIndex > newLast) {
        // The followed marker leaves with the last rows: the boundary moves to the new last one.
        dropMarker();
        setMarkerIndex(newLast);
        emit rangeMarkerIdxChanged();
    }
}

void StatisticsBoundary::onMarkersRemoved(int first)
{
    // Also after the index moved down to the new last marker (below the removed rows).
    if (m_markerIndex >= 0 && (first <= m_markerIndex || m_marker.isNull()) &&
        m_markerIndex < m_markers->size()) {
        MarkerView* marker = (*m_markers)[m_markerIndex];
        if (marker != m_marker)
            follow(marker);
    }
}

void StatisticsBoundary::setBoundaryValue(double value)
{
    if (!std::isfinite(value))
        return;
    // Clamped before the comparison: with borders 1 to 10 and the value at 10, setting 12 changes
    // nothing and emits nothing.
    value = std::min(std::max(value, m_min), m_max);
    if (boundedFuzzyEqual(value, m_value))
        return;
    m_value = value;
    emit boundaryValueChanged();
}

void StatisticsBoundary::setBorders(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max) ||
        (boundedFuzzyEqual(min, m_min) && boundedFuzzyEqual(max, m_max)))
        return;
    m_min = min;
    m_max = max;
    // Pulls the value inside the new borders: 8 becomes 5 when they shrink to 1 to 5. Widening
    // them later does not bring 8 back.
    setBoundaryValue(m_value);
}

void StatisticsBoundary::save(QSettings& settings) const
{
    settings.setValue("boundary_type", static_cast<int>(m_type));
    settings.setValue("range_marker_index", m_markerIndex);
    settings.setValue("boundary_value", m_value);
}

// The markers have to be in the collection beforehand, or a saved index ends as -1. The saved
// value comes last and so replaces the one just taken from a marker, within the present borders.
void StatisticsBoundary::recall(QSettings& settings)
{
    const int type = settings.value("boundary_type", 0).toInt();
    if (type == Marker || type == StraightValue)
        setBoundaryType(static_cast<BoundaryType>(type));
    setRangeMarkerIdx(settings.value("range_marker_index", -1).toInt());
    setBoundaryValue(settings.value("boundary_value", 0.0).toDouble());
}

// Gives both ends the whole axis as borders. An empty abscissa has no first or last point, so the
// old borders stay.
void setBordersFromAbscissa(const IDataOutput* output, StatisticsBoundary& start, StatisticsBoundary& stop)
{
    if (output == nullptr || !output->abscissa() || output->abscissa()->size() == 0)
        return;
    const auto& abscissa = *output->abscissa();
    const double first = abscissa.at(0);
    const double last = abscissa.at(abscissa.size() - 1);
    start.setBorders(first, last);
    stop.setBorders(first, last);
}

StatisticsRange::StatisticsRange(IDataOutput* output, MarkerCollection* markers, QObject* parent)
    : QObject(parent), m_output(nullptr), m_start(markers, this), m_stop(markers, this)
{
    for (StatisticsBoundary* boundary : {&m_start, &m_stop}) {
        // Without a marker collection the ends are plain values.
        if (markers == nullptr)
            boundary->setBoundaryType(StatisticsBoundary::StraightValue);
        connect(boundary, &StatisticsBoundary::boundaryValueChanged, this, &StatisticsRange::update);
    }
    // m_output starts as null so that setOutput sees a change and connects. It runs last, when
    // moves of the ends already reach update.
    setOutput(output);
}

void StatisticsRange::setAbscissaValueDifference(double difference)
{
    if (boundedFuzzyEqual(difference, m_difference))
        return;
    m_difference = difference;
    emit abscissaValueDifferenceChanged();
}

void StatisticsRange::setOutput(IDataOutput* output)
{
    if (output == m_output)
        return;
    if (m_output != nullptr)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    if (m_output == nullptr)
        return;
    connect(m_output, &IDataOutput::abscissaChanged, this, &StatisticsRange::onAbscissaChanged);
    onAbscissaChanged();
}

void StatisticsRange::onAbscissaChanged()
{
    setBordersFromAbscissa(m_output, m_start, m_stop);
    // Called even if neither end moved, since the indexes depend on the abscissa's points as well.
    update();
}

// The difference has no sign, so the ends may cross: 8 and 3 give 5. boundaryMoved goes out last,
// when difference and indexes both fit the new ends.
void StatisticsRange::update()
{
    setAbscissaValueDifference(std::abs(m_start.boundaryValue() - m_stop.boundaryValue()));
    m_indexes = {};
    if (m_output != nullptr && m_output->abscissa())
        m_indexes = rangeIndexPair(*m_output->abscissa(), static_cast<int>(m_output->data().size()),
                                   m_start.boundaryValue(), m_stop.boundaryValue());
    emit boundaryMoved();
}

double StatisticsRange::startValue() const
{
    if (m_output == nullptr || !m_output->abscissa())
        return 0.0;
    return traceValueAt(m_output->data(), *m_output->abscissa(), m_start.boundaryValue());
}

double StatisticsRange::stopValue() const
{
    if (m_output == nullptr || !m_output->abscissa())
        return 0.0;
    return traceValueAt(m_output->data(), *m_output->abscissa(), m_stop.boundaryValue());
}

// The segment runs from begin up to, but not including, begin + count: 10 and 5 cover 10 to 14.
// Only the two stored indexes are tested, so 5 and 20 around that segment give false.
bool StatisticsRange::isInSegment(int begin, int count) const
{
    const auto inside = [&](int index) { return index >= begin && index < begin + count; };
    return inside(m_indexes.first) || inside(m_indexes.end);
}

// Both ends write the same keys, and the groups keep them apart. The group names must match those
// in recallBoundaries.
void saveBoundaries(QSettings& settings, const StatisticsBoundary& start, const StatisticsBoundary& stop)
{
    settings.beginGroup("start_boundary");
    start.save(settings);
    settings.endGroup();
    settings.beginGroup("stop_boundary");
    stop.save(settings);
    settings.endGroup();
}

void recallBoundaries(QSettings& settings, StatisticsBoundary& start, StatisticsBoundary& stop)
{
    settings.beginGroup("start_boundary");
    start.recall(settings);
    settings.endGroup();
    settings.beginGroup("stop_boundary");
    stop.recall(settings);
    settings.endGroup();
}

void StatisticsRange::save(QSettings& settings) const
{
    saveBoundaries(settings, m_start, m_stop);
}

void StatisticsRange::recall(QSettings& settings)
{
    recallBoundaries(settings, m_start, m_stop);
    update();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_statisticsrange.cpp>
