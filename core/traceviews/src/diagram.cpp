/*
 * Holds the traces shown in one diagram and remembers which of them is active. The trace
 * collection is the common source: a row tracker follows it for the active index, and a filter
 * model sorts it by trace id for display. While the diagram is active it follows the trace
 * controller's active trace; on losing that state it remembers its row and takes it up again
 * later. Traces come and go through batch methods that change the rows in as few steps as
 * possible, and save and recall carry the list through the settings.
 */
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>

namespace dud::core {

QVariant DiagramTraceProxyCollection::get(int row, int role) const
{
    if (row < 0 || row >= size()) {
        qWarning() << "Invalid index: " << row;
        return {};
    }
    TraceView* trace = (*this)[row];
    switch (role) {
    case TraceRole:
        return QVariant::fromValue(trace);
    case ChartTraceRole:
        return QVariant::fromValue(static_cast<QObject*>(trace->chartTrace()));
    case DisplayNameRole:
        return trace->name();
    case IdRole:
        return trace->id();
    case FailureChartTraceRole:
        // Null until the trace tests arrive (the channel gives them right after the trace joined).
        return QVariant::fromValue(static_cast<QObject*>(failureChartTraceOf(trace)));
    default:
        return {};
    }
}

QHash<int, QByteArray> DiagramTraceProxyCollection::roleNames() const
{
    return {{TraceRole, "trace"},
            {ChartTraceRole, "chartTrace"},
            {FailureChartTraceRole, "failureChartTrace"},
            {DisplayNameRole, "displayName"},
            {IdRole, "id"}};
}

// Finds the trace through sender(), so it works only as a slot fired by a trace's own signal. The
// empty role list tells the models above that any role may have changed, so the row is filtered
// and sorted anew.
void DiagramTraceProxyCollection::onTraceMaximizationHiddenChanged()
{
    const int row = indexOf(qobject_cast<TraceView*>(sender()));
    if (row >= 0)
        emit dataChanged(index(row), index(row), {});
}

Diagram::Diagram(TraceController* traceController, objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), Undoable(undoManager), m_traceController(traceController),
      m_traces(std::make_unique<DiagramTraceProxyCollection>()),
      m_tracker(std::make_unique<objkit::ActiveRowTracker>(m_traces.get(), true)),
      m_displayedTraces(std::make_unique<MaximizationFilterModel>())
{
    m_displayedTraces->setSourceModel(m_traces.get());
    m_displayedTraces->setSortRole(DiagramTraceProxyCollection::IdRole);
    m_displayedTraces->sort(0, Qt::AscendingOrder);
    connect(m_tracker.get(), &objkit::ActiveRowTracker::activeIndexChanged, this, [this] {
        emit activeTraceIndexChanged(activeTraceIndex());
        emit activeTraceChanged();
    });
    // An inactive diagram ignores the controller. For an active one, a trace that it doesn't hold
    // has no row here, so activateTrace passes a negative row on to the tracker.
    if (traceController) {
        connect(traceController, &TraceController::activeTraceChanged, this, [this] {
            if (m_active && m_traceController)
                activateTrace(m_traceController->activeTrace());
        });
    }
}

Diagram::~Diagram()
{
    // The filter model lets go of the collection first, so that it doesn't react to the collection
    // while the members are being destroyed.
    m_displayedTraces->setSourceModel(nullptr);
}

// Null while the diagram is inactive, whatever row the tracker has; activeTraceIndex() relies on
// this and then gives -1.
TraceView* Diagram::activeTrace() const
{
    const auto row = m_tracker->activeIndex();
    return m_active && row ? (*m_traces)[*row] : nullptr;
}

int Diagram::activeTraceIndex() const
{
    return activeTrace() ? *m_tracker->activeIndex() : -1;
}

void Diagram::setActiveTraceIndex(int row)
{
    if (row >= 0 && row < m_traces->size())
        m_tracker->activateAt(row);
}

TraceView* Diagram::prevActiveTrace() const
{
    return m_prevActiveTraceIndex >= 0 && m_prevActiveTraceIndex < m_traces->size()
               ? (*m_traces)[m_prevActiveTraceIndex]
               : nullptr;
}

// On deactivation the row is stored before the tracker is cleared, since it can't be read
// afterwards. m_active changes before the tracker does in both directions, so that listeners of
// the tracker's signal already get the right answer from activeTrace(). With row 2 active,
// deactivation stores 2 and the next activation returns to row 2; with no active row, 0 is stored.
void Diagram::setActive(bool active)
{
    if (active == m_active)
        return;
    if (!active) {
        m_prevActiveTraceIndex = m_tracker->activeIndex().value_or(0);
        emit prevActiveTraceChanged();
        emit prevActiveTraceIndexChanged(m_prevActiveTraceIndex);
        m_active = false;
        m_tracker->activateAt(-1);
    } else {
        m_active = true;
        m_tracker->activateAt(m_prevActiveTraceIndex);
        // The row may have been active already: the trace became visible as active anyway.
        emit activeTraceChanged();
    }
    emit activeChanged(active);
}

void Diagram::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit diagramChanged();
}

