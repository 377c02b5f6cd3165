/*
 * Keeps static copies of a parent trace's data as a list of memory traces. A new one passes
 * through snapshot, createView and insertViews, which appends it to the buffer or, with the buffer
 * off, replaces the list. The collection's signals keep the marker coupler in step with the views,
 * while the tracker follows the active row. The list belongs to one parent and one abscissa, so a
 * change of either empties it. Saving splits the state between QSettings and one numbered file per
 * trace, and recall takes back the entries that still match the abscissa, building their views
 * with createView too.
 */
#include <dud/core/channels/measurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/markercoupler.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/objkit/activerowtracker.h>
#include <netcalc/network/iabscissa.h>

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <dud/core/traces/continuation.h>

namespace dud::core {

namespace {

const QString memoryFolder = QStringLiteral("memory");

// The saved entry describes the abscissa the parent has now.
bool recordedFor(const DataSourceRecord& record, vna::IAbscissa& abscissa)
{
    const int size = abscissa.size();
    // The ends, the count, the unit and the distribution are compared, the ends for exact
    // equality. The tests for emptiness come first because front(), back() and at(size - 1) need
    // at least one point. A record of 401 points doesn't fit a 201-point abscissa with the same
    // ends.
    return !record.points.empty() && size > 0 && record.points.front() == abscissa.at(0) &&
           record.points.back() == abscissa.at(size - 1) && record.count == size &&
           record.abscissaUnitType == static_cast<std::int32_t>(abscissa.unitType()) &&
           record.distributionType == static_cast<std::int32_t>(abscissa.distributionType());
}

} // namespace

MemoryTraceController::MemoryTraceController(ParentContext parent,
                                             utils::Association<Measurement> measurement,
                                             utils::Association<const CableCorrectionSettings> cableSettings,
                                             objkit::UndoManager* undoManager, QObject* parentObject)
    : QObject(parentObject), Undoable(undoManager), m_parent(parent), m_measurement(std::move(measurement)),
      m_cableSettings(std::move(cableSettings)), m_markerCoupler(std::make_unique<MarkerCoupler>()),
      m_traces(std::make_unique<MemoryTraceCollection>()),
      m_tracker(std::make_unique<objkit::ActiveItemTracker<MemoryTraceCollection>>(m_traces.get(), false))
{
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeOneChanged, this,
            &MemoryTraceController::activeTraceChanged);
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeIndexChanged, this,
            &MemoryTraceController::activeTraceIndexChanged);
    // Qt calls slots in the order they were connected. This one comes ahead of the next connection
    // to the same signal, so the list is already cut down when that one announces
    // memoryInsertionAvailableChanged.
    connect(this, &MemoryTraceController::isMemoryBufferEnabledChanged, this, [this] {
        if (!m_bufferEnabled)
            onBufferSwitchedOff();
    });
    connect(this, &MemoryTraceController::isMemoryBufferEnabledChanged, this,
            &MemoryTraceController::memoryInsertionAvailableChanged);
    connect(m_traces.get(), &objkit::ListModelBase::sizeChanged, this,
            &MemoryTraceController::memoryInsertionAvailableChanged);
    m_markerCoupler->addPublisher(m_parent.markers);
    // A memory trace taken while memory markers are on carries the parent's markers at once.
    connect(m_traces.get(), &MemoryTraceCollection::traceAdded, this,
            [this](MemoryTraceView* view) { m_markerCoupler->addSubscriber(view->markers()); });
    connect(m_traces.get(), &MemoryTraceCollection::traceAboutToBeRemoved, this,
            [this](MemoryTraceView* view) { m_markerCoupler->removeSubscriber(view->markers()); });
    connectParent();
}

MemoryTraceController::~MemoryTraceController()
{
    // The tracker stops following the list before the views go, the coupler after them.
    m_tracker.reset();
    m_traces.reset();
    m_markerCoupler.reset();
}

MemoryTraceView* MemoryTraceController::activeTrace() const
{
    const auto row = m_tracker->activeIndex();
    return row ? (*m_traces)[*row] : nullptr;
}

