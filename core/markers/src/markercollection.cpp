/*
 * Owns the markers of one trace as rows of an item model and keeps what they share: the output,
 * discrete mode, format, reference marker and state of the shown data. A setter stores the new
 * state and passes it to the markers, directly or through handlers connected to the collection's
 * own signals, while a new marker receives the present state as it is made and added. The tracker
 * holds the active row. Save and recall carry the markers and their common settings through
 * QSettings.
 */
#include <dud/core/markers/markercollection.h>
#include <dud/core/collections/statictables.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/core/traces/tracedataoutput.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {
constexpr int MaxRecalledMarkers = 10000;
} // namespace

MarkerCollection::MarkerCollection(dud::not_null<IDataOutput*> input)
    : m_input(input.get()),
      m_tracker(std::make_unique<objkit::ActiveItemTracker<MarkerCollection>>(this, false)),
      m_rangeLines(std::make_unique<MarkerSearchRangeLines>(m_input))
{
    // Display names depend on the row, so removing row 2 of five renames the new rows 2 and 3. The
    // queued call runs after the removal has finished, and takes the size as it is then.
    connect(
        this, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int) { announceNames(first, size() - 1); },
        Qt::QueuedConnection);
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeOneChanged, this,
            &MarkerCollection::activeMarkerChanged);
    // Connected in the constructor, so this runs before directly connected outside listeners,
    // which then find the markers already switched.
    connect(this, &MarkerCollection::discreteChanged, this, [this] {
        for (MarkerView* marker : *this)
            marker->setDiscrete(m_discrete);
    });
    // Two passes: the reference is first set silently on all markers, then announced, so that no
    // listener meets a mixture of old and new references.
    connect(this, &MarkerCollection::referenceMarkerChanged, this, [this] {
        for (MarkerView* marker : *this)
            marker->setReferenceMarker(m_reference, true);
        for (MarkerView* marker : *this)
            emit marker->referenceMarkerChanged();
        announceNames(0, size() - 1);
    });
}

MarkerCollection::~MarkerCollection()
{
    m_rangeLines.reset();
    m_tracker.reset();
    // The markers go with the base; none of them may be the reference by then.
    m_reference = nullptr;
    // The base destroys the markers after this class's own part is gone, so their signals must no
    // longer reach the handlers that use it.
    for (MarkerView* marker : *this)
        disconnect(marker, nullptr, this, nullptr);
}

QHash<int, QByteArray> MarkerCollection::roleNames() const
{
    static const QHash<int, QByteArray> roles{
        {ValueRole, QByteArrayLiteral("value")},
        {DisplayingNameRole, QByteArrayLiteral("displayingName")},
        {ShortDisplayingNameRole, QByteArrayLiteral("shortDisplayingName")},
    };
    return roles;
}

QVariant MarkerCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    MarkerView* marker = (*this)[row];
    const bool isReference = marker == m_reference;
    switch (role) {
    case ValueRole:
        return QVariant::fromValue(marker);
    case DisplayingNameRole:
        return tables::markerDisplayName(row, isReference);
    case ShortDisplayingNameRole:
        // A short name also depends on whether there is a reference at all, which is why a new
        // reference announces every row.
        return tables::markerShortName(row, isReference, m_reference != nullptr);
    default:
        return {};
    }
}

// The marker gets its mode and data state before it is inserted, so a listener to the insertion
// does not see it with defaults.
std::unique_ptr<MarkerView> MarkerCollection::createMarker()
{
    auto marker = std::make_unique<MarkerView>(m_input, m_rangeLines.get());
    marker->setDiscrete(m_discrete);
    marker->setShownData(m_valuesShown, m_shownPoints);
    return marker;
}

void MarkerCollection::onItemAdded(int, MarkerView* marker)
{
    // The row is looked up when the signal comes, since earlier removals may have shifted the
    // marker.
    const auto announce = [this, marker] { emit markerChangePosition(indexOf(marker)); };
    connect(marker, &MarkerView::absoluteAbscissaValueChanged, this, announce);
    connect(marker, &MarkerView::relativePositionChanged, this, announce);
    marker->setMarkerFormat(m_format);
    marker->setDiscrete(m_discrete);
    marker->setReferenceMarker(m_reference, false);
    marker->updateResponse();
}

void MarkerCollection::onItemAboutToBeRemoved(int, MarkerView* marker)
{
    // The reference is cleared while the marker is still in the collection, so the remaining
    // markers let go of it before it disappears.
    if (marker == m_reference)
        setReferenceMarker(nullptr);
    disconnect(marker, nullptr, this, nullptr);
}

// Limits the range to the rows that exist, because a queued call may arrive after further
// removals; an empty range emits nothing.
void MarkerCollection::announceNames(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, size() - 1);
    if (first > last)
        return;
    emit dataChanged(index(first), index(last), {DisplayingNameRole, ShortDisplayingNameRole});
}

void MarkerCollection::addMarker()
{
    append(createMarker());
    m_tracker->activateLast();
}

// The new markers go in as one block. A count of zero or less adds none but still activates the
// last row.
void MarkerCollection::addMarkers(int count)
{
    if (count > 0) {
        container_type markers;
        markers.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            markers.push_back(createMarker());
        insertElements(size(), std::move(markers));
    }
    m_tracker->activateLast();
}

// Works at the end of the list only: going from five to three removes rows 3 and 4. A negative
// count is taken as zero.
void MarkerCollection::setMarkersCount(int count)
{
    count = std::max(count, 0);
    const int n = size();
    if (count > n)
        addMarkers(count - n);
    else if (count < n)
        removeRange(count, n - 1);
}

void MarkerCollection::removeMarkerAt(int index)
{
    if (index < 0 || index >= size())
        return;
    removeAt(index);
}

void MarkerCollection::removeMarker(MarkerView* marker)
{
    if (!marker)
        return;
    removeMarkerAt(indexOf(marker));
}

void MarkerCollection::removeActiveMarker()
{
    // Without an active marker the index is -1, which removeMarkerAt ignores.
    removeMarkerAt(activeMarkerIndex());
}

void MarkerCollection::removeAllMarkers()
{
    clear();
}

MarkerView* MarkerCollection::activeMarker() const
{
    const int row = activeMarkerIndex();
    return row < 0 ? nullptr : (*this)[row];
}

void MarkerCollection::setActiveMarker(MarkerView* marker)
{
    activateAt(marker ? indexOf(marker) : -1);
}

void MarkerCollection::activateAt(int index)
{
    // Rows outside the collection deactivate every row.
    m_tracker->activateAt(index >= 0 && index < size() ? index : -1);
}

int MarkerCollection::activeMarkerIndex() const
{
    return m_tracker->activeIndex().value_or(-1);
}

void MarkerCollection::setDiscrete(bool discrete)
{
    if (discrete == m_discrete)
        return;
    // Stored before the signal, because the handler from the constructor reads the member.
    m_discrete = discrete;
    emit discreteChanged();
}

// The marker must belong to this collection: only the removal of one of its own rows clears the
// pointer.
void MarkerCollection::setReferenceMarker(MarkerView* marker)
{
    if (marker == m_reference)
        return;
    m_reference = marker;
    emit referenceMarkerChanged();
}

void MarkerCollection::setInput(dud::not_null<IDataOutput*> input)
{
    if (input.get() == m_input)
        return;
    m_input = input.get();
    // The reference changes over first, so markers that read relative to it find its value on the
    // new output.
    if (m_reference)
        m_reference->cursor().setInput(input);
    for (MarkerView* marker : *this) {
        if (marker != m_reference)
            marker->cursor().setInput(input);
    }
}

void MarkerCollection::setValuesShown(bool shown, int points)
{
    // The number of points matters only for placeholders. Setting it to 0 makes repeated calls
    // with whole data compare equal, whatever count they pass.
    if (shown)
        points = 0;
    if (shown == m_valuesShown && points == m_shownPoints)
        return;
    m_valuesShown = shown;
    m_shownPoints = points;
    for (MarkerView* marker : *this)
        marker->setShownData(shown, points);
}

// The format is kept and handed on as a plain pointer, so it has to outlive its use by the
// markers.
void MarkerCollection::setMarkerFormat(const IMarkerFormat* format)
{
    m_format = format;
    for (MarkerView* marker : *this)
        marker->setMarkerFormat(format);
}

void MarkerCollection::forceRecalculateMarkers()
{
    for (MarkerView* marker : *this)
        marker->updateResponse();
}

units::UnitType MarkerCollection::abscissaUnitType() const
{
    const auto& abscissa = m_input->abscissa();
    // Two collections without an axis both report Plain, so the coupler treats them as being of
    // the same kind.
    return abscissa ? abscissa->unitType() : units::UnitType::Plain;
}

void MarkerCollection::save(QSettings& settings) const
{
    settings.beginWriteArray("markers", size());
    for (int i = 0; i < size(); ++i) {
        settings.setArrayIndex(i);
        MarkerView* marker = (*this)[i];
        // The absolute value is written even for a marker shown relative to a reference, so it can
        // be restored before that reference is known.
        settings.setValue("abscissa", marker->absoluteAbscissaValue());
        settings.beginGroup("search_controller");
        marker->markerSearchController()->save(settings);
        settings.endGroup();
    }
    settings.endArray();
    if (m_reference)
        settings.setValue("markers_reference_index", indexOf(m_reference));
    if (activeMarkerIndex() >= 0)
        settings.setValue("markers_active_index", activeMarkerIndex());
    settings.setValue("markers_is_discrete", m_discrete);
    m_rangeLines->save(settings);
}

// Expects an empty collection: addMarkers appends, while the loop fills rows from 0. The discrete
// mode comes first so that positions snap as they are set, and the reference comes after the
// positions so that the saved absolute values are not taken as relative ones.
void MarkerCollection::recall(QSettings& settings)
{
    setDiscrete(readSetting(settings, "markers_is_discrete", false));
    // A damaged file cannot make the trace build an absurd number of markers.
    const int count = std::clamp(settings.beginReadArray("markers"), 0, MaxRecalledMarkers);
    addMarkers(count);
    for (int i = 0; i < count && i < size(); ++i) {
        settings.setArrayIndex(i);
        MarkerView* marker = (*this)[i];
        marker->setAbscissaValue(readSetting(settings, "abscissa", 0.0));
        settings.beginGroup("search_controller");
        marker->markerSearchController()->recall(settings);
        settings.endGroup();
    }
    settings.endArray();
    const int reference = readSetting(settings, "markers_reference_index", -1);
    if (reference >= 0 && reference < size())
        setReferenceMarker((*this)[reference]);
    // A valid saved row replaces the last row, which addMarkers has activated.
    const int active = readSetting(settings, "markers_active_index", -1);
    if (active >= 0 && active < size())
        activateAt(active);
    m_rangeLines->recall(settings);
}

} // namespace dud::core

#include <dud/core/markers/moc_markercollection.cpp>
