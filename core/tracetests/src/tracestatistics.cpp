/*
 * Keeps the mean, standard deviation and peak-to-peak value of a trace current, over the whole
 * trace or between two boundaries that are plain values or follow markers. Changes to a boundary,
 * the range switch, the output or its abscissa go through recalculateValues(), which refreshes the
 * stored indexes and then the figures. New data takes a shorter path that only recomputes the
 * figures, and only when the chunk holds the trigger index. That index is shared state, so it has
 * to be refreshed whenever the range or the axis changes.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/tracestatistics.h>

#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

// Fuzzy, and NaN equal to NaN (an empty sample's mean stays NaN without a signal).
bool sameFigure(double a, double b)
{
    // NaN against a number counts as a change, so listeners hear when a sample becomes empty and
    // when it fills again.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return boundedFuzzyEqual(a, b);
}

} // namespace

TraceStatistics::TraceStatistics(IDataOutput* output, MarkerCollection* markers, QObject* parent)
    : QObject(parent), m_markers(markers), m_start(markers, this), m_stop(markers, this)
{
    for (StatisticsBoundary* boundary : {&m_start, &m_stop}) {
        connect(boundary, &StatisticsBoundary::boundaryValueChanged, this,
                &TraceStatistics::recalculateValues);
        connect(boundary, &StatisticsBoundary::rangeMarkerIdxChanged, this,
                [this, boundary] { onRangeMarkerIdxChanged(*boundary); });
    }
    if (m_markers != nullptr)
        connect(m_markers, &MarkerCollection::sizeChanged, this, &TraceStatistics::updateMarkers);
    // Switching on recomputes, while switching off leaves the last figures standing.
    connect(this, &TraceStatistics::isEnabledChanged, this, [this] {
        if (m_enabled)
            recalculateValues();
    });
    connect(this, &TraceStatistics::isRangeEnabledChanged, this, &TraceStatistics::recalculateValues);
    // Unlike disabling, forbidding updates resets the figures. It calls setFigures() directly
    // because updateValues() returns early while m_forbidden is set.
    connect(this, &TraceStatistics::isForbiddenToUpdateChanged, this, [this] {
        if (m_forbidden)
            setFigures({});
        else
            recalculateValues();
    });
    if (m_markers == nullptr)
        setRangeType(StatisticsBoundary::StraightValue);
    // Comes last, so the first calculation runs with the connections in place and the boundary
    // type settled.
    setOutput(output);
}

void TraceStatistics::setIsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void TraceStatistics::setIsRangeEnabled(bool enabled)
{
    if (enabled == m_rangeEnabled)
        return;
    m_rangeEnabled = enabled;
    emit isRangeEnabledChanged();
}

void TraceStatistics::setRangeType(StatisticsBoundary::BoundaryType type)
{
    // Without markers the boundaries are straight values whatever is asked, also when both still
    // hold the marker type they were made with.
    if (m_markers == nullptr || m_markers->size() == 0)
        type = StatisticsBoundary::StraightValue;
    // The flag stops nested calls. If a boundary reports a lost marker while its type is being
    // set, onRangeMarkerIdxChanged() calls back here with perhaps only one boundary switched.
    if (m_settingType || (m_start.boundaryType() == type && m_stop.boundaryType() == type))
        return;
    m_settingType = true;
    m_start.setBoundaryType(type);
    m_stop.setBoundaryType(type);
    m_settingType = false;
    // Boundaries that now follow markers get a usable index before rangeTypeChanged is emitted.
    updateMarkers();
    emit rangeTypeChanged();
}

void TraceStatistics::updateMarkers()
{
    if (m_markers == nullptr || m_markers->size() == 0)
        return;
    for (StatisticsBoundary* boundary : {&m_start, &m_stop}) {
        // Only a marker boundary whose index lies outside the collection is reassigned; a valid
        // choice is kept when markers come and go.
        const int index = boundary->rangeMarkerIdx();
        if (boundary->boundaryType() == StatisticsBoundary::Marker &&
            (index < 0 || index >= m_markers->size()))
            tryAssignIndex(*boundary);
    }
}

// Picks the lowest marker that neither boundary uses. With three markers, the start on 0 and the
// stop on -1, the stop gets 1. With a single marker held by the start, the search runs to 1 and is
// clamped to 0, so both share it. The collection must not be empty, or the clamp bounds would be
// reversed; updateMarkers() checks that.
void TraceStatistics::tryAssignIndex(StatisticsBoundary& boundary)
{
    const int n = m_markers->size();
    int candidate = 0;
    while (candidate < n && (candidate == m_start.rangeMarkerIdx() || candidate == m_stop.rangeMarkerIdx()))
        ++candidate;
    boundary.setRangeMarkerIdx(std::clamp(candidate, 0, n - 1));
}

void TraceStatistics::onRangeMarkerIdxChanged(const StatisticsBoundary& boundary)
{
    // A boundary whose marker is gone turns the range into plain values where the markers left it.
    if (boundary.rangeMarkerIdx() < 0)
        setRangeType(StatisticsBoundary::StraightValue);
    recalculateValues();
}

void TraceStatistics::setIsForbiddenToUpdate(bool forbidden)
{
    if (forbidden == m_forbidden)
        return;
    m_forbidden = forbidden;
    emit isForbiddenToUpdateChanged();
}

void TraceStatistics::setOutput(IDataOutput* output)
{
    if (output == m_output)
        return;
    // Drops both connections to the old output, the lambda included, so its data no longer reaches
    // this object.
    if (m_output != nullptr)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    // Without an output the last figures stay as they are.
    if (m_output == nullptr)
        return;
    connect(m_output, &IDataOutput::dataReady, this,
            [this](int begin, dud::view<std::complex<double>> values) {
                const int count = static_cast<int>(values.size());
                // The chunk covers begin up to but not including begin + count. With trigger 20, a
                // chunk of 4 values from 16 ends at 19 and is skipped, which avoids recomputing on
                // each part of a sweep.
                if (m_indexes.trigger >= begin && m_indexes.trigger < begin + count)
                    updateValues();
            });
    connect(m_output, &IDataOutput::abscissaChanged, this, &TraceStatistics::onAbscissaChanged);
    setBordersFromAbscissa(m_output, m_start, m_stop);
    recalculateValues();
}

void TraceStatistics::onAbscissaChanged()
{
    recalculateValues();
    setBordersFromAbscissa(m_output, m_start, m_stop);
}

// Runs whether or not the statistics are enabled, so the trigger index is already right when they
// are switched on. An absent range means the whole trace.
void TraceStatistics::findRangeIndexes()
{
    if (m_output == nullptr || !m_output->abscissa())
        return;
    const int n = static_cast<int>(m_output->data().size());
    m_indexes = statisticsIndexes(
        *m_output->abscissa(), n,
        m_rangeEnabled ? std::optional(utils::Range<double>{m_start.boundaryValue(), m_stop.boundaryValue()})
                       : std::nullopt);
}

void TraceStatistics::updateValues()
{
    if (!m_enabled || m_forbidden || m_output == nullptr || !m_output->abscissa())
        return;
    const std::optional<utils::Range<double>> range =
        m_rangeEnabled ? std::optional(utils::Range<double>{m_start.boundaryValue(), m_stop.boundaryValue()})
                       : std::nullopt;
    // The boundaries may stand in either order, hence the absolute value: 2 and 1.5 give 0.5.
    if (range)
        setMarkersAbscissaValueDifference(std::abs(range->max - range->min));
    setFigures(statisticsOfTrace(m_output->data(), *m_output->abscissa(), range));
}

void TraceStatistics::recalculateValues()
{
    findRangeIndexes();
    updateValues();
}

void TraceStatistics::setFigures(const StatisticsFigures& figures)
{
    const StatisticsFigures old = m_figures;
    // The whole set is stored before the first signal, so a slot reading another figure sees the
    // same calculation. Differences within the tolerance are stored as well, only without a
    // signal.
    m_figures = figures;
    if (!sameFigure(old.mean, figures.mean))
        emit meanChanged();
    if (!sameFigure(old.standardDeviation, figures.standardDeviation))
        emit standartDeviationChanged();
    if (!sameFigure(old.peakToPeak, figures.peakToPeak))
        emit peakToPeakChanged();
}

void TraceStatistics::setMarkersAbscissaValueDifference(double difference)
{
    if (difference == m_difference)
        return;
    m_difference = difference;
    emit markersAbscissaValueDifferenceChanged();
}

void TraceStatistics::save(QSettings& settings) const
{
    saveBoundaries(settings, m_start, m_stop);
    settings.setValue("enabled", m_enabled);
    settings.setValue("range_enabled", m_rangeEnabled);
    // This key must be spelled the same here and in recall(), or the stored flag is lost.
    settings.setValue("forbiden_to_update", m_forbidden);
}

void TraceStatistics::recall(QSettings& settings)
{
    // The boundaries come back as stored, their type included: a state saved and recalled saves
    // the same again.
    recallBoundaries(settings, m_start, m_stop);
    // Set directly, because updateValues() refreshes the difference only when enabled with a
    // range.
    setMarkersAbscissaValueDifference(std::abs(m_stop.boundaryValue() - m_start.boundaryValue()));
    setIsEnabled(settings.value("enabled", false).toBool());
    setIsRangeEnabled(settings.value("range_enabled", false).toBool());
    // Restored last, so a stored ban clears any figures that the steps above computed.
    setIsForbiddenToUpdate(settings.value("forbiden_to_update", false).toBool());
}

} // namespace dud::core

#include <dud/core/tracetests/moc_tracestatistics.cpp>