int MemoryTraceController::activeTraceIndex() const
{
    return m_tracker->activeIndex().value_or(-1);
}

bool MemoryTraceController::isMemoryInsertionAvailable() const
{
    // Without the buffer a new trace takes the place of the old one, so the limit on the size
    // doesn't apply.
    return !m_bufferEnabled || m_traces->size() < maximumBufferSize;
}

StaticTraceData MemoryTraceController::snapshot(QList<std::complex<double>> values) const
{
    StaticTraceData data;
    const ITrace* parent = m_parent.trace;
    if (!parent)
        return data;
    if (const std::unique_ptr<MeasurementFormatBase> format = defineTraceFormatter(*parent))
        data.formatterType = format->type();
    const IDataOutput* output = parent->dataStageOutput();
    data.values = std::move(values);
    data.unitType = output->unitType();
    data.abscissa = output->abscissa();
    return data;
}

void MemoryTraceController::addMemoryTrace()
{
    if (!isMemoryInsertionAvailable() || !m_parent.trace || !admitsMemoryTrace())
        return;
    addMemoryTrace(QList<std::complex<double>>(m_parent.trace->dataStageOutput()->data()));
}

void MemoryTraceController::addMemoryTrace(QList<std::complex<double>>&& values)
{
    if (!isMemoryInsertionAvailable() || !m_parent.trace || !admitsMemoryTrace())
        return;
    std::vector<std::unique_ptr<MemoryTraceView>> views;
    if (auto view = createView(snapshot(std::move(values))))
        views.push_back(std::move(view));
    insertViews(std::move(views));
}

std::unique_ptr<MemoryTraceView> MemoryTraceController::createView(const StaticTraceData& data)
{
    // The factory may return null for the data; that null is passed back, and the callers leave
    // the entry out.
    std::unique_ptr<StaticTraceBase> trace =
        TraceFactory::create(m_measurement.get(), data, constants::memoryTrace(), m_cableSettings);
    if (!trace)
        return nullptr;
    auto view = std::make_unique<MemoryTraceView>(m_parent.trace, m_parent.chartTrace, m_parent.frequencies,
                                                  std::move(trace), undoManager());
    // A new view starts in the format last requested, and it starts visible only when the parent
    // and the memory both are.
    view->requestSetFormat(m_format);
    view->chartTrace()->setVisible(m_parentVisible && m_memoryVisible);
    return view;
}

void MemoryTraceController::insertViews(std::vector<std::unique_ptr<MemoryTraceView>> views)
{
    // Returning here keeps the present traces when no view could be made; with the buffer off, the
    // reset below would otherwise clear them.
    if (views.empty())
        return;
    if (m_bufferEnabled) {
        for (auto& view : views)
            m_traces->append(std::move(view));
    } else {
        m_traces->reset(std::move(views));
    }
    m_tracker->activateLast();
}

void MemoryTraceController::onBufferSwitchedOff()
{
    if (m_traces->isEmpty())
        return;
    // Without an active memory trace the last one stays.
    const int row = m_tracker->activeIndex().value_or(m_traces->size() - 1);
    // Taken out before the reset, which would otherwise drop it with the rest. With four traces
    // and row 1 active, row 1 is kept, the other three go, and the kept one is activated as the
    // only row.
    std::unique_ptr<MemoryTraceView> kept = m_traces->takeAt(row);
    std::vector<std::unique_ptr<MemoryTraceView>> list;
    list.push_back(std::move(kept));
    m_traces->reset(std::move(list));
    m_tracker->activateLast();
}

void MemoryTraceController::removeMemoryTrace(int index)
{
    if (index < 0 || index >= m_traces->size())
        return;
    m_traces->removeAt(index);
}

void MemoryTraceController::removeActiveMemoryTrace()
{
    if (const auto row = m_tracker->activeIndex())
        m_traces->removeAt(*row);
}

void MemoryTraceController::removeAllMemoryTraces()
{
    m_traces->clear();
}

