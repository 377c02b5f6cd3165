// The tests of a trace view and the chart trace of their failing points, kept as a child of the
// view: they follow the view's data trace and are found again from the view.
#pragma once

#include <dud/core/tracetests/failurepointstrace.h>
#include <dud/core/tracetests/tracetests.h>

#include <memory>

namespace dud::core {

class TraceView;

class TraceViewTests : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceTests* traceTests READ traceTests CONSTANT)
    Q_PROPERTY(dud::core::FailurePointsTrace* failureChartTrace READ failureChartTrace CONSTANT)

public:
    // Attached once; a second call gives the first attachment.
    static TraceViewTests* attach(dud::not_null<TraceView*> view, objkit::UndoManager* undoManager);
    static TraceViewTests* of(const TraceView* view);

    TraceTests* traceTests() const { return m_tests.get(); }
    FailurePointsTrace* failureChartTrace() const { return m_failureTrace.get(); }

private:
    TraceViewTests(TraceView* view, objkit::UndoManager* undoManager);
    void followDataTrace();
    void followVisibility();

    TraceView* m_view;
    std::unique_ptr<TraceTests> m_tests;
    std::unique_ptr<FailurePointsTrace> m_failureTrace;
};

// The tests of the view, or null when none are attached.
TraceTests* traceTestsOf(const TraceView* view);
// The chart trace of the view's failing points, or null when no tests are attached.
FailurePointsTrace* failureChartTraceOf(const TraceView* view);

} // namespace dud::core