void Diagram::setMaximizationHidden(bool hidden)
{
    if (hidden == m_maximizationHidden)
        return;
    m_maximizationHidden = hidden;
    emit maximizationHiddenChanged();
}

void Diagram::activateTrace(TraceView* trace)
{
    m_tracker->activateAt(trace ? m_traces->indexOf(trace) : -1);
}

// Leaves the visibility of the excepted trace as it is, so a hidden one stays hidden. With null
// nothing is hidden, rather than all traces.
void Diagram::hideTracesExceptOne(TraceView* exceptable)
{
    if (!exceptable)
        return;
    for (TraceView* trace : *m_traces) {
        if (trace != exceptable)
            trace->setVisible(false);
    }
}

void Diagram::unhideTraces()
{
    for (TraceView* trace : *m_traces)
        trace->setVisible(true);
}

void Diagram::resetZoom()
{
    for (TraceView* trace : *m_traces) {
        if (trace->domain())
            trace->domain()->zoomReset();
    }
}

void Diagram::addTrace(TraceView* trace)
{
    addTraces({trace});
}

void Diagram::addTraces(const std::vector<TraceView*>& traces)
{
    // A trace belongs to one diagram once: a second entry would draw it twice.
    std::vector<TraceView*> added;
    added.reserve(traces.size());
    for (TraceView* trace : traces) {
        // Skips null, traces already held and repeats within the list itself, which holds() can't
        // see because nothing has been inserted yet.
        if (!trace || holds(trace) || std::find(added.begin(), added.end(), trace) != added.end())
            continue;
        connect(trace, &TraceView::maximizationHiddenChanged, m_traces.get(),
                &DiagramTraceProxyCollection::onTraceMaximizationHiddenChanged, Qt::UniqueConnection);
        // The displayed list sorts by id and shows the name: both changes reach it as row changes.
        connect(trace, &TraceView::idChanged, m_traces.get(),
                &DiagramTraceProxyCollection::onTraceMaximizationHiddenChanged, Qt::UniqueConnection);
        connect(trace, &TraceView::nameChanged, m_traces.get(),
                &DiagramTraceProxyCollection::onTraceMaximizationHiddenChanged, Qt::UniqueConnection);
        added.push_back(trace);
    }
    if (added.empty())
        return;
    // One insertion for the whole batch, then one signal per new row: with 3 traces held and 2
    // added, traceAdded reports rows 3 and 4, when both are already in place.
    const int first = m_traces->size();
    m_traces->insertRange(first, added.begin(), added.end());
    for (int row = first; row < m_traces->size(); ++row)
        emit traceAdded(row);
}

void Diagram::removeTrace(TraceView* trace)
{
    const int row = m_traces->indexOf(trace);
    if (row < 0)
        return;
    // Drops the maximization, id and name connections made in addTraces together. Without this, a
    // trace shown elsewhere would go on calling the collection it has left.
    disconnect(trace, nullptr, m_traces.get(), nullptr);
    m_traces->removeAt(row);
    emit traceRemoved(row);
}

