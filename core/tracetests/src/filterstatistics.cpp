/*
 * Keeps filter figures of a trace up to date for ranges whose ends follow markers. One class
 * evaluates flatness over a single range, the other evaluates a pass band and, with enough
 * markers, a stop band. Both recompute when enabled, when a boundary moves, when the abscissa
 * changes or when new data falls into a range, and they signal just the figures that differ. A
 * change in the number of markers first adjusts what is enabled and then hands out marker indexes
 * again.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/filterstatistics.h>

#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

// Boundary k of the list needs k + 1 markers: without them it follows none; with them it keeps a
// valid index or takes the smallest one no boundary of the list holds (limited to the last marker
// when asked).
void assignMarkers(const MarkerCollection* markers, std::initializer_list<StatisticsBoundary*> boundaries,
                   bool limitToLast)
{
    if (markers == nullptr)
        return;
    const int n = markers->size();
    // All boundaries without enough markers are released before any index is handed out, so that
    // an index they held counts as free in the second pass.
    int required = 1;
    for (StatisticsBoundary* boundary : boundaries) {
        if (n < required++)
            boundary->setRangeMarkerIdx(-1);
    }
    required = 1;
    for (StatisticsBoundary* boundary : boundaries) {
        const int index = boundary->rangeMarkerIdx();
        if (n < required++ || (index >= 0 && index < n))
            continue;
        // The smallest free index is searched anew for each boundary, so it sees the choices made
        // just before. With two markers and two unset boundaries, the first takes 0, and the
        // second finds 0 held and takes 1.
        int candidate = 0;
        while (candidate < n &&
               std::any_of(boundaries.begin(), boundaries.end(),
                           [&](StatisticsBoundary* other) { return other->rangeMarkerIdx() == candidate; }))
            ++candidate;
        boundary->setRangeMarkerIdx(limitToLast ? std::min(candidate, n - 1) : candidate);
    }
}

} // namespace

FlatnessEvaluationStatistics::FlatnessEvaluationStatistics(IDataOutput* output, MarkerCollection* markers,
                                                           QObject* parent)
    : QObject(parent), m_range(nullptr, markers, this)
{
    if (markers != nullptr)
        connect(markers, &MarkerCollection::sizeChanged, this, [this, markers] {
            // Disabling comes before the reassignment, so boundary moves it causes no longer lead
            // to an evaluation; update returns at once while disabled.
            if (markers->size() < 2)
                setIsEnabled(false);
            assignMarkers(markers, {m_range.start(), m_range.stop()}, false);
        });
    assignMarkers(markers, {m_range.start(), m_range.stop()}, false);
    connect(&m_range, &StatisticsRange::boundaryMoved, this, &FlatnessEvaluationStatistics::update);
    connect(this, &FlatnessEvaluationStatistics::isEnabledChanged, this,
            &FlatnessEvaluationStatistics::update);
    // The range was built with a null output. This call hands it the real one and makes the data
    // connections, after the range's own signals are connected.
    setOutput(output);
}

void FlatnessEvaluationStatistics::setIsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

FlatnessEvaluation FlatnessEvaluationStatistics::evaluate() const
{
    // Without an output or abscissa the result is a default evaluation, which update stores and
    // reports like any other, so figures of a lost trace do not linger.
    if (m_output == nullptr || !m_output->abscissa())
        return {};
    const auto range = m_range.values();
    return evaluateFlatness(m_output->data(), *m_output->abscissa(), range.min, range.max);
}

void FlatnessEvaluationStatistics::update()
{
    if (!m_enabled)
        return;
    const FlatnessEvaluation evaluation = evaluate();
    // The new evaluation is stored before the signals go out, so a slot that reads the figures
    // gets the new set while the comparison still uses the old one.
    const FlatnessEvaluation old = m_evaluation;
    m_evaluation = evaluation;
    if (!boundedFuzzyEqual(old.gain, evaluation.gain))
        emit gainChanged();
    if (!boundedFuzzyEqual(old.slope, evaluation.slope))
        emit slopeChanged();
    if (!boundedFuzzyEqual(old.flat, evaluation.flat))
        emit flatChanged();
}

void FlatnessEvaluationStatistics::setOutput(IDataOutput* output)
{
    if (output == m_output)
        return;
    // The connections made below belong to one output, so the old one must be cut off or its data
    // would keep triggering updates.
    if (m_output != nullptr)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    m_range.setOutput(output);
    if (m_output == nullptr)
        return;
    connect(m_output, &IDataOutput::dataReady, this,
            [this](int begin, dud::view<std::complex<double>> values) {
                // A sweep may deliver its data in blocks; those that do not concern the range
                // cause no evaluation.
                if (m_range.isInSegment(begin, static_cast<int>(values.size())))
                    update();
            });
    connect(m_output, &IDataOutput::abscissaChanged, this, &FlatnessEvaluationStatistics::update);
}

void FlatnessEvaluationStatistics::save(QSettings& settings) const
{
    settings.setValue("enabled", m_enabled);
    settings.setValue("start_marker_index", m_range.start()->rangeMarkerIdx());
    settings.setValue("stop_marker_index", m_range.stop()->rangeMarkerIdx());
}

void FlatnessEvaluationStatistics::recall(QSettings& settings)
{
    // The markers are restored before the enabled state, so that switching on evaluates the
    // recalled range. A missing key gives -1 for a marker and false for the state.
    m_range.start()->setRangeMarkerIdx(settings.value("start_marker_index", -1).toInt());
    m_range.stop()->setRangeMarkerIdx(settings.value("stop_marker_index", -1).toInt());
    setIsEnabled(settings.value("enabled", false).toBool());
}

TraceRfStatistics::TraceRfStatistics(IDataOutput* output, MarkerCollection* markers, QObject* parent)
    : QObject(parent), m_passBand(nullptr, markers, this), m_stopBand(nullptr, markers, this)
{
    if (markers != nullptr)
        connect(markers, &MarkerCollection::sizeChanged, this, [this, markers] {
            if (markers->size() < 2)
                setIsEnabled(false);
            // The four boundaries take markers in list order, so the stop band's two ends need a
            // third and a fourth marker.
            setIsStopBandEnabled(markers->size() >= 4);
            assignMarkers(markers,
                          {m_passBand.start(), m_passBand.stop(), m_stopBand.start(), m_stopBand.stop()},
                          true);
        });
    assignMarkers(markers, {m_passBand.start(), m_passBand.stop(), m_stopBand.start(), m_stopBand.stop()},
                  true);
    connect(&m_passBand, &StatisticsRange::boundaryMoved, this, &TraceRfStatistics::update);
    connect(&m_stopBand, &StatisticsRange::boundaryMoved, this, &TraceRfStatistics::update);
    connect(this, &TraceRfStatistics::isEnabledChanged, this, &TraceRfStatistics::update);
    setOutput(output);
}

void TraceRfStatistics::setIsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void TraceRfStatistics::setIsStopBandEnabled(bool enabled)
{
    if (enabled == m_stopBandEnabled)
        return;
    m_stopBandEnabled = enabled;
    emit isStopBandEnabledChanged();
}

void TraceRfStatistics::update()
{
    // Unlike the flatness figures, these keep their last values while there is no output or
    // abscissa.
    if (!m_enabled || m_output == nullptr || !m_output->abscissa())
        return;
    const RfFigures figures =
        rfFilterFigures(m_output->data(), *m_output->abscissa(), m_passBand.values(),
                        m_stopBandEnabled ? std::optional(m_stopBand.values()) : std::nullopt);
    const RfFigures old = m_figures;
    m_figures.deltaPeak = figures.deltaPeak;
    m_figures.loss = figures.loss;
    // With the stop band off, the computed figures hold no rejection. The last one stays in place,
    // and as it equals the old value no rejectChanged is sent.
    if (m_stopBandEnabled)
        m_figures.reject = figures.reject;
    if (!boundedFuzzyEqual(old.deltaPeak, m_figures.deltaPeak))
        emit deltaPeakChanged();
    if (!boundedFuzzyEqual(old.loss, m_figures.loss))
        emit lossChanged();
    if (!boundedFuzzyEqual(old.reject, m_figures.reject))
        emit rejectChanged();
}

void TraceRfStatistics::setOutput(IDataOutput* output)
{
    if (output == m_output)
        return;
    if (m_output != nullptr)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    m_passBand.setOutput(output);
    m_stopBand.setOutput(output);
    if (m_output == nullptr)
        return;
    connect(m_output, &IDataOutput::dataReady, this,
            [this](int begin, dud::view<std::complex<double>> values) {
                const int count = static_cast<int>(values.size());
                // One block can touch both bands, yet a single update covers them, since it
                // computes all figures together.
                if (m_passBand.isInSegment(begin, count) || m_stopBand.isInSegment(begin, count))
                    update();
            });
    connect(m_output, &IDataOutput::abscissaChanged, this, &TraceRfStatistics::update);
}

void TraceRfStatistics::save(QSettings& settings) const
{
    // Both ranges save themselves through the same function, so each needs its own group to keep
    // their keys apart. The group names must match those in recall.
    settings.beginGroup("passband_range");
    m_passBand.save(settings);
    settings.endGroup();
    settings.beginGroup("stopband_range");
    m_stopBand.save(settings);
    settings.endGroup();
    settings.setValue("enabled", m_enabled);
}

void TraceRfStatistics::recall(QSettings& settings)
{
    settings.beginGroup("passband_range");
    m_passBand.recall(settings);
    settings.endGroup();
    settings.beginGroup("stopband_range");
    m_stopBand.recall(settings);
    settings.endGroup();
    // Comes after both ranges, so that enabling computes with the recalled boundaries.
    setIsEnabled(settings.value("enabled", false).toBool());
}

} // namespace dud::core

#include <dud/core/tracetests/moc_filterstatistics.cpp>