void MemoryTraceController::activateMemory(MemoryTraceView* trace)
{
    m_tracker->activateAt(trace ? m_traces->indexOf(trace) : -1);
}

void MemoryTraceController::activateLastMemoryTrace()
{
    m_tracker->activateLast();
}

void MemoryTraceController::setIsMemoryBufferEnabled(bool enabled)
{
    if (enabled == m_bufferEnabled)
        return;
    // Stored before the signal goes out, because the connected slot reads it to decide whether to
    // cut the list.
    m_bufferEnabled = enabled;
    emit isMemoryBufferEnabledChanged();
}

bool MemoryTraceController::isMemoryMarkersEnabled() const
{
    return m_markerCoupler->isEnabled();
}

void MemoryTraceController::setIsMemoryMarkersEnabled(bool enabled)
{
    if (enabled == m_markerCoupler->isEnabled())
        return;
    if (enabled) {
        m_markerCoupler->enableWithSynchronizationOn(m_parent.markers);
        // Without the parent's markers to follow the coupler stays off, and so does the switch.
        if (!m_markerCoupler->isEnabled())
            return;
    } else {
        // The coupler goes off first, so that the removals below happen with the coupling already
        // ended.
        m_markerCoupler->disable();
        for (MemoryTraceView* view : *m_traces)
            view->markers()->removeAllMarkers();
    }
    emit isMemoryMarkersEnabledChanged();
}

void MemoryTraceController::setMemoryVisible(bool visible)
{
    if (visible == m_memoryVisible)
        return;
    // Only the flag changes here. createView reads it for new traces, and setVisibleForAllTraces
    // is what shows or hides those already in the list.
    m_memoryVisible = visible;
    emit memoryVisibleChanged();
}

void MemoryTraceController::setVisibleForAllTraces(bool visible)
{
    for (MemoryTraceView* view : *m_traces)
        view->chartTrace()->setVisible(visible);
}

void MemoryTraceController::setParentTrace(utils::Association<const ITrace> trace)
{
    if (trace.get() == m_parent.trace)
        return;
    // The old parent is cut off before the new one is stored; its destroyed handler would
    // otherwise set the new pointer to null and empty the list.
    for (const auto& connection : std::as_const(m_parentConnections))
        disconnect(connection);
    m_parentConnections.clear();
    m_parent.trace = trace.get();
    removeAllMemoryTraces();
    connectParent();
}

void MemoryTraceController::connectParent()
{
    if (!m_parent.trace)
        return;
    // Queued onto the list's thread when the parent announces from elsewhere.
    m_parentConnections << connect(m_parent.trace, &ITrace::abscissaAboutToBeChanged, m_traces.get(),
                                   [this] { removeAllMemoryTraces(); });
    // The parent is held by a plain pointer, so it has to be cleared here; adding a trace tests it
    // and does nothing from then on.
    m_parentConnections << connect(m_parent.trace, &QObject::destroyed, this, [this] {
        m_parent.trace = nullptr;
        removeAllMemoryTraces();
    });
}

void MemoryTraceController::setFrequencies(utils::Association<const vna::IFrequencyPoints> frequencies)
{
    m_parent.frequencies = frequencies.get();
    for (MemoryTraceView* view : *m_traces)
        view->setFrequencies(frequencies);
}

QFuture<void> MemoryTraceController::requestSetFormat(const trace::TraceFormat& format)
{
    if (format == m_format)
        return utils::readyFuture();
    // Set before the requests, so that a view created in the meantime already takes the new
    // format.
    m_format = format;
    QFuture<void> all = utils::readyFuture();
    for (MemoryTraceView* view : *m_traces) {
        // Each view gets its request at once, within the loop; the chain only waits for futures
        // that already exist. With three views, three requests are out before the function
        // returns.
        const QFuture<void> next = view->requestSetFormat(format);
        all = details::then(all, this, [next] { return next; });
    }
    return all;
}

