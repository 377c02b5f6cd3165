/*
 * Owns a list of trace views and carries out adding, removing, replacing, saving and recalling
 * them. A change of the list has two steps: a public method checks the request and announces the
 * views by signal, then pushes an undo command whose redo and undo call addTracesImpl and
 * removeTracesImpl. Those subscribe views that join, unsubscribe views that leave and keep each
 * listed view's id equal to its row. The commands share ownership of the views, so a removed one
 * can come back, and point weakly to the controller. A change of what a view measures is also a
 * command, holding the choices before and after.
 */
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/markers/searchrangecoupler.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traceviews/darkthemenotifier.h>
#include <dud/core/traces/datasourcerecord.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traceviews/tracestatuswatcher.h>
#include <dud/core/traces/tracesviewsettings.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/utils/futures.h>

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace dud::core {

// Holds the views themselves, not their configurations. After an undo they live on in m_views, and
// a redo puts the same objects back, so pointers to them in other undo steps still fit.
class TraceController::AddTraceCommand : public QUndoCommand
{
public:
    AddTraceCommand(TraceController* controller, Views views)
        : m_controller(controller), m_views(std::move(views))
    {}
    void undo() override
    {
        if (m_controller)
            m_controller->removeTracesImpl(m_views);
    }
    void redo() override
    {
        if (m_controller)
            m_controller->addTracesImpl(m_views);
    }

private:
    // QPointer turns null when the controller is destroyed, which can happen while the history
    // still holds this command.
    QPointer<TraceController> m_controller;
    Views m_views;
};

class TraceController::RemoveTraceCommand : public QUndoCommand
{
public:
    RemoveTraceCommand(TraceController* controller, Views views)
        : m_controller(controller), m_views(std::move(views))
    {}
    void undo() override
    {
        if (m_controller)
            m_controller->addTracesImpl(m_views, m_indices);
    }
    void redo() override
    {
        // The rows are recorded again on each redo, so the next undo works with the rows of that
        // removal.
        if (m_controller)
            m_indices = m_controller->removeTracesImpl(m_views);
    }

private:
    QPointer<TraceController> m_controller;
    Views m_views;
    // Parallel to m_views, one row for each view. Empty until the first redo.
    std::vector<int> m_indices;
};

// Guarded as well: a step left in the history after the channel is gone does nothing.
class TraceController::ResetTracesCommand : public QUndoCommand
{
public:
    ResetTracesCommand(TraceController* controller, Views views, std::optional<int> active)
        : m_controller(controller), m_views(std::move(views))
    {
        // Tests m_views, not the parameter, which has already been moved from. An index outside
        // the new views, such as 5 with three views, is dropped, and addTracesImpl's choice of the
        // last trace then stands.
        if (active && *active >= 0 && *active < static_cast<int>(m_views.size()))
            m_active = active;
    }
    void undo() override
    {
        if (!m_controller)
            return;
        // The new views must leave before the old ones return, as the old ones are appended at the
        // end and keep their order only in an otherwise cleared list.
        m_controller->removeTracesImpl(m_views);
        m_controller->addTracesImpl(m_oldViews);
    }
    void redo() override
    {
        if (!m_controller)
            return;
        // Taken at redo time, so that undo brings back what was really listed just before the
        // exchange.
        m_oldViews = m_controller->currentViews();
        m_controller->removeTracesImpl(m_oldViews);
        objkit::ActiveItemChangeKeeper keeper(m_controller->m_tracker.get());
        m_controller->addTracesImpl(m_views);
        // addTracesImpl has just activated the last trace, so the wanted one is chosen after it.
        // The index counts within the new views and is shifted by the rows ahead of them: with
        // three views in a list of three, index 1 gives 1 + 3 - 3 = 1.
        if (m_active)
            m_controller->activateAt(*m_active + m_controller->m_collection->size() -
                                     static_cast<int>(m_views.size()));
    }

private:
    QPointer<TraceController> m_controller;
    Views m_views;
    std::optional<int> m_active;
    Views m_oldViews;
};

// The measured trace of a view before and after a change of its type, ports or conversion.
class TraceController::ChangeMeasurementCommand : public QUndoCommand
{
public:
    ChangeMeasurementCommand(TraceController* controller, TraceView* view, MeasurementChoice before,
                             MeasurementChoice after)
        : m_controller(controller), m_view(view), m_before(std::move(before)), m_after(std::move(after))
    {}
    void undo() override
    {
        if (m_controller && m_view)
            m_controller->applyMeasurement(m_view, m_before);
    }
    void redo() override
    {
        if (m_controller && m_view)
            m_controller->applyMeasurement(m_view, m_after);
    }

private:
    QPointer<TraceController> m_controller;
    // Weak too: if the view is gone, the step does nothing.
    QPointer<TraceView> m_view;
    // Values rather than pointers to traces, because applying a choice may replace the view's data
    // trace and end the old one.
    MeasurementChoice m_before;
    MeasurementChoice m_after;
};

// The predictor and the tracker are built on the collection. Members are initialised in the order
// of their declaration, so m_collection must be declared before both of them.
TraceController::TraceController(dud::not_null<Measurement*> measurement,
                                 const QList<TraceType>& supportedTypes,
                                 dud::not_null<QThread*> calculationThread,
                                 utils::Association<const CableCorrectionSettings> cableSettings,
                                 objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), Undoable(undoManager), m_measurement(measurement),
      m_calculationThread(calculationThread), m_cableSettings(std::move(cableSettings)),
      m_colorProvider(std::make_unique<ColorProvider>()), m_collection(std::make_unique<TraceCollection>()),
      m_predictor(m_collection.get(), TracePortsPredictor(measurement->portsCount(), supportedTypes)),
      m_statusWatcher(
          std::make_unique<TraceStatusWatcher>(dynamic_cast<RatioMeasurement*>(measurement.get()), this)),
      m_tracker(std::make_unique<objkit::ActiveRowTracker>(m_collection.get(), true)),
      m_viewSettings(std::make_unique<TracesViewSettings>()),
      m_searchRangeCoupler(std::make_unique<SearchRangeCoupler>())
{
    // The trace colours come from the dark or the light palette by the theme shown.
    const auto followTheme = [this] { m_colorProvider->setPaletteKind(isDarkThemeEnabled() ? 0 : 1); };
    // The first call sets the palette for the current theme; the connection after it handles later
    // changes.
    followTheme();
    connect(DarkThemeNotifier::instance(), &DarkThemeNotifier::darkThemeEnabledChanged, this, followTheme);
    // The coupler learns of a view's search range lines when the view is announced, which is
    // before it has a row.
    connect(this, &TraceController::traceAdded, this,
            [this](TraceView* view) { m_searchRangeCoupler->add(view->markers()->searchRangeLines()); });
    // The lines must be taken out while the view still exists, so this hangs on the signal sent
    // ahead of the removal.
    connect(this, &TraceController::traceAboutToBeRemoved, this,
            [this](TraceView* view) { m_searchRangeCoupler->remove(view->markers()->searchRangeLines()); });
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeOneChanged, this,
            &TraceController::activeTraceChanged);
    // The index can change while the active trace stays the same, for example when a trace above
    // it is removed. Both signals therefore report a change of the active trace.
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeIndexChanged, this,
            &TraceController::activeTraceChanged);
    // Reaches the views listed now; a view that joins later gets the divisions in prepare.
    connect(this, &TraceController::scaleDivisionsChanged, this, [this] {
        for (TraceView* view : *m_collection)
            view->scale()->setDivisions(m_scaleDivisions);
    });
}

