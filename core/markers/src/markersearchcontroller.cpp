/*
 * Runs the search of one marker: it owns the current processor, replaces it when the search type
 * changes, and starts searches when tracking is on. Tracking consists of the connections in
 * m_trackingConnections, which react to new data and to changes of the range lines. Format,
 * data-shown flag and tracking state are kept here as well, so that a new processor can be given
 * them. The cursor and the range lines are held as plain pointers and must outlive the controller.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/peaksearch.h>
#include <dud/core/markers/targetsearch.h>
#include <dud/core/stimulus/settingsvalue.h>
#include <dud/core/traces/tracedataoutput.h>

#include <QSettings>

namespace dud::core {

using markersearch::SearchType;

// Starts with a minimum search, for which comparisonOf always has an entry. The initialisers read
// m_cursor and m_rangeLines, so both must be declared ahead of m_processor.
MarkerSearchController::MarkerSearchController(dud::not_null<DataCursor*> cursor,
                                               dud::not_null<MarkerSearchRangeLines*> rangeLines)
    : m_cursor(cursor.get()), m_rangeLines(rangeLines.get()),
      m_processor(std::make_unique<MinMaxSearchProcessor>(m_cursor, m_rangeLines->isEnabled(), false,
                                                          m_rangeLines->rangeLine(),
                                                          *markersearch::comparisonOf(SearchType::Minimum))),
      m_targetAttributes(std::make_unique<TargetSearchAttributes>()),
      m_peakAttributes(std::make_unique<PeakSearchAttributes>())
{
    // The setter only stores the flag and emits; the connections are made and removed here.
    connect(this, &MarkerSearchController::isAutomaticTrackingEnabledChanged, this, [this] {
        m_processor->setTrackingEnabled(m_tracking);
        if (m_tracking)
            setupAutomaticSearchTracking();
        else
            disableAutomaticSearchTracking();
    });
    // Tracking listens to the data output itself, so a new input needs new connections. Setting
    // them up also searches the new data at once.
    connect(m_cursor, &DataCursor::inputChanged, this, [this] {
        if (!m_tracking)
            return;
        disableAutomaticSearchTracking();
        setupAutomaticSearchTracking();
    });
    // Connected before any tracking connection to the same signal. Qt calls slots in the order of
    // connection, so the processor knows the new state before tracking starts its search.
    connect(m_rangeLines, &MarkerSearchRangeLines::isEnabledChanged, this,
            [this] { m_processor->setRangeEnabled(m_rangeLines->isEnabled()); });
}

MarkerSearchController::~MarkerSearchController()
{
    // Done first, so that no tracked signal can reach the processor while the members are being
    // released.
    disableAutomaticSearchTracking();
    m_peakAttributes.reset();
    m_targetAttributes.reset();
    m_processor.reset();
}

void MarkerSearchController::replaceProcessor(std::unique_ptr<MarkerSearchProcessorBase> processor)
{
    // The former processor is destroyed on return, when m_processor already holds its successor.
    std::unique_ptr<MarkerSearchProcessorBase> old = std::exchange(m_processor, std::move(processor));
}

void MarkerSearchController::setSearchType(SearchType type)
{
    if (type == m_searchType)
        return;
    const bool enabled = m_rangeLines->isEnabled();
    const RangeData* range = m_rangeLines->rangeLine();
    switch (type) {
    case SearchType::Minimum:
    case SearchType::Maximum: {
        const markersearch::Comparison comparison = *markersearch::comparisonOf(type);
        // Minimum and maximum share one processor class, so switching between them only exchanges
        // the comparison.
        if (auto* minMax = dynamic_cast<MinMaxSearchProcessor*>(m_processor.get()))
            minMax->setComparator(comparison);
        else
            replaceProcessor(
                std::make_unique<MinMaxSearchProcessor>(m_cursor, enabled, m_tracking, range, comparison));
        break;
    }
    case SearchType::Target:
        replaceProcessor(std::make_unique<TargetMarkerSearchProcessor>(m_targetAttributes.get(), m_cursor,
                                                                       enabled, m_tracking, range));
        break;
    case SearchType::Peak:
        // Peak searches are not tracked. Tracking ends while the former processor is still in
        // place, and the new one is then created with the flag off.
        setIsAutomaticTrackingEnabled(false);
        replaceProcessor(std::make_unique<PeakMarkerSearchProcessor>(m_peakAttributes.get(), m_cursor,
                                                                     enabled, m_tracking, range));
        break;
    default:
        // An unknown type keeps the current processor.
        return;
    }
    m_searchType = type;
    // A new processor knows neither of these two, and without a format its search would return
    // without a result.
    m_processor->setMarkerFormat(m_format);
    m_processor->setDataShown(m_dataShown);
    emit searchTypeChanged();
}

// A request to track a peak search is turned into false, so callers cannot rely on the flag they
// passed.
void MarkerSearchController::setIsAutomaticTrackingEnabled(bool enabled)
{
    if (m_searchType == SearchType::Peak)
        enabled = false;
    if (enabled == m_tracking)
        return;
    m_tracking = enabled;
    emit isAutomaticTrackingEnabledChanged();
}

void MarkerSearchController::setMarkerFormat(utils::Association<const IMarkerFormat> format)
{
    m_format = format;
    m_processor->setMarkerFormat(format);
}

void MarkerSearchController::setDataShown(bool shown)
{
    if (shown == m_dataShown)
        return;
    m_dataShown = shown;
    m_processor->setDataShown(shown);
    // The whole sweep came while the trace still showed placeholders: tracking finds on all of it.
    if (shown && m_tracking)
        m_processor->performSearch();
}

// Appends to the connection list without checking for earlier entries, so tracking must have been
// taken down before; otherwise each signal would start several searches.
void MarkerSearchController::setupAutomaticSearchTracking()
{
    const IDataOutput* input = m_cursor->input();
    m_trackingConnections << connect(
        input, &IDataOutput::dataReady, this, [this](int begin, dud::view<std::complex<double>> values) {
            // Only the place and number of the new values matter here: begin 200 with 50 values
            // means points 200 to 249. The processor reads the data itself from the cursor's
            // input.
            m_processor->searchSegment(utils::Segment(begin, static_cast<int>(values.size())));
        });
    m_trackingConnections << connect(m_rangeLines, &MarkerSearchRangeLines::isEnabledChanged, this,
                                     [this] { m_processor->performSearch(); });
    // Moving a line changes the limits, which calls for a complete search, but has no effect on
    // the result while the range is off.
    const auto onLineMoved = [this] {
        if (m_rangeLines->isEnabled())
            m_processor->performSearch();
    };
    m_trackingConnections << connect(m_rangeLines->rangeLine(), &RangeLine::startChanged, this, onLineMoved);
    m_trackingConnections << connect(m_rangeLines->rangeLine(), &RangeLine::stopChanged, this, onLineMoved);
    // Finds a first result at once, without waiting for new data.
    m_processor->performSearch();
}

void MarkerSearchController::disableAutomaticSearchTracking()
{
    // std::as_const keeps the loop from detaching a shared Qt container.
    for (const QMetaObject::Connection& connection : std::as_const(m_trackingConnections))
        disconnect(connection);
    m_trackingConnections.clear();
}

void MarkerSearchController::save(QSettings& settings) const
{
    settings.setValue("search_type", static_cast<int>(m_searchType));
    settings.setValue("search_automatic_tracking_enabled", m_tracking);
    // The processor writes into a group of its own, which recall has to open under the same name.
    settings.beginGroup("search_processor");
    m_processor->save(settings);
    settings.endGroup();
}

void MarkerSearchController::recall(QSettings& settings)
{
    const int type = readSetting(settings, "search_type", static_cast<int>(DefaultSearchType));
    // The stored number is checked before the cast, and anything outside 0..3 falls back to the
    // default. The type comes first because it decides which processor reads the group below and
    // whether tracking may be switched on.
    setSearchType(type >= 0 && type <= 3 ? static_cast<SearchType>(type) : DefaultSearchType);
    setIsAutomaticTrackingEnabled(
        readSetting(settings, "search_automatic_tracking_enabled", DefaultTrackingEnabled));
    settings.beginGroup("search_processor");
    m_processor->recall(settings);
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/markers/moc_markersearchcontroller.cpp>