void MemoryTraceController::save(QSettings& settings, QDir& dir) const
{
    settings.setValue("memory_buffer_enabled", m_bufferEnabled);
    settings.setValue("memory_markers_enabled", isMemoryMarkersEnabled());
    settings.setValue("memory_memory_visible", m_memoryVisible);
    if (m_traces->isEmpty())
        return;
    // A folder from an earlier save is reused, without the data files it held.
    if (!dir.mkpath(memoryFolder) || !dir.cd(memoryFolder))
        return;
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    for (const QString& stale : dir.entryList(QDir::Files)) {
        // Trace i is stored in a file named by its number, so only names made of digits are
        // removed. After a save of three traces, a later one of two would otherwise leave the file
        // 2 behind.
        if (number.match(stale).hasMatch())
            dir.remove(stale);
    }
    settings.beginWriteArray("memory_trace", m_traces->size());
    for (int i = 0; i < m_traces->size(); ++i) {
        settings.setArrayIndex(i);
        (*m_traces)[i]->save(settings, dir.absoluteFilePath(QString::number(i)));
    }
    settings.endArray();
    if (const auto active = m_tracker->activeIndex())
        settings.setValue("memory_active_trace", *active);
    // The directory is the caller's and was moved into the folder by cd, so it is moved back.
    dir.cdUp();
}

void MemoryTraceController::recall(QSettings& settings, QDir& dir)
{
    // Both switches are set before the views are inserted, so the recalled traces join a list that
    // is already in its saved mode.
    setIsMemoryBufferEnabled(settings.value("memory_buffer_enabled", false).toBool());
    setIsMemoryMarkersEnabled(settings.value("memory_markers_enabled", false).toBool());
    const int count = settings.beginReadArray("memory_trace");
    // beginReadArray has opened a group, so endArray is due on this path as well. The directory
    // needs no cdUp here, as cd comes last and has either failed or not been reached.
    if (count <= 0 || !m_parent.trace || !dir.cd(memoryFolder)) {
        settings.endArray();
        return;
    }
    // A trace recalled with its channel has no data yet: the channel's abscissa is the one it
    // is about to take.
    std::shared_ptr<vna::IAbscissa> abscissa = m_parent.trace->dataStageOutput()->abscissa();
    if (!abscissa && m_measurement)
        abscissa = m_measurement->abscissa();
    std::vector<std::unique_ptr<MemoryTraceView>> recalled;
    // Saved row to recalled row: entries of another abscissa are dropped.
    QHash<int, int> rows;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const DataSourceRecord record = readDataSourceRecord(dir.absoluteFilePath(QString::number(i)));
        if (!abscissa || !recordedFor(record, *abscissa))
            continue;
        if (record.values.size() != abscissa->size())
            continue; // a damaged file: not one value per point
        StaticTraceData data;
        data.formatterType.recall(settings);
        if (!data.formatterType.isValid()) {
            if (const std::unique_ptr<MeasurementFormatBase> format = defineTraceFormatter(*m_parent.trace))
                data.formatterType = format->type();
        }
        data.values = record.values;
        data.unitType = static_cast<units::UnitType>(record.dataUnitType);
        // The abscissa in use is shared with the recalled trace, not rebuilt from the record;
        // recordedFor has checked that the two match.
        data.abscissa = abscissa;
        if (auto view = createView(data)) {
            view->recall(settings);
            rows.insert(i, static_cast<int>(recalled.size()));
            recalled.push_back(std::move(view));
        }
    }
    // Closed before the keys below are read, since they lie outside the array.
    settings.endArray();
    dir.cdUp();
    m_traces->reset(std::move(recalled));
    setMemoryVisible(settings.value("memory_memory_visible", true).toBool());
    const int active = settings.value("memory_active_trace", -1).toInt();
    // If row 0 of three was dropped, rows maps 1 to 0 and 2 to 1: a saved active row of 2 becomes
    // 1, while a saved 0 isn't found and gives -1.
    m_tracker->activateAt(rows.value(active, -1));
}

} // namespace dud::core

#include <dud/core/traceviews/moc_memorytracecontroller.cpp>
