/*
 * Finds the pass band or notch of a trace and signals which of its edges, centre, width, quality
 * and loss have changed. A new type, level or reference, a move of the active marker and the end
 * of a sweep all lead to update(), which hands the outcome of bandwidthSearch() to setResult().
 * The points that mark the band on the trace are worked out there from the same data. Both the
 * output and the marker collection may be null.
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/bandwidthsearchcontroller.h>

#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

BandwidthSearchController::BandwidthSearchController(IDataOutput* output, MarkerCollection* markers,
                                                     QObject* parent)
    : QObject(parent), m_markers(markers)
{
    // The setters do not call update() themselves; these connections do, so a setter that finds no
    // change starts no search.
    connect(this, &BandwidthSearchController::typeChanged, this, &BandwidthSearchController::update);
    connect(this, &BandwidthSearchController::bandwidthValueChanged, this,
            &BandwidthSearchController::update);
    connect(this, &BandwidthSearchController::searchReferenceChanged, this,
            &BandwidthSearchController::update);
    if (m_markers != nullptr) {
        connect(m_markers, &MarkerCollection::activeMarkerChanged, this,
                &BandwidthSearchController::trackActiveMarker);
        connect(m_markers, &MarkerCollection::sizeChanged, this,
                &BandwidthSearchController::onMarkersSizeChanged);
    }
    // Without markers the reference is the peak of the band (or the bottom of the notch).
    onMarkersSizeChanged();
    setOutput(output);
}

// Touches the reference only when no marker exists; with markers present the chosen one stays.
void BandwidthSearchController::onMarkersSizeChanged()
{
    if (m_markers != nullptr && m_markers->size() > 0)
        return;
    setSearchReference(m_type == SelectionType::Notch ? BandwidthSearchReference::Minimum
                                                      : BandwidthSearchReference::Maximum);
}

void BandwidthSearchController::trackActiveMarker()
{
    // Without this the marker that was active before would still start a search whenever it moves.
    disconnect(m_trackedConnection);
    m_tracked = m_markers->activeMarker();
    if (m_tracked != nullptr)
        m_trackedConnection =
            connect(m_tracked, &MarkerView::abscissaValueChanged, this, &BandwidthSearchController::update);
    update();
}

void BandwidthSearchController::setIsSearchEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isSearchEnabledChanged();
}

void BandwidthSearchController::setType(SelectionType type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

// Takes a plain number, as read from the settings: one that is neither type is ignored and the
// present type stays.
void BandwidthSearchController::setTypeValue(int type)
{
    if (type == static_cast<int>(SelectionType::Bandpass) || type == static_cast<int>(SelectionType::Notch))
        setType(static_cast<SelectionType>(type));
}

void BandwidthSearchController::setBandwidthValue(double value)
{
    // NaN equals nothing, itself included, so it could pass for a change each time; it is refused
    // along with the infinities.
    if (!std::isfinite(value) || boundedFuzzyEqual(value, m_level))
        return;
    m_level = value;
    emit bandwidthValueChanged();
}

void BandwidthSearchController::setSearchReference(BandwidthSearchReference reference)
{
    if (reference == m_reference)
        return;
    m_reference = reference;
    emit searchReferenceChanged();
}

void BandwidthSearchController::setSearchReferenceValue(int reference)
{
    // Relies on the reference values running from 0 without gaps up to Minimum; a value added
    // after Minimum has to move this bound.
    if (reference >= 0 && reference <= static_cast<int>(BandwidthSearchReference::Minimum))
        setSearchReference(static_cast<BandwidthSearchReference>(reference));
}

double BandwidthSearchController::characteristicsValueAt(double x) const
{
    if (m_output == nullptr || !m_output->abscissa())
        return 0.0;
    return traceValueAt(m_output->data(), *m_output->abscissa(), x);
}

void BandwidthSearchController::setOutput(IDataOutput* output)
{
    if (output == m_output)
        return;
    // Drops the old output's connections to this object; otherwise its chunks could go on starting
    // searches on the new output's data.
    if (m_output != nullptr)
        disconnect(m_output, nullptr, this, nullptr);
    m_output = output;
    // On a trace of 201 points, a chunk of 100 from index 0 ends at 100 and is skipped, while 101
    // values from index 100 reach 201 and start the search.
    if (m_output != nullptr)
        connect(m_output, &IDataOutput::dataReady, this, [this](int begin, dud::view<std::complex<double>> values) {
            // The search reads the whole trace: once a sweep, when the data reaches its last point,
            // not on every chunk before it.
            if (begin + static_cast<int>(values.size()) >= m_output->data().size())
                update();
        });
}

void BandwidthSearchController::update()
{
    if (!m_enabled || m_output == nullptr || !m_output->abscissa()) {
        // The empty result goes through setResult() as well, so listeners hear that the old
        // figures are gone.
        setResult({});
        return;
    }
    // The search reads the marker at its place on the trace: its absolute abscissa value.
    const std::optional<double> marker =
        m_tracked.isNull() ? std::nullopt : std::optional(m_tracked->absoluteAbscissaValue());
    setResult(bandwidthSearch(m_output->data(), *m_output->abscissa(), m_type, m_level, m_reference, marker));
}

// Runs the same search for a given marker without storing the result or emitting a signal. A null
// marker means a search with no marker position.
BandwidthResult BandwidthSearchController::characteristicsAt(const MarkerView* marker) const
{
    if (!m_enabled || m_output == nullptr || !m_output->abscissa())
        return {};
    const std::optional<double> at = marker ? std::optional(marker->absoluteAbscissaValue()) : std::nullopt;
    return bandwidthSearch(m_output->data(), *m_output->abscissa(), m_type, m_level, m_reference, at);
}

void BandwidthSearchController::setResult(const BandwidthResult& result)
{
    const BandwidthResult old = m_result;
    // Stored before the first signal, so a slot that reads several figures gets them from one
    // search.
    m_result = result;
    if (!boundedFuzzyEqual(old.low, result.low))
        emit lowChanged();
    if (!boundedFuzzyEqual(old.high, result.high))
        emit highChanged();
    if (!boundedFuzzyEqual(old.bandwidth, result.bandwidth))
        emit bandwidthChanged();
    if (!boundedFuzzyEqual(old.center, result.center))
        emit centerChanged();
    if (!boundedFuzzyEqual(old.quality, result.quality))
        emit qualityChanged();
    if (!boundedFuzzyEqual(old.loss, result.loss))
        emit lossChanged();
    // The points are taken with the result, from the same data: a band whose edges stay while
    // the trace moves still has its markers on the trace.
    QList<QPointF> points;
    // Three exact zeros stand for no band. One zero alone does not: a low edge at 0 with centre 5
    // and high edge 10 still gives three points.
    if (result.low != 0.0 || result.center != 0.0 || result.high != 0.0) {
        for (const double x : {result.low, result.center, result.high})
            points.append(QPointF(x, characteristicsValueAt(x)));
    }
    if (points != m_markerPoints) {
        m_markerPoints = points;
        emit markerPointsChanged();
    }
}

QVariantList BandwidthSearchController::markerPoints() const
{
    QVariantList points;
    points.reserve(m_markerPoints.size());
    for (const QPointF& point : m_markerPoints)
        points.append(point);
    return points;
}

void BandwidthSearchController::save(QSettings& settings) const
{
    settings.setValue("search_enabled", m_enabled);
    settings.setValue("type", static_cast<int>(m_type));
    settings.setValue("bandwidth_value", m_level);
    settings.setValue("search_reference", static_cast<int>(m_reference));
}

// A missing key falls back to its default. The values go through the setters, so a type or
// reference number that is out of range leaves the current setting, and each real change of type,
// level or reference runs its own update().
void BandwidthSearchController::recall(QSettings& settings)
{
    setIsSearchEnabled(settings.value("search_enabled", false).toBool());
    setTypeValue(settings.value("type", 0).toInt());
    setBandwidthValue(settings.value("bandwidth_value", -3.0).toDouble());
    setSearchReferenceValue(settings.value("search_reference", 0).toInt());
}

} // namespace dud::core

#include <dud/core/tracetests/moc_bandwidthsearchcontroller.cpp>
#include <dud/core/tracetests/moc_tracetestenums.cpp>
