/*
 * Turns the place of a data cursor into a marker's read-out, either absolute or relative to a
 * reference marker. Signals from the cursor, the format and the reference lead to updateResponse,
 * which builds the response through computeResponse and announces it only if it differs from the
 * last one. How much of the trace is shown decides whether the read-out carries numbers or only
 * units. A search controller works on the same cursor.
 */
#include <dud/core/markers/markerformat.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/traces/tracedataoutput.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dud::core {

MarkerView::MarkerView(dud::not_null<IDataOutput*> input, dud::not_null<MarkerSearchRangeLines*> rangeLines,
                       QObject* parent)
    : QObject(parent), m_cursor(input),
      m_searchController(std::make_unique<MarkerSearchController>(&m_cursor, rangeLines))
{
    // A new marker starts halfway along the sweep: 1 to 5 gives 1 + 4 / 2 = 3. This comes before
    // the connections below, so the view emits no signals for it. Without points the cursor stays
    // where it is.
    if (const auto& abscissa = input->abscissa(); abscissa && abscissa->size() > 0) {
        const double first = abscissa->at(0);
        const double last = abscissa->at(abscissa->size() - 1);
        m_cursor.setAbscissaPosition(first + (last - first) / 2.0);
    }
    connect(&m_cursor, &DataCursor::relativePositionChanged, this, &MarkerView::relativePositionChanged);
    connect(&m_cursor, &DataCursor::abscissaPositionChanged, this, [this] {
        // A move can take the marker into or out of the shown points, so this is settled before
        // listeners are told.
        updateValueShown();
        emit absoluteAbscissaValueChanged();
        emit abscissaValueChanged();
    });
    connect(&m_cursor, &DataCursor::valueChanged, this, [this] {
        updateValueShown();
        // The response is renewed before valueChanged goes out, so a listener that reads it gets
        // the new one.
        updateResponse();
        emit valueChanged();
    });
    connect(&m_cursor, &DataCursor::inputChanged, this, &MarkerView::updateValueShown);
    connect(this, &MarkerView::referenceMarkerChanged, this, [this] {
        updateResponse();
        emit abscissaValueChanged();
    });
    // Queued: the response is renewed from the event loop, after setMarkerFormat has returned.
    // Until then the old response stays in place.
    connect(this, &MarkerView::markerFormatChanged, this, &MarkerView::updateResponse, Qt::QueuedConnection);
}

MarkerView::~MarkerView()
{
    // The controller holds a pointer to m_cursor, so it is destroyed first, while the cursor still
    // exists.
    m_searchController.reset();
}

MarkerView* MarkerView::referenceMarker() const
{
    return m_reference.data();
}

bool MarkerView::isRelative() const
{
    return m_reference && m_reference.data() != this;
}

double MarkerView::abscissaValue() const
{
    // The reference's own abscissaValue is subtracted, which is itself relative if that marker has
    // a reference. The call follows the chain to its end, so references must not form a ring.
    if (isRelative())
        return m_cursor.abscissaPosition() - m_reference->abscissaValue();
    return m_cursor.abscissaPosition();
}

void MarkerView::setAbscissaValue(double value)
{
    // The inverse of abscissaValue: with the reference at 3 MHz, a value of 0.5 MHz puts the
    // cursor at 3.5 MHz.
    if (isRelative())
        value += m_reference->abscissaValue();
    m_cursor.setAbscissaPosition(value);
}

void MarkerView::setMarkerFormat(const IMarkerFormat* format)
{
    m_format = format;
    m_searchController->setMarkerFormat(format);
    emit markerFormatChanged();
}