void Diagram::removeTraces(const std::vector<TraceView*>& traces)
{
    std::vector<int> rows;
    rows.reserve(traces.size());
    for (TraceView* trace : traces) {
        const int row = trace ? m_traces->indexOf(trace) : -1;
        if (row >= 0)
            rows.push_back(row);
    }
    // Sorting lets adjacent rows be found as runs, and unique drops a trace named twice, whose row
    // would otherwise be removed a second time. Rows 1, 2 and 5 become the runs 5 to 5 and 1 to 2,
    // removed in that order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The runs of adjacent rows from the last one back, so that the rows before keep their places.
    for (auto end = rows.end(); end != rows.begin();) {
        auto first = end - 1;
        while (first != rows.begin() && *(first - 1) == *first - 1)
            --first;
        // Must precede removeRange: afterwards these rows no longer lead to the traces whose
        // connections have to go.
        for (auto row = first; row != end; ++row)
            disconnect((*m_traces)[*row], nullptr, m_traces.get(), nullptr);
        m_traces->removeRange(*first, *(end - 1));
        // Reports the rows as they were before the removal, highest first, as removing the traces
        // singly from the end would do: for rows 1, 2 and 5 the signals carry 5, 2 and 1.
        for (auto row = end; row != first; --row)
            emit traceRemoved(*(row - 1));
        end = first;
    }
}

void Diagram::save(QSettings& settings) const
{
    settings.beginGroup("traces");
    QStringList indexes;
    for (TraceView* trace : *m_traces)
        indexes << QString::number(trace->id());
    settings.setValue("indexes", indexes);
    // An inactive diagram has no active trace, so the row remembered at its deactivation is stored
    // in its place. A row outside the list is written as -1.
    int active = activeTrace() ? activeTraceIndex() : m_prevActiveTraceIndex;
    if (active < 0 || active >= m_traces->size())
        active = -1;
    settings.setValue("active_index", active);
    settings.endGroup();
    settings.beginGroup("trace_manager");
    m_traceManagerSettings.save(settings);
    settings.endGroup();
}

// Adds the stored traces to those already held, asking traceAt for each number and skipping those
// it answers with null. DiagramController's traceAt takes the number as a row of the trace
// collection, so the ids written by save have to match the rows there.
void Diagram::recall(QSettings& settings, const std::function<TraceView*(int)>& traceAt)
{
    settings.beginGroup("traces");
    for (const QString& entry : settings.value("indexes").toStringList()) {
        if (TraceView* trace = traceAt(entry.toInt()))
            addTrace(trace);
    }
    int active = settings.value("active_index", -1).toInt();
    // An unusable stored row falls back to the first trace, or to -1 in an empty diagram. An
    // inactive diagram keeps it as the remembered row, which setActive(true) then activates.
    if (active < 0 || active >= m_traces->size())
        active = m_traces->size() > 0 ? 0 : -1;
    m_prevActiveTraceIndex = active;
    if (m_active)
        m_tracker->activateAt(active);
    settings.endGroup();
    settings.beginGroup("trace_manager");
    m_traceManagerSettings.recall(settings);
    settings.endGroup();
}

QVariant DiagramCollection::get(int row, int role) const
{
    if (row < 0 || row >= size() || role != Qt::UserRole)
        return {};
    return QVariant::fromValue((*this)[row]);
}

QHash<int, QByteArray> DiagramCollection::roleNames() const
{
    return {{Qt::UserRole, "value"}};
}

// Lets the collection report a change of a diagram's maximization as a row change. The unique
// connection makes a repeated call harmless, and unregisterDiagram is the counterpart for when the
// diagram leaves the list.
void DiagramCollection::registerDiagram(Diagram* diagram)
{
    if (diagram)
        connect(diagram, &Diagram::maximizationHiddenChanged, this,
                &DiagramCollection::onDiagramMaximizationHiddenChanged, Qt::UniqueConnection);
}

void DiagramCollection::unregisterDiagram(Diagram* diagram)
{
    if (diagram)
        disconnect(diagram, &Diagram::maximizationHiddenChanged, this,
                   &DiagramCollection::onDiagramMaximizationHiddenChanged);
}

void DiagramCollection::onDiagramMaximizationHiddenChanged()
{
    const int row = indexOf(qobject_cast<Diagram*>(sender()));
    if (row >= 0)
        emit dataChanged(index(row), index(row), {});
}

} // namespace dud::core

#include <dud/core/traceviews/moc_diagram.cpp>
