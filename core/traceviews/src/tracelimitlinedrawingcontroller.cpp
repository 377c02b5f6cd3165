/*
 * Runs a session in which new limit lines are drawn on a trace. Starting it shows the trace's
 * limit lines and then listens to their collection, so lines inserted while the session lasts are
 * remembered and made editable. Finishing keeps those lines but closes their editing, while
 * cancelling removes them from the limit test. Both end in the same reset, which drops the signal
 * connections and the pointers that belong to the session.
 */
#include <dud/core/traceviews/tracelimitlinedrawingcontroller.h>

#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracelimitlinecontroller.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <algorithm>

namespace dud::core {

TraceLimitLineDrawingController::TraceLimitLineDrawingController(QObject* parent) : QObject(parent) {}

TraceLimitLineDrawingController::~TraceLimitLineDrawingController()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
}

void TraceLimitLineDrawingController::start(TraceView* trace, TraceLimitEnums::TraceLimitType limitType)
{
    if (trace == nullptr || drawing())
        return;
    if (limitType != TraceLimitLine::Type::Max && limitType != TraceLimitLine::Type::Min)
        return;
    const auto format = trace->format();
    if (format != trace::TraceFormat::LogMag && format != trace::TraceFormat::LinMag)
        return;
    TraceTests* tests = traceTestsOf(trace);
    if (tests == nullptr)
        return;
    TraceLimitLineController* limitTest = tests->traceLimitTest();

    // A change of data, format or units ends the session through finish, so the lines drawn so far
    // stay.
    for (auto signal : {&TraceView::dataTraceChanged, &TraceView::formatChanged,
                        &TraceView::dataUnitTypeChanged, &TraceView::abscissaUnitTypeChanged})
        m_connections.push_back(connect(trace, signal, this, &TraceLimitLineDrawingController::finish));
    // A destroyed trace goes to reset instead of finish, because finish would call into the drawn
    // lines while reset only forgets their pointers.
    m_connections.push_back(
        connect(trace, &QObject::destroyed, this, &TraceLimitLineDrawingController::reset));

    limitTest->setLimitLinesShown(true);
    TraceLimitLineCollection* lines = limitTest->limitLineCollection();
    // Lines that were there before the session leave edit mode, and those inserted from here on
    // enter it.
    for (TraceLimitLine* line : *lines)
        line->setEditMode(false);
    m_connections.push_back(connect(lines, &QAbstractItemModel::rowsInserted, this,
                                    [this, lines](const QModelIndex&, int first, int last) {
                                        for (int row = first; row <= last; ++row) {
                                            TraceLimitLine* line = (*lines)[row];
                                            line->setEditMode(true);
                                            m_drawnLines.push_back(line);
                                            emit drawedCountChanged();
                                        }
                                    }));
    m_connections.push_back(connect(lines, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                    [this, lines](const QModelIndex&, int first, int last) {
                                        for (int row = first; row <= last; ++row)
                                            std::erase(m_drawnLines, (*lines)[row]);
                                    }));
    // A model reset (a recalled table) removes every drawn line with the old rows.
    m_connections.push_back(connect(lines, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_drawnLines.clear();
        emit drawedCountChanged();
    }));

    // The session state is filled in before the signal, so a slot reading it on drawingChanged
    // sees the new session.
    m_trace = trace;
    m_limitTest = limitTest;
    m_limitType = limitType;
    emit drawingChanged();
}

void TraceLimitLineDrawingController::pushLine(QPointF start, QPointF end)
{
    if (!drawing())
        return;
    // A limit is stored from left to right whichever way it was drawn: a start of (5, 1) and an
    // end of (2, 3) give x {2, 5} and y {3, 1}. With equal x the drawn order stays.
    const QPointF& left = end.x() < start.x() ? end : start;
    const QPointF& right = end.x() < start.x() ? start : end;
    m_limitTest->addLimit(m_limitType, {left.x(), right.x()}, {left.y(), right.y()});
}

void TraceLimitLineDrawingController::finish()
{
    for (TraceLimitLine* line : m_drawnLines)
        line->setEditMode(false);
    reset();
}

void TraceLimitLineDrawingController::cancel()
{
    if (!drawing())
        return;
    // Rows are collected before anything is removed, because the removal handler erases from
    // m_drawnLines and would break a loop over it. A line no longer in the collection has a
    // negative index and is skipped.
    QList<int> rows;
    const TraceLimitLineCollection* lines = m_limitTest->limitLineCollection();
    for (TraceLimitLine* line : m_drawnLines) {
        const int row = lines->indexOf(line);
        if (row >= 0)
            rows.append(row);
    }
    m_limitTest->removeLimit(rows);
    reset();
}

void TraceLimitLineDrawingController::reset()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_trace = nullptr;
    m_limitTest = nullptr;
    m_drawnLines.clear();
    emit drawingChanged();
    emit drawedCountChanged();
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracelimitlinedrawingcontroller.cpp>
