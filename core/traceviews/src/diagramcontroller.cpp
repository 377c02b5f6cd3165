/*
 * Keeps a channel's diagrams in step with its traces. Adding and removing diagrams can run as undo
 * commands, which hold the diagrams by shared pointer, so that a removed diagram lives on with its
 * trace list until an undo brings it back. The active state flows both ways: a diagram passes its
 * active trace to the trace controller, and a trace activated there brings the diagram holding it
 * to the front. Rows inserted into the trace collection join the active diagram, and a diagram
 * emptied by a removal of traces goes too, unless it is the last one.
 */
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/collections/statictables.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace dud::core {

// With traces, the command makes one new trace per diagram on its first redo and takes the same
// traces back and forth with the diagrams, so that one undo leaves the channel as it was.
class DiagramController::AddDiagramCommand : public QUndoCommand
{
public:
    AddDiagramCommand(DiagramController* controller, Diagrams diagrams, bool withTrace)
        : m_controller(controller), m_diagrams(std::move(diagrams)), m_withTrace(withTrace)
    {}
    void undo() override
    {
        if (!m_controller)
            return;
        // The traces leave before the diagrams, since removeDiagrams would otherwise hand them to
        // a diagram that stays. A diagram that loses its last trace this way may already be gone
        // by then; removeDiagrams skips diagrams it doesn't find in the list.
        if (TraceController* traces = m_controller->traceController())
            traces->takeTraces(m_traces);
        m_controller->removeDiagrams(m_diagrams);
    }
    void redo() override
    {
        if (!m_controller)
            return;
        const bool first = !m_done;
        m_done = true;
        TraceController* traces = m_controller->traceController();
        for (std::size_t i = 0; i < m_diagrams.size(); ++i) {
            // One diagram at a time, each followed by its trace: addDiagramsImpl activates the
            // diagram just added, and onTracesInserted puts new rows into the active diagram.
            // Adding all diagrams first would gather all the new traces in the last one.
            m_controller->addDiagramsImpl({m_diagrams[i]});
            if (!m_withTrace || !traces)
                continue;
            if (first) {
                if (auto view = traces->createPredictedTrace())
                    m_traces.push_back(std::move(view));
                else
                    continue;
            }
            if (i < m_traces.size())
                traces->insertTraces({m_traces[i]});
        }
    }

private:
    // The command may outlive the controller on the undo stack; the pointer then turns null, and
    // undo and redo do nothing.
    QPointer<DiagramController> m_controller;
    Diagrams m_diagrams;
    bool m_withTrace;
    bool m_done = false;
    TraceController::Views m_traces;
};

// Removes diagrams and brings the same objects back on undo. Their trace lists stay untouched
// while they are out of the controller, and appendDiagrams reads them to reclaim the traces. The
// diagrams return at the end of the list, not at their former rows.
class DiagramController::RemoveDiagramCommand : public QUndoCommand
{
public:
    RemoveDiagramCommand(DiagramController* controller, Diagrams diagrams)
        : m_controller(controller), m_diagrams(std::move(diagrams))
    {}
    void undo() override
    {
        if (m_controller)
            m_controller->appendDiagrams(m_diagrams);
    }
    void redo() override
    {
        if (m_controller)
            m_controller->removeDiagrams(m_diagrams);
    }

private:
    QPointer<DiagramController> m_controller;
    Diagrams m_diagrams;
};

DiagramController::DiagramController(TraceController* traceController, objkit::UndoManager* undoManager,
                                     QObject* parent)
    : QObject(parent), Undoable(undoManager), m_traceController(traceController),
      m_diagrams(std::make_unique<DiagramCollection>()),
      m_tracker(std::make_unique<objkit::ActiveRowTracker>(m_diagrams.get(), true)),
      m_displayedDiagrams(std::make_unique<MaximizationFilterModel>())
{
    m_displayedDiagrams->setSourceModel(m_diagrams.get());
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeOneChanged, this,
            &DiagramController::onActiveRowChanged);
    if (!traceController)
        return;
    // Made before any diagram exists, so that it runs before the diagrams' own reactions.
    connect(traceController, &TraceController::activeTraceChanged, this,
            &DiagramController::onActiveTraceChanged);
    TraceCollection* traces = traceController->traces();
    connect(traces, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onTracesInserted(first, last); });
    // Connected to the signal before the removal, because the handler reads the traces from their
    // rows, which are gone once rowsRemoved arrives.
    connect(traces, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { onTracesAboutToBeRemoved(first, last); });
    connect(traces, &QAbstractItemModel::rowsRemoved, this, &DiagramController::onTracesRemoved);
}