// Removal is announced first, while the coupler can still let the lines go. The tracker goes next
// because it works on the collection. Stages are brought home while the views are still listed,
// since bringStagesHome skips unlisted ones, and only then are the views unsubscribed.
TraceController::~TraceController()
{
    for (TraceView* view : *m_collection)
        emit traceAboutToBeRemoved(view);
    m_tracker.reset();
    bringStagesHome(currentViews());
    for (TraceView* view : *m_collection)
        view->unsubscribe();
}

TraceView* TraceController::activeTrace() const
{
    const auto row = m_tracker->activeIndex();
    return row ? (*m_collection)[*row] : nullptr;
}

// Gives -1 when no trace is active; callers test for a row of at least 0.
int TraceController::activeTraceIndex() const
{
    return m_tracker->activeIndex().value_or(-1);
}

void TraceController::activateAt(int row)
{
    m_tracker->activateAt(row);
}

void TraceController::activate(TraceView* view)
{
    m_tracker->activateAt(view ? m_collection->indexOf(view) : -1);
}

// Clamps before comparing: 40 becomes 30, and if 30 is already set no signal goes out. Likewise 1
// becomes 2.
void TraceController::setScaleDivisions(int divisions)
{
    divisions = std::clamp(divisions, 2, 30);
    if (divisions == m_scaleDivisions)
        return;
    m_scaleDivisions = divisions;
    emit scaleDivisionsChanged();
}

void TraceController::setIsMarkerSearchRangeCoupled(bool coupled)
{
    if (coupled == m_searchRangeCoupled)
        return;
    m_searchRangeCoupled = coupled;
    if (coupled) {
        // Switching the coupling on takes the active trace's lines as the source to synchronise
        // on, or null when no trace is active.
        TraceView* source = activeTrace();
        m_searchRangeCoupler->enableWithSynchronizationOn(source ? source->markers()->searchRangeLines()
                                                                 : nullptr);
    } else {
        m_searchRangeCoupler->disable();
    }
    emit isMarkerSearchRangeCoupledChanged();
}

void TraceController::addTrace()
{
    // The prediction is kept in a local because the command receives only a span over it, which
    // must stay valid until the traces are made.
    const auto predicted = m_predictor.predict(1);
    addTracesCommand(tr("Add trace"), predicted);
}

void TraceController::addTrace(const TraceConfiguration& configuration)
{
    addTracesCommand(tr("Add trace by parameter"), std::span(&configuration, 1));
}

void TraceController::addTraces(int count)
{
    // A negative count has to be stopped before the cast below, which would turn it into a huge
    // unsigned number.
    if (count <= 0)
        return;
    const auto predicted = m_predictor.predict(static_cast<std::size_t>(count));
    addTracesCommand(tr("Add trace by count"), predicted);
}

void TraceController::addTraces(std::span<const TraceConfiguration> configurations)
{
    addTracesCommand(tr("Add traces by types"), configurations);
}

// Makes one scattering trace for each pair of ports, so two ports give (0,0), (0,1), (1,0) and
// (1,1), and four ports give 16 traces. They are admitted together and form one undo step.
void TraceController::addAllTraces()
{
    const int ports = m_measurement->portsCount();
    std::vector<TraceConfiguration> configurations;
    for (int t = 0; t < ports; ++t) {
        for (int a = 0; a < ports; ++a)
            configurations.push_back({constants::scatteringTrace(), vna::ScanPorts{t, a}});
    }
    addTracesCommand(tr("Add all traces"), configurations);
}

// Announces the view but neither lists it nor pushes an undo step; the caller receives the view
// and decides where it goes. An empty prediction or a type that cannot be made gives null.
std::shared_ptr<TraceView> TraceController::createPredictedTrace()
{
    const auto predicted = m_predictor.predict(1);
    if (predicted.empty())
        return {};
    auto view = createTrace(predicted.front());
    if (view)
        emit traceAdded(view.get());
    return view;
}

// Admission is asked before anything is built, so a refused request costs no traces. It counts the
// configurations asked for, and it is all or nothing.
void TraceController::addTracesCommand(const QString& text,
                                       std::span<const TraceConfiguration> configurations)
{
    if (configurations.empty() || !admitsTraces(static_cast<qint64>(configurations.size())))
        return;
    announceAndAdd(text, createTraces(configurations));
}

bool TraceController::admitsTraces(qint64 added) const
{
    // Traces are added at once, on this thread: nothing to hold.
    return static_cast<bool>(admitsGrowth(m_growthCheck, SweepGrowth{{}, added}));
}

// The signals must come first, because the list is moved into the command afterwards. Receivers
// get a view that has no row yet. Undo and redo do not send traceAdded again.
void TraceController::announceAndAdd(const QString& text, Views views)
{
    for (const auto& view : views)
        emit traceAdded(view.get());
    pushCommand(text, new AddTraceCommand(this, std::move(views)));
}

void TraceController::addStaticTrace(ITrace* source)
{
    if (!source)
        return;
    // A measuring trace that shows no data would freeze placeholders, so it is passed over. Other
    // kinds of source have no such test.
    if (const auto* measured = dynamic_cast<const MeasuringTraceBase*>(source); measured && !measured->showsData())
        return;
    // The source goes along with its snapshot so that createStaticTrace can also copy its
    // settings.
    addStaticTrace(StaticTraceConfiguration{snapshotOf(*source), source});
}

void TraceController::addStaticTrace(const StaticTraceConfiguration& configuration)
{
    addStaticTracesCommand(tr("Add static traces"), std::span(&configuration, 1));
}

void TraceController::addStaticTraces(std::span<const StaticTraceConfiguration> configurations)
{
    addStaticTracesCommand(tr("Add static traces"), configurations);
}

// As addTracesCommand, but for stored data. Configurations that yield no trace are left out, and
// if none is left there is no announcement and no undo step.
void TraceController::addStaticTracesCommand(const QString& text,
                                             std::span<const StaticTraceConfiguration> configurations)
{
    if (configurations.empty() || !admitsTraces(static_cast<qint64>(configurations.size())))
        return;
    Views views;
    for (const StaticTraceConfiguration& configuration : configurations) {
        if (auto view = createStaticTrace(configuration))
            views.push_back(std::move(view));
    }
    if (!views.empty())
        announceAndAdd(text, std::move(views));
}

std::shared_ptr<TraceView>
TraceController::createStaticTrace(const StaticTraceConfiguration& configuration) const
{
    std::unique_ptr<StaticTraceBase> trace =
        TraceFactory::create(m_measurement, configuration.data, constants::staticTrace(), m_cableSettings);
    if (!trace)
        return {};
    // The source is null in a recall, where the view reads its settings from the saved groups
    // instead.
    if (configuration.source)
        trace->copyTraceSettings(configuration.source);
    return wrap(std::move(trace));
}

// The one place where views are made, shared by measured and stored traces. A null trace gives a
// null view, so callers can pass a factory result straight in and test only the view.
std::shared_ptr<TraceView> TraceController::wrap(std::unique_ptr<ITrace> trace) const
{
    if (!trace)
        return {};
    // The channel hands its frequency points to the views once it has them (setFrequencies).
    auto view = std::make_shared<TraceView>(std::move(trace), m_colorProvider.get(), m_measurement,
                                            m_calculationThread, nullptr, m_cableSettings, undoManager());
    // Every view carries its tests and marker math from the start, so that a recalled view finds
    // them for its saved groups.
    TraceViewTests::attach(view.get(), undoManager());
    TraceViewMarkerMath::attach(view.get());
    // The check is looked up in the controller on each call, so a check set after this view was
    // made still applies. The pointer is weak because undo commands can keep a view longer than
    // the controller; without a controller growth is admitted.
    view->memoryTraceController()->setGrowthCheck(
        [controller = QPointer<const TraceController>(this)](const SweepGrowth& growth) -> SweepAdmission {
            if (!controller)
                return true;
            return admitsGrowth(controller->m_growthCheck, growth);
        });
    return view;
}

std::shared_ptr<TraceView> TraceController::createTrace(const TraceConfiguration& configuration) const
{
    return wrap(TraceFactory::create(m_measurement, configuration, m_cableSettings));
}

// Configurations the factory does not make are left out, so the result can be shorter than the
// input and positions need not match.
TraceController::Views TraceController::createTraces(std::span<const TraceConfiguration> configurations) const
{
    Views views;
    for (const TraceConfiguration& configuration : configurations) {
        if (auto view = createTrace(configuration))
            views.push_back(std::move(view));
    }
    return views;
}

// Runs each time a view joins the list, on undo and redo too. It reverses the unsubscribe of the
// removal and brings in divisions that changed while the view was out.
void TraceController::prepare(TraceView& view)
{
    view.subscribe(m_measurement, m_colorProvider.get());
    view.scale()->setDivisions(m_scaleDivisions);
}

// Appends the views. Ids are set before the insertion, so whoever reacts to the new rows already
// sees them: with three traces listed, two new ones get ids 3 and 4. The last of them becomes
// active.
void TraceController::addTracesImpl(const Views& views)
{
    if (views.empty())
        return;
    const int n = m_collection->size();
    for (std::size_t i = 0; i < views.size(); ++i) {
        prepare(*views[i]);
        views[i]->setId(n + static_cast<int>(i));
    }
    m_collection->insertRange(n, views.begin(), views.end());
    m_tracker->activateLast();
}

// Puts removed views back one at a time, each row counting the views already returned. With A, B,
// C, D and rows 1 and 2 removed, B goes in at 1 and then C at 2. The clamp uses the size at that
// moment, which grows with each insertion.
void TraceController::addTracesImpl(const Views& views, const std::vector<int>& indices)
{
    {
        objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
        const std::size_t count = std::min(views.size(), indices.size());
        int smallest = m_collection->size();
        for (std::size_t i = 0; i < count; ++i) {
            prepare(*views[i]);
            const int row = std::clamp(indices[i], 0, m_collection->size());
            m_collection->insert(row, views[i]);
            smallest = std::min(smallest, row);
        }
        // Rows before the smallest insertion have not moved, so their ids still hold.
        renumberFrom(smallest);
    }
    // Stands outside the block so that the keeper has finished before the tracker is asked. It
    // covers the case where no trace was active, as after the whole list had been removed.
    if (!m_tracker->hasActive())
        m_tracker->activateLast();
}

// Only listed views take part, so this must run before the views leave the collection. The traces
// are passed on together in one call.
void TraceController::bringStagesHome(const Views& views) const
{
    std::vector<ITrace*> traces;
    for (const auto& view : views) {
        if (view && m_collection->indexOf(view.get()) >= 0)
            traces.push_back(view->dataTrace());
    }
    TraceBase::bringStagesHome(traces);
}

// Removes neighbouring views as one run and returns a row for each view, in the order of the list.
// Removing rows 2 to 4 finds row 2 for the first view, extends the run to three, makes one removal
// of rows and returns 2, 3, 4, which addTracesImpl uses to put them back in turn.
std::vector<int> TraceController::removeTracesImpl(const Views& views)
{
    // All at once, before any of them lets its chain go.
    bringStagesHome(views);
    std::vector<int> indices;
    objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
    int smallest = m_collection->size();
    // The loop header has no increment: k moves on by one for an unlisted view and to the end of
    // the run otherwise.
    for (std::size_t k = 0; k < views.size();) {
        const int row = m_collection->indexOf(views[k].get());
        // An unlisted view still gets an entry, which keeps the result parallel to the list of
        // views.
        if (row < 0) {
            indices.push_back(-1);
            ++k;
            continue;
        }
        // The views after it in the list that follow it in the collection go with it, as one removal
        // of rows: what follows the collection (the diagrams, their views) changes once for them.
        std::size_t end = k + 1;
        // The row is tested against the size before it is read, as a run may reach the end of the
        // collection.
        while (end < views.size() && row + static_cast<int>(end - k) < m_collection->size() &&
               (*m_collection)[row + static_cast<int>(end - k)] == views[end].get())
            ++end;
        m_collection->removeRange(row, row + static_cast<int>(end - k) - 1);
        // Undoes the subscription made in prepare, after the rows are gone from the collection.
        for (std::size_t i = k; i < end; ++i) {
            views[i]->unsubscribe();
            // Where it stood as the views before it in the list went one by one.
            indices.push_back(row + static_cast<int>(i));
        }
        smallest = std::min(smallest, row);
        k = end;
    }
    renumberFrom(smallest);
    return indices;
}

// Restores the rule that an id equals the row. It is called with the first row that moved; a start
// at or beyond the size does nothing.
void TraceController::renumberFrom(int row)
{
    for (int i = std::max(row, 0); i < m_collection->size(); ++i)
        (*m_collection)[i]->setId(i);
}

TraceController::Views TraceController::currentViews() const
{
    Views views;
    // The tagged at() hands out the shared pointer, while the index operator gives a plain one.
    // The copies keep the views alive once they have left the collection.
    for (int i = 0; i < m_collection->size(); ++i)
        views.push_back(m_collection->at(i, objkit::details::raw_tag));
    return views;
}

// Both ends are included, and a range that is not wholly in the list is refused, not shortened.
// The views are announced while still listed, before the command takes them out.
void TraceController::removeRows(const QString& text, int first, int last)
{
    if (first < 0 || last >= m_collection->size() || last < first)
        return;
    Views views;
    for (int i = first; i <= last; ++i)
        views.push_back(m_collection->at(i, objkit::details::raw_tag));
    for (const auto& view : views)
        emit traceAboutToBeRemoved(view.get());
    pushCommand(text, new RemoveTraceCommand(this, std::move(views)));
}

void TraceController::removeTrace(int index)
{
    removeRows(tr("Remove trace"), index, index);
}

void TraceController::removeTrace(TraceView* view)
{
    if (!view)
        return;
    const int row = m_collection->indexOf(view);
    if (row >= 0)
        removeTrace(row);
}

void TraceController::removeTraces(int index, int count)
{
    const int size = m_collection->size();
    // Cuts the range to the list, with last one past the end. With five traces, index 3 and count
    // 10 give 3 and 5, so rows 3 and 4 go. Index -1 and count 2 give 0 and 1, so only row 0 goes.
    const int first = std::min(std::max(index, 0), size);
    const int last = std::min(std::max(index + count, 0), size);
    if (last - first < 1)
        return;
    removeRows(tr("Remove traces"), first, last - 1);
}

void TraceController::removeActiveTrace()
{
    const int row = activeTraceIndex();
    if (row >= 0)
        removeRows(tr("Remove active trace"), row, row);
}

void TraceController::removeAllTraces()
{
    // For an empty list the last row is -1, which removeRows refuses, so no empty undo step
    // appears.
    removeRows(tr("Remove all traces"), 0, m_collection->size() - 1);
}

void TraceController::applyToAll(trace::TraceFormat format)
{
    for (TraceView* view : *m_collection)
        view->requestSetFormat(format);
}

void TraceController::autoscaleAll()
{
    // The transaction gathers the steps of the single traces into one entry, so one undo takes
    // back the whole action. Without an undo manager the traces are scaled all the same.
    if (undoManager())
        undoManager()->beginTransaction(tr("Autoscale all traces"));
    for (TraceView* view : *m_collection)
        view->autoscale();
    if (undoManager())
        undoManager()->endTransaction();
}

void TraceController::autoReferenceAll()
{
    if (undoManager())
        undoManager()->beginTransaction(tr("AutoReference all traces"));
    for (TraceView* view : *m_collection)
        view->autoReference();
    if (undoManager())
        undoManager()->endTransaction();
}

void TraceController::normalizeAll()
{
    for (TraceView* view : *m_collection)
        view->normalize();
}

void TraceController::subtractAll()
{
    for (TraceView* view : *m_collection)
        view->subtract();
}

void TraceController::addMarkersToTraces(int count)
{
    // Admission is asked once for all traces: three markers on four traces ask for 12. The product
    // is formed in 64 bits so that a large count does not overflow an int.
    if (count > 0 && !admitsGrowth(m_growthCheck, SweepGrowth{{}, 0, 0, qint64(count) * m_collection->size()}))
        return;
    for (TraceView* view : *m_collection)
        view->markers()->addMarkers(count);
}

void TraceController::addMemoryForAllTraces()
{
    // A trace that shows no data has no data to keep: its placeholders are no measurement.
    qint64 added = 0;
    // Counts first which traces could take a memory trace, so that the sum can be admitted before
    // the first one is made.
    for (const TraceView* view : *m_collection)
        added += view->showsData() && view->memoryTraceController()->isMemoryInsertionAvailable() ? 1 : 0;
    // All of them or none.
    if (added == 0 || !admitsTraces(added))
        return;
    for (TraceView* view : *m_collection)
        if (view->showsData())
            view->memoryTraceController()->addMemoryTrace();
}

// One line for each view that gives a reason; an empty string means none did.
QString TraceController::unmeasuredReason() const
{
    QStringList reasons;
    for (const TraceView* view : *m_collection) {
        const QString reason = view->unmeasuredReason();
        if (!reason.isEmpty())
            reasons << reason;
    }
    return reasons.join(QLatin1Char('\n'));
}

void TraceController::removeAllMemoryTraces()
{
    for (TraceView* view : *m_collection)
        view->memoryTraceController()->removeAllMemoryTraces();
}

// Besides reading the current choice, this is the gate for changing it: a null view, a data trace
// that does not measure or one that may not be changed gives nullopt, and the callers then do
// nothing.
std::optional<TraceController::MeasurementChoice> TraceController::measurementOf(const TraceView* view)
{
    const auto* measured = view ? dynamic_cast<const MeasuringTraceBase*>(view->dataTrace()) : nullptr;
    if (!measured || !view->dataTraceIsChangable())
        return std::nullopt;
    MeasurementChoice choice{measured->traceType(), measured->ports()};
    // Only scattering traces have a conversion. For others the fields keep their defaults, so
    // comparing two choices still works.
    if (const auto* scattering = dynamic_cast<const ScatteringTrace*>(measured)) {
        choice.conversionEnabled = scattering->isConversionEnabled();
        choice.conversionType = scattering->conversionType();
    }
    return choice;
}

// Serves undo and redo alike. The type comes first, because ports and conversion must land on the
// trace that stands after a replacement.
void TraceController::applyMeasurement(TraceView* view, const MeasurementChoice& choice)
{
    auto* measured = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    if (measured && !(measured->traceType() == choice.type)) {
        replaceDataTraceImpl(choice.type, view);
        // The earlier pointer refers to the replaced trace, so it has to be fetched again.
        measured = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    }
    if (!measured)
        return;
    measured->requestSetPorts(choice.ports);
    if (auto* scattering = dynamic_cast<ScatteringTrace*>(measured)) {
        scattering->requestSetConversionType(choice.conversionType);
        scattering->requestSetIsConversionEnabled(choice.conversionEnabled);
    }
}

void TraceController::pushMeasurementChange(TraceView* view, const MeasurementChoice& before,
                                            const MeasurementChoice& after)
{
    // Choosing what is already set would otherwise leave an undo step that changes nothing.
    if (before == after)
        return;
    pushCommand(tr("Change measurement"), new ChangeMeasurementCommand(this, view, before, after));
}

void TraceController::replaceDataTrace(const TraceType& type, TraceView* view)
{
    const std::optional<MeasurementChoice> before = measurementOf(view);
    if (!before || before->type == type)
        return;
    // Ports and conversion are carried over. A new type without conversion ignores those fields in
    // applyMeasurement, and the choice before keeps them for the undo.
    MeasurementChoice after = *before;
    after.type = type;
    // A type the factory does not make leaves the trace as it is, and no step behind.
    if (!TraceFactory::isMeasureTraceRegistered(type))
        return;
    pushMeasurementChange(view, *before, after);
}

// Changes the ports and keeps type and conversion. Negative ports are ignored.
void TraceController::setMeasurementPorts(TraceView* view, int testPort, int activePort)
{
    const std::optional<MeasurementChoice> before = measurementOf(view);
    if (!before || testPort < 0 || activePort < 0)
        return;
    MeasurementChoice after = *before;
    after.ports.set(testPort, activePort);
    pushMeasurementChange(view, *before, after);
}

void TraceController::setMeasurementConversion(TraceView* view, bool enabled,
                                               trace::SParameterConversionTypes type)
{
    const std::optional<MeasurementChoice> before = measurementOf(view);
    if (!before || !dynamic_cast<const ScatteringTrace*>(view->dataTrace()))
        return;
    MeasurementChoice after = *before;
    after.conversionEnabled = enabled;
    // Switching off keeps the stored type, so the type passed in is ignored then. Switching off a
    // conversion that is already off therefore leaves the choice equal and makes no undo step.
    if (enabled)
        after.conversionType = type;
    pushMeasurementChange(view, *before, after);
}

// Does the replacement itself, without an undo step. A null or unchangeable view, a data trace
// that does not measure or a type the factory does not make leaves the view as it was.
void TraceController::replaceDataTraceImpl(const TraceType& type, TraceView* view)
{
    if (!view || !view->dataTraceIsChangable())
        return;
    auto* old = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    if (!old)
        return;
    // Made with the old ports; callers set the ports they want afterwards.
    std::unique_ptr<ITrace> trace =
        TraceFactory::create(m_measurement, {type, old->ports()}, m_cableSettings);
    if (!trace)
        return;
    // Must happen while the old trace is still there to read from.
    trace->copyTraceSettings(old);
    // The new trace takes the old one's place in the storage.
    const bool listed = m_collection->indexOf(view) >= 0;
    // An unlisted view has no place in the storage to give up. For a listed one the old trace must
    // let go before the new one is subscribed.
    if (listed)
        old->deinitStorage();
    // The view owns the new trace from here on, and old must no longer be used.
    view->setDataTrace(std::move(trace));
    // The new trace needs the subscription its predecessor had. An unlisted view gets it in
    // prepare when it joins.
    if (listed)
        view->subscribe(m_measurement, m_colorProvider.get());
}

void TraceController::replaceDataTraceOfActiveTrace(const TraceType& type)
{
    if (TraceView* view = activeTrace())
        replaceDataTrace(type, view);
}

// Goes past the undo history and returns the future of the port change. With the type already
// right, only the ports are set; without a view or a measuring trace the future is cancelled.
QFuture<void> TraceController::requestReplaceDataTrace(const TraceConfiguration& configuration,
                                                       TraceView* view)
{
    if (!view)
        return utils::canceledFuture<void>();
    auto* measured = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    if (measured && measured->traceType() == configuration.traceType)
        return measured->requestSetPorts(configuration.ports);
    replaceDataTraceImpl(configuration.traceType, view);
    measured = dynamic_cast<MeasuringTraceBase*>(view->dataTrace());
    if (measured)
        return measured->requestSetPorts(configuration.ports);
    return utils::canceledFuture<void>();
}

QVariantList TraceController::supportedPortPairs(TraceView* view) const
{
    const auto* measured = view ? dynamic_cast<const MeasuringTraceBase*>(view->dataTrace()) : nullptr;
    if (!measured)
        return {};
    QList<vna::ScanPorts> pairs = measured->supportedPorts().values();
    // Orders the pairs by test port, then by active port, so the list does not depend on the
    // container's order: (1,0), (0,1), (0,0) becomes (0,0), (0,1), (1,0).
    std::sort(pairs.begin(), pairs.end(), [](const vna::ScanPorts& a, const vna::ScanPorts& b) {
        return std::pair(a.testPort, a.activePort) < std::pair(b.testPort, b.activePort);
    });
    QVariantList list;
    for (const vna::ScanPorts& pair : pairs)
        list << QVariant::fromValue(pair);
    return list;
}

bool TraceController::powerOffered() const
{
    // Power counts as offered once at least one port supports that type.
    return !m_measurement->supportedMeasureParams().portsWithType(constants::powerType()).isEmpty();
}