// Makes another marker the reference, or none for a null pointer or the marker itself. With silent
// set, referenceMarkerChanged is not emitted, and as the response is renewed through that signal,
// it keeps its old value until something else updates it.
void MarkerView::setReferenceMarker(MarkerView* marker, bool silent)
{
    if (marker == this)
        marker = nullptr;
    if (marker == m_reference.data())
        return;
    // Just the connections made for the old reference are cut, which is why they are kept in a
    // list.
    for (const QMetaObject::Connection& connection : std::as_const(m_referenceConnections))
        disconnect(connection);
    m_referenceConnections.clear();
    m_reference = marker;
    if (marker) {
        m_referenceConnections << connect(marker, &MarkerView::responseChanged, this, [this] {
            if (m_reference && m_reference->cursor().input() == m_cursor.input())
                updateResponse();
        });
        // The reference losing or regaining its shown value blanks or restores the numbers here,
        // even if nothing moved on this marker.
        m_referenceConnections << connect(marker, &MarkerView::valueShownChanged, this, &MarkerView::updateResponse);
        m_referenceConnections << connect(marker, &MarkerView::abscissaValueChanged, this,
                                          &MarkerView::abscissaValueChanged);
    }
    if (!silent)
        emit referenceMarkerChanged();
}

// Builds the read-out for the present place. An empty list means there is nothing to format; keep
// set to true means that a cursor is out of step with its data, and the caller must hold on to its
// last response instead of showing the empty list.
QList<units::Unit> MarkerView::computeResponse(bool& keep) const
{
    keep = false;
    if (!m_format || !m_cursor.hasData())
        return {};
    if (!m_cursor.isInStep()) {
        keep = true;
        return {};
    }
    const IMarkerFormat::Position own{m_cursor.abscissaIndex(), m_cursor.abscissaPosition()};
    if (isRelative()) {
        const DataCursor& reference = m_reference->cursor();
        if (!reference.hasData())
            return {};
        if (!reference.isInStep()) {
            keep = true;
            return {};
        }
        return m_format->relativeFormat(own, {reference.abscissaIndex(), reference.abscissaPosition()});
    }
    return m_format->format(own);
}

void MarkerView::setShownData(bool whole, int points)
{
    // A negative count is taken as 0. The count can change while whole stays the same, so
    // updateValueShown runs in either case.
    m_shownPoints = whole ? std::numeric_limits<int>::max() : std::max(points, 0);
    if (whole != m_dataShown) {
        m_dataShown = whole;
        m_searchController->setDataShown(whole);
    }
    updateValueShown();
}

void MarkerView::updateValueShown()
{
    const bool shown = m_dataShown || utils::isPositionValid(m_cursor.abscissaIndex(), 0, m_shownPoints);
    if (shown == m_valueShown)
        return;
    // The flag is stored first because updateResponse reads it, and the signal comes last so that
    // markers relative to this one find the new state.
    m_valueShown = shown;
    updateResponse();
    emit valueShownChanged();
}

namespace {

// Equal values and units, a NaN equal to a NaN (no value stays no value).
bool sameResponse(const QList<units::Unit>& a, const QList<units::Unit>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].unitType() != b[i].unitType())
            return false;
        const double x = a[i].value();
        const double y = b[i].value();
        // NaN is unequal to itself, so without the second test a marker with blanked numbers would
        // report a change at each update.
        if (!(x == y || (std::isnan(x) && std::isnan(y))))
            return false;
    }
    return true;
}

} // namespace

void MarkerView::updateResponse()
{
    bool keep = false;
    QList<units::Unit> response = computeResponse(keep);
    // A trace that shows no data has no value at the marker, nor has a value relative to a marker
    // of such a trace: the read-out keeps its values' units, without numbers.
    const bool shown = m_valueShown && (!isRelative() || m_reference->isValueShown());
    if (!keep && !shown) {
        for (units::Unit& unit : response)
            unit = units::Unit(std::numeric_limits<double>::quiet_NaN(), unit.unitType());
    }
    if (keep || sameResponse(response, m_response))
        return;
    // Stored before the signal, since markers that use this one as reference may recompute while
    // it is being emitted.
    m_response = std::move(response);
    emit responseChanged();
}

} // namespace dud::core

#include <dud/core/markers/moc_markerview.cpp>