DiagramController::~DiagramController()
{
    // The filter model and the tracker let go of the diagram collection before it is destroyed, so
    // that its end causes no further change of the active diagram.
    m_displayedDiagrams->setSourceModel(nullptr);
    m_tracker.reset();
}

Diagram* DiagramController::activeDiagram() const
{
    const auto row = m_tracker->activeIndex();
    return row ? (*m_diagrams)[*row] : nullptr;
}

void DiagramController::setLayoutType(layout::LayoutType type)
{
    if (type == m_layoutType)
        return;
    m_layoutType = type;
    emit layoutTypeChanged();
}

// The diagram gets no parent, since shared pointers own it and a QObject parent would delete it a
// second time. Its active trace is forwarded to the trace controller at once, within the signal;
// the comparison with the controller's active trace ends the echo between the two. The raw pointer
// may be captured because the connection ends with the diagram.
std::shared_ptr<Diagram> DiagramController::createDiagram()
{
    auto diagram = std::make_shared<Diagram>(m_traceController.data(), undoManager(), nullptr);
    Diagram* raw = diagram.get();
    connect(
        raw, &Diagram::activeTraceChanged, this,
        [this, raw] {
            TraceView* trace = raw->activeTrace();
            if (trace && m_traceController && m_traceController->activeTrace() != trace)
                m_traceController->activate(trace);
        },
        Qt::DirectConnection);
    return diagram;
}

DiagramController::Diagrams DiagramController::createDiagrams(int count)
{
    Diagrams diagrams;
    for (int i = 0; i < count; ++i)
        diagrams.push_back(createDiagram());
    return diagrams;
}

void DiagramController::addDiagrams(int count, bool withTrace, bool withUndo)
{
    // A channel holds at most maxDiagrams: an add past them adds what is left.
    count = std::min(count, maxDiagrams - m_diagrams->size());
    // The check sees the clamped count, before any diagram is made: with two places left, a
    // request for 5 asks for 2. A refusal leaves the channel and the undo stack unchanged.
    if (count < 1 || !admitsGrowth(m_growthCheck, SweepGrowth{{}, withTrace ? count : 0, count}))
        return;
    Diagrams diagrams = createDiagrams(count);
    auto* command = new AddDiagramCommand(this, std::move(diagrams), withTrace);
    if (withUndo) {
        pushCommand(tr("Add diagrams"), command);
    } else {
        // Runs the command's redo once outside the undo stack. The diagrams outlast the deleted
        // command, because the collection shares their ownership.
        command->redo();
        delete command;
    }
}

void DiagramController::addDiagram(bool withTrace, bool withUndo)
{
    addDiagrams(1, withTrace, withUndo);
}

void DiagramController::addDiagramsImpl(const Diagrams& diagrams)
{
    for (const auto& diagram : diagrams) {
        m_diagrams->append(diagram);
        m_diagrams->registerDiagram(diagram.get());
        // Activating the new diagram isn't just for show: AddDiagramCommand relies on it to have
        // the trace inserted next land in this diagram.
        m_tracker->activateLast();
    }
}

void DiagramController::removeDiagramAt(int row)
{
    if (row < 0 || row >= m_diagrams->size())
        return;
    Diagram* removed = (*m_diagrams)[row];
    m_diagrams->unregisterDiagram(removed);
    // The first diagram takes over the traces, or the second when the first is the one removed.
    // With a single diagram, row 1 doesn't exist and no traces are moved.
    const int receiving = row == 0 ? 1 : 0;
    if (receiving < m_diagrams->size()) {
        Diagram* receiver = (*m_diagrams)[receiving];
        for (TraceView* trace : *removed->traces())
            receiver->addTrace(trace);
    }
    m_diagrams->removeAt(row);
}

void DiagramController::removeDiagrams(const Diagrams& diagrams)
{
    // All at once, as removing them one by one would leave them: their traces join the first
    // diagram that stays, in the order of the list, in one insertion of rows, and the rows of the
    // removed diagrams go in as few removals as they allow (from 64 diagrams to one, the window
    // rebuilds the receiving diagram once, not once for each diagram removed).
    objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
    std::vector<int> rows;
    for (const auto& diagram : diagrams) {
        const int row = m_diagrams->indexOf(diagram.get());
        if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    // Kept as a pointer, not a row, because the removals below shift the rows. Of five diagrams
    // with 0, 1 and 3 going, the one at row 2 receives the traces and ends up at row 0.
    Diagram* receiver = nullptr;
    for (int row = 0; row < m_diagrams->size() && !receiver; ++row) {
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            receiver = (*m_diagrams)[row];
    }
    std::vector<TraceView*> moved;
    for (const int row : rows) {
        Diagram* removed = (*m_diagrams)[row];
        m_diagrams->unregisterDiagram(removed);
        for (TraceView* trace : *removed->traces())
            moved.push_back(trace);
    }
    std::sort(rows.begin(), rows.end());
    // Walks the sorted rows from the highest down, so that the lower ones stay valid: rows 0, 1
    // and 3 are removed as 3 to 3, then as 0 to 1.
    for (auto last = rows.rbegin(); last != rows.rend();) {
        auto first = last;
        while (std::next(first) != rows.rend() && *std::next(first) == *first - 1)
            ++first;
        m_diagrams->removeRange(*first, *last);
        last = std::next(first);
    }
    if (receiver)
        receiver->addTraces(moved);
}

void DiagramController::appendDiagrams(const Diagrams& diagrams)
{
    if (diagrams.empty())
        return;
    // The traces go back from the diagram that received them, so each stays in one diagram.
    for (const auto& diagram : diagrams) {
        // Has to run before the insertion: the returning diagrams aren't in m_diagrams yet, so
        // removing the traces from all diagrams there leaves the lists being read intact. Done
        // afterwards, it would empty the returning diagrams as well.
        for (TraceView* trace : *diagram->traces()) {
            for (Diagram* other : *m_diagrams)
                other->removeTrace(trace);
        }
    }
    m_diagrams->insertRange(m_diagrams->size(), diagrams.begin(), diagrams.end());
    for (const auto& diagram : diagrams)
        m_diagrams->registerDiagram(diagram.get());
    m_tracker->activateLast();
}

// Does nothing without an active diagram or when it is the last one. The command is given the
// shared pointer from the collection, not the plain one, so that the diagram survives its removal
// and undo can restore it.
void DiagramController::removeActiveDiagram()
{
    Diagram* active = activeDiagram();
    if (!active || m_diagrams->size() == 1)
        return;
    const int row = m_diagrams->indexOf(active);
    pushCommand(tr("Remove active diagram"),
                new RemoveDiagramCommand(this, {m_diagrams->at(row, objkit::details::raw_tag)}));
}

// The stored index is set after the tracker, because onActiveRowChanged may run inside activateAt
// and needs the old value to deactivate the previous diagram. A null or unknown diagram gives a
// negative row.
void DiagramController::activateDiagram(Diagram* diagram)
{
    const int row = diagram ? m_diagrams->indexOf(diagram) : -1;
    m_tracker->activateAt(row);
    m_lastActiveIndex = row;
}

// Deactivates the diagram itself, since onActiveRowChanged returns early when no row is active and
// leaves the last diagram as it was. The stored index is kept.
void DiagramController::deactivateActiveDiagram()
{
    if (m_lastActiveIndex < 0 || m_lastActiveIndex >= m_diagrams->size())
        return;
    (*m_diagrams)[m_lastActiveIndex]->setActive(false);
    m_tracker->activateAt(-1);
}

// Brings the number of diagrams to count, at most maxDiagrams, in one undo step. Growth gives each
// new diagram a trace of its own. Shrinking takes diagrams from the end: from 5 to 3, rows 4 and 3
// go in that order, and their traces move to the first diagram in the same order.
void DiagramController::allocateDiagrams(int count)
{
    count = std::min(count, maxDiagrams);
    const int current = m_diagrams->size();
    if (count == current || count < 0)
        return;
    if (count > current) {
        if (!admitsGrowth(m_growthCheck, SweepGrowth{{}, count - current, count - current}))
            return;
        pushCommand(tr("Allocate diagrams"),
                    new AddDiagramCommand(this, createDiagrams(count - current), true));
        return;
    }
    Diagrams surplus;
    for (int row = current - 1; row >= count; --row)
        surplus.push_back(m_diagrams->at(row, objkit::details::raw_tag));
    pushCommand(tr("Allocate diagrams"), new RemoveDiagramCommand(this, std::move(surplus)));
}

// Gives the first diagram holding the trace with its row, or -1 and null. As a trace belongs to
// one diagram, the first match is enough.
std::pair<int, Diagram*> DiagramController::findDiagramByTrace(const TraceView* trace) const
{
    for (int row = 0; row < m_diagrams->size(); ++row) {
        Diagram* diagram = (*m_diagrams)[row];
        if (diagram->holds(trace))
            return {row, diagram};
    }
    return {-1, nullptr};
}

void DiagramController::onActiveRowChanged()
{
    Diagram* active = activeDiagram();
    if (!active) {
        emit activeDiagramChanged(nullptr);
        return;
    }
    // The previous diagram is deactivated first, so that it stores its active trace and stops
    // following the trace controller before the next one takes over.
    if (m_lastActiveIndex >= 0 && m_lastActiveIndex < m_diagrams->size())
        (*m_diagrams)[m_lastActiveIndex]->setActive(false);
    m_lastActiveIndex = *m_tracker->activeIndex();
    active->setActive(true);
    emit activeDiagramChanged(active);
}

void DiagramController::onTracesInserted(int first, int last)
{
    // New traces need a diagram to join. With none at all, one is made without a trace, as the
    // rows just inserted will fill it, and without an undo step of its own; otherwise the first
    // diagram is activated.
    if (!activeDiagram()) {
        if (m_diagrams->size() == 0)
            addDiagrams(1, false, false);
        else
            m_tracker->activateFirst();
    }
    Diagram* target = activeDiagram();
    TraceCollection* traces = m_traceController->traces();
    // Named first and added at once: the diagram's views take the new rows in one step, each with
    // its name.
    std::vector<TraceView*> added;
    added.reserve(static_cast<std::size_t>(std::max(last - first + 1, 0)));
    for (int row = first; row <= last; ++row) {
        TraceView* trace = (*traces)[row];
        // A name already given is kept. Default names count from one, so the trace in row 0 gets
        // number 1.
        if (trace->name().isEmpty())
            trace->setName(tables::defaultNames().trace.arg(row + 1));
        added.push_back(trace);
    }
    target->addTraces(added);
}

void DiagramController::onTracesAboutToBeRemoved(int first, int last)
{
    // Each diagram loses its traces of the removal at once (279 traces removed from one diagram
    // change its views once, not 279 times), the diagrams in the order in which removing the
    // traces one by one would empty them: that of their last trace removed.
    struct Losing
    {
        Diagram* diagram;
        std::vector<TraceView*> traces;
        int lastRow;
    };
    TraceCollection* traces = m_traceController->traces();
    std::vector<Losing> losing;
    for (int row = first; row <= last; ++row) {
        TraceView* trace = (*traces)[row];
        Diagram* diagram = findDiagramByTrace(trace).second;
        if (!diagram)
            continue;
        auto entry = std::find_if(losing.begin(), losing.end(), [&](const Losing& each) { return each.diagram == diagram; });
        if (entry == losing.end())
            entry = losing.insert(losing.end(), Losing{diagram, {}, row});
        entry->traces.push_back(trace);
        entry->lastRow = row;
    }
    // If one diagram loses rows 2 and 5 and another loses row 3, the second is handled first, as 3
    // comes before 5.
    std::stable_sort(losing.begin(), losing.end(),
                     [](const Losing& a, const Losing& b) { return a.lastRow < b.lastRow; });
    for (const Losing& each : losing) {
        each.diagram->removeTraces(each.traces);
        if (each.diagram->traces()->size() > 0 || m_diagrams->size() <= 1)
            continue;
        // The row is looked up afresh, since removing an earlier emptied diagram may have shifted
        // it. The diagram before it becomes active: after row 2 goes, row 1; after row 0 goes, the
        // new row 0.
        for (int diagramRow = 0; diagramRow < m_diagrams->size(); ++diagramRow) {
            if ((*m_diagrams)[diagramRow] == each.diagram) {
                removeDiagramAt(diagramRow);
                activateDiagram((*m_diagrams)[std::max(diagramRow - 1, 0)]);
                break;
            }
        }
    }
}

// Runs once the rows are gone and makes the active diagram's active trace the controller's as
// well, so that the two agree again after the removal.
void DiagramController::onTracesRemoved()
{
    Diagram* active = activeDiagram();
    if (active && active->activeTrace() && m_traceController)
        m_traceController->activate(active->activeTrace());
}

// Activating the holding diagram restores the trace it remembers, and that trace is forwarded to
// the controller, which fires this slot again. m_syncing stops the nested call, and the trace
// asked for is activated once more at the end if the remembered one displaced it. Without that
// step, choosing a trace in another diagram could end on that diagram's former trace.
void DiagramController::onActiveTraceChanged()
{
    if (m_syncing || !m_traceController)
        return;
    m_syncing = true;
    TraceView* taken = m_traceController->activeTrace();
    if (taken) {
        if (Diagram* holder = findDiagramByTrace(taken).second) {
            if (holder != activeDiagram())
                activateDiagram(holder);
            if (m_traceController->activeTrace() != taken)
                m_traceController->activate(taken);
        }
    }
    m_syncing = false;
}

void DiagramController::save(QSettings& settings) const
{
    // Without an active diagram nothing is written under this key; recall then reads -1 and
    // activates none.
    if (const auto row = m_tracker->activeIndex())
        settings.setValue("active_index", *row);
    settings.beginWriteArray("diagrams", m_diagrams->size());
    for (int row = 0; row < m_diagrams->size(); ++row) {
        settings.setArrayIndex(row);
        (*m_diagrams)[row]->save(settings);
    }
    settings.endArray();
}

void DiagramController::recall(QSettings& settings)
{
    TraceCollection* traces = m_traceController ? m_traceController->traces() : nullptr;
    // A trace joins one diagram only: an entry naming no trace, or a trace an earlier entry
    // already placed, is left out with a warning (a trace in two diagrams would stay in the
    // second after its removal).
    std::vector<TraceView*> placed;
    const auto traceAt = [traces, &placed](int row) -> TraceView* {
        if (!traces || row < 0 || row >= traces->size()) {
            qWarning().noquote() << "A stored diagram names trace" << row << "which does not exist; it is left out";
            return nullptr;
        }
        TraceView* trace = (*traces)[row];
        if (std::find(placed.begin(), placed.end(), trace) != placed.end()) {
            qWarning().noquote() << "A stored diagram names trace" << row
                                 << "which is already in a diagram; the second entry is left out";
            return nullptr;
        }
        placed.push_back(trace);
        return trace;
    };
    Diagrams recalled;
    {
        // Recalling is not a user step: while the diagrams are rebuilt, undo is disabled through
        // the guard, which ends with this block.
        std::optional<objkit::UndoEnabledGuard> guard;
        if (undoManager())
            guard.emplace(undoManager());
        const int stored = settings.beginReadArray("diagrams");
        // More than a channel shows are not made (a state checked before its recall has none):
        // the traces of the entries past them join the first diagram.
        const int count = std::min(stored, maxDiagrams);
        if (stored > maxDiagrams)
            qWarning().noquote() << "A stored channel holds" << stored << "diagrams; the first" << maxDiagrams
                                 << "are recalled";
        // With no stored diagrams, one diagram takes all the traces, so that none is left without
        // a place.
        if (count < 1) {
            recalled.push_back(createDiagram());
            for (int row = 0; traces && row < traces->size(); ++row)
                recalled.front()->addTrace((*traces)[row]);
        } else {
            for (int i = 0; i < count; ++i) {
                settings.setArrayIndex(i);
                recalled.push_back(createDiagram());
                recalled.back()->recall(settings, traceAt);
            }
            int orphans = 0;
            // Traces named by no recalled diagram join the first, including those of entries
            // beyond the maximum, which aren't read.
            for (int row = 0; traces && row < traces->size(); ++row) {
                TraceView* trace = (*traces)[row];
                const bool held = std::any_of(recalled.begin(), recalled.end(),
                                              [trace](const auto& diagram) { return diagram->holds(trace); });
                if (!held) {
                    recalled.front()->addTrace(trace);
                    ++orphans;
                }
            }
            if (orphans > 0)
                qWarning().noquote() << orphans
                                     << "recalled traces belong to no stored diagram, they joined the first";
        }
        settings.endArray();
    }
    {
        objkit::ActiveItemChangeKeeper keeper(m_tracker.get());
        for (Diagram* old : *m_diagrams)
            m_diagrams->unregisterDiagram(old);
        // The old index belongs to the list being replaced; kept, it could make onActiveRowChanged
        // deactivate an unrelated new diagram. The new list goes in as one reset, after it has
        // been built completely.
        m_lastActiveIndex = -1;
        m_diagrams->reset(recalled);
        for (const auto& diagram : recalled)
            m_diagrams->registerDiagram(diagram.get());
    }
    // The index is read now, while the settings are at hand, but applied on the next pass of the
    // event loop. The range is checked there because the list may have changed by then, and the
    // call is dropped if the controller is destroyed first.
    const int active = settings.value("active_index", -1).toInt();
    QTimer::singleShot(0, this, [this, active] {
        if (active >= 0 && active < m_diagrams->size())
            activateDiagram((*m_diagrams)[active]);
    });
}

} // namespace dud::core

#include <dud/core/traceviews/moc_diagramcontroller.cpp>