std::optional<vna::ScanPorts> TraceController::portsForTrace(const TraceView* view) const
{
    if (!view)
        return std::nullopt;
    if (const auto* measured = dynamic_cast<const BaseMeasureParameterTrace*>(view->dataTrace()))
        return measured->ports();
    return std::nullopt;
}

// Writes each trace as an element of the array "traces", with a folder of its own: element 2
// belongs to traces/trace2. An empty list writes nothing, the settings after the array included.
void TraceController::save(QSettings& settings, const QDir& dir) const
{
    const int count = m_collection->size();
    if (count == 0)
        return;
    QDir traces(dir);
    // An existing folder from an earlier save is reused; only one that cannot be made stops.
    if (!traces.mkpath("traces") || !traces.cd("traces"))
        return;
    settings.beginWriteArray("traces", count);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString name = QStringLiteral("trace%1").arg(i);
        QDir traceDir(traces);
        if (!traceDir.mkpath(name) || !traceDir.cd(name))
            continue;
        TraceView* view = (*m_collection)[i];
        // The type is stored next to the view's own settings because recall needs it first, to
        // know what kind of trace to make.
        view->dataTrace()->traceType().save(settings);
        view->save(settings, traceDir);
    }
    settings.endArray();
    // The key is written only when a trace is active; recall reads a missing key as -1, meaning
    // none.
    if (const auto active = m_tracker->activeIndex())
        settings.setValue("active_trace", *active);
    settings.setValue("search_range_coupling_enabled", m_searchRangeCoupled);
    settings.setValue("scale_divisions", m_scaleDivisions);
    m_viewSettings->save(settings);
}

// Builds the saved views first and exchanges the list afterwards in one undo step. If no view
// could be made, the current traces stay. Without a "traces" folder nothing at all is recalled.
void TraceController::recall(QSettings& settings, const QDir& dir)
{
    QDir traces(dir);
    if (!traces.cd("traces"))
        return;
    Views recalled;
    const int count = settings.beginReadArray("traces");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        QDir traceDir(traces);
        // A missing folder skips its element; the others still find theirs.
        if (!traceDir.cd(QStringLiteral("trace%1").arg(i)))
            continue;
        TraceType type;
        type.recall(settings);
        if (type == constants::staticTrace()) {
            // The record bears the name of its folder, as in traces/trace0/trace0.
            const DataSourceRecord record =
                readDataSourceRecord(traceDir.absoluteFilePath(traceDir.dirName()));
            StaticTraceConfiguration configuration;
            configuration.data.values = record.values;
            configuration.data.unitType = static_cast<units::UnitType>(record.dataUnitType);
            configuration.data.abscissa = makeAbscissa(record);
            configuration.data.formatterType.recall(settings);
            // A stored trace is rebuilt from its record without a source, and the view then reads
            // its settings from the current array element.
            if (auto view = createStaticTrace(configuration)) {
                view->recall(settings, traceDir);
                recalled.push_back(std::move(view));
            }
            continue;
        }
        // The trace is made with its saved ports: until it joins the list it has no storage
        // that could accept a port change.
        settings.beginGroup("trace_ports");
        const vna::ScanPorts ports{settings.value("test_port", 0).toInt(),
                                   settings.value("active_port", 0).toInt()};
        settings.endGroup();
        if (auto view = createTrace({type, ports})) {
            view->recall(settings, traceDir);
            recalled.push_back(std::move(view));
        }
    }
    settings.endArray();
    if (!recalled.empty()) {
        const int active = settings.value("active_trace", -1).toInt();
        // The current traces are announced as leaving while they are still listed, and the
        // recalled ones as added before they have rows. The command below then exchanges them.
        for (TraceView* view : *m_collection)
            emit traceAboutToBeRemoved(view);
        for (const auto& view : recalled)
            emit traceAdded(view.get());
        pushCommand(tr("Recall traces"),
                    new ResetTracesCommand(this, std::move(recalled),
                                           active == -1 ? std::nullopt : std::optional(active)));
    }
    // Comes after the exchange, because switching the coupling on synchronises on the trace that
    // is active then.
    setIsMarkerSearchRangeCoupled(settings.value("search_range_coupling_enabled", false).toBool());
    bool ok = false;
    const int divisions = settings.value("scale_divisions").toInt(&ok);
    // A missing or unreadable value gives 10. A readable one still passes the clamp, so 50 becomes
    // 30.
    setScaleDivisions(ok ? divisions : 10);
    m_viewSettings->recall(settings);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracecontroller.cpp>
