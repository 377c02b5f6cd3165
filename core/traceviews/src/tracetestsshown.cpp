/*
 * Condenses the tests of a whole list of traces into four flags: limit lines shown, peak windows
 * present, ripple lines shown and any test enabled. setTraces follows the model's row changes, and
 * each of them makes watchRows connect anew to the tests of the present rows. Signals from those
 * tests, like the row changes themselves, end in update, which reads the rows again and emits
 * shownChanged only if a flag differs.
 */
#include <dud/core/traceviews/tracetestsshown.h>

#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>

namespace dud::core {

namespace {

// The tests of every row's trace (a row without a trace or tests is left out).
std::vector<TraceTests*> testsOfRows(const QAbstractItemModel* traces)
{
    std::vector<TraceTests*> found;
    if (traces == nullptr)
        return found;
    // The role is looked up by its name, so any model with a "trace" role will do; -1 marks a
    // model without one and gives an empty list.
    const int role = traces->roleNames().key(QByteArrayLiteral("trace"), -1);
    if (role < 0)
        return found;
    const int rows = traces->rowCount();
    found.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        // The cast leaves null for a row that holds no object or one of another type.
        auto* view = qobject_cast<TraceView*>(traces->data(traces->index(row, 0), role).value<QObject*>());
        if (TraceTests* tests = traceTestsOf(view))
            found.push_back(tests);
    }
    return found;
}

} // namespace

TraceTestsShown::TraceTestsShown(QObject* parent) : QObject(parent) {}

void TraceTestsShown::setTraces(QAbstractItemModel* traces)
{
    if (m_traces == traces)
        return;
    // The former model's connections go first, or its row changes would still set off a rebuild
    // for the new one.
    for (const QMetaObject::Connection& connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    m_traces = traces;
    if (traces != nullptr) {
        const auto rowsChanged = [this] { watchRows(); };
        m_modelConnections = {
            connect(traces, &QAbstractItemModel::rowsInserted, this, rowsChanged),
            connect(traces, &QAbstractItemModel::rowsRemoved, this, rowsChanged),
            connect(traces, &QAbstractItemModel::rowsMoved, this, rowsChanged),
            connect(traces, &QAbstractItemModel::modelReset, this, rowsChanged),
            connect(traces, &QAbstractItemModel::layoutChanged, this, rowsChanged),
            connect(traces, &QObject::destroyed, this, [this] { unwatchRows(); }),
        };
    }
    // Runs for a null model too: the list of tests is then empty and the flags fall to false.
    // shownChanged can therefore come before tracesChanged.
    watchRows();
    emit tracesChanged();
}

void TraceTestsShown::unwatchRows()
{
    for (const QMetaObject::Connection& connection : m_testConnections)
        disconnect(connection);
    m_testConnections.clear();
    update();
}

// Drops every test connection and makes them all again, so no row is connected twice however often
// the rows change.
void TraceTestsShown::watchRows()
{
    for (const QMetaObject::Connection& connection : m_testConnections)
        disconnect(connection);
    m_testConnections.clear();
    const auto changed = [this] { update(); };
    for (TraceTests* tests : testsOfRows(m_traces)) {
        m_testConnections.push_back(connect(tests->traceLimitTest(),
                                            &TraceLimitLineController::limitLinesShownChanged, this, changed));
        m_testConnections.push_back(
            connect(tests->tracePeakTest(), &TracePeakLineController::peakLineChanged, this, changed));
        m_testConnections.push_back(connect(tests->traceRippleTest(),
                                            &TraceRippleLineController::rippleLinesShownChanged, this, changed));
        m_testConnections.push_back(connect(tests, &TraceTests::anyTestEnabledChanged, this, changed));
    }
    update();
}

// A flag is true as soon as one trace sets it: with limit lines on the first trace and ripple
// lines on the second, both flags are true while peakWindows stays false.
void TraceTestsShown::update()
{
    bool limitLines = false;
    bool peakWindows = false;
    bool rippleLines = false;
    bool anyTestEnabled = false;
    for (TraceTests* tests : testsOfRows(m_traces)) {
        limitLines = limitLines || tests->traceLimitTest()->limitLinesShown();
        peakWindows = peakWindows || tests->tracePeakTest()->peakLine() != nullptr;
        rippleLines = rippleLines || tests->traceRippleTest()->rippleLinesShown();
        anyTestEnabled = anyTestEnabled || tests->isAnyTestEnabled();
    }
    if (limitLines == m_limitLines && peakWindows == m_peakWindows && rippleLines == m_rippleLines &&
        anyTestEnabled == m_anyTestEnabled)
        return;
    // All flags are stored before the signal, so a slot that reads several of them gets one
    // consistent set.
    m_limitLines = limitLines;
    m_peakWindows = peakWindows;
    m_rippleLines = rippleLines;
    m_anyTestEnabled = anyTestEnabled;
    emit shownChanged();
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracetestsshown.cpp>
