/*
 * Hangs the tests of a trace, and the trace that draws their failing points, on a trace view as
 * one child object. Both work on the output of the view's data trace and are moved together when
 * that trace is replaced. The view's visibility and shown points are passed on to the failure
 * trace, once at construction and then on each change signal. The free functions at the end look
 * the object up and give null when none is attached.
 */
#include <dud/core/traceviews/traceviewtests.h>

#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/traceview.h>

#include <QJSEngine>

namespace dud::core {

// The failure trace is built from m_tests.get(), so m_tests must be initialised first; the order
// of declaration in the class decides that.
TraceViewTests::TraceViewTests(TraceView* view, objkit::UndoManager* undoManager)
    : QObject(view), m_view(view), m_tests(std::make_unique<TraceTests>(view->dataTrace()->output())),
      m_failureTrace(std::make_unique<FailurePointsTrace>(m_tests.get(), view->scale(), undoManager))
{
    // QML reaches them through an invokable lookup: it must never take them over.
    QJSEngine::setObjectOwnership(m_tests.get(), QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_failureTrace.get(), QJSEngine::CppOwnership);
    m_failureTrace->setInput(view->dataTrace()->output());
    connect(view, &TraceView::dataTraceChanged, this, &TraceViewTests::followDataTrace);
    // The failing points are shown and hidden with the trace they belong to.
    connect(view, &TraceView::visibleChanged, this, &TraceViewTests::followVisibility);
    connect(view, &TraceView::dataVisibleChanged, this, &TraceViewTests::followVisibility);
    // The signals tell of later changes only, so the present state is taken over by hand.
    followVisibility();
    // Failing points of placeholders are no failures: none is drawn where the trace shows no data.
    connect(view, &TraceView::shownPointsChanged, this,
            [this] { m_failureTrace->setShownPoints(m_view->shownPoints()); });
    m_failureTrace->setShownPoints(m_view->shownPoints());
}

TraceViewTests* TraceViewTests::attach(dud::not_null<TraceView*> view, objkit::UndoManager* undoManager)
{
    if (TraceViewTests* existing = of(view))
        return existing;
    return new TraceViewTests(view, undoManager);
}

TraceViewTests* TraceViewTests::of(const TraceView* view)
{
    if (view == nullptr)
        return nullptr;
    return view->findChild<TraceViewTests*>(QString(), Qt::FindDirectChildrenOnly);
}

void TraceViewTests::followVisibility()
{
    // Either flag alone hides the failing points: a visible trace with hidden data draws none.
    m_failureTrace->setVisible(m_view->visible() && m_view->dataVisible());
}

void TraceViewTests::followDataTrace()
{
    IDataOutput* output = m_view->dataTrace()->output();
    m_tests->setDataOutput(output);
    m_failureTrace->setInput(output);
}

TraceTests* traceTestsOf(const TraceView* view)
{
    const TraceViewTests* attached = TraceViewTests::of(view);
    // Null stands for a null view as well as for one without attached tests.
    return attached != nullptr ? attached->traceTests() : nullptr;
}

FailurePointsTrace* failureChartTraceOf(const TraceView* view)
{
    const TraceViewTests* attached = TraceViewTests::of(view);
    return attached != nullptr ? attached->failureChartTrace() : nullptr;
}

} // namespace dud::core

#include <dud/core/traceviews/moc_traceviewtests.cpp>
