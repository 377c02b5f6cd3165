/*
 * Hangs a set of marker evaluations on a trace view as one child object, which Qt deletes together
 * with the view. The object is found again by searching the view's children, so no pointer to it
 * has to be kept elsewhere. Each evaluation is built on the output of the view's data trace and on
 * the view's markers, and gets the new output when the data trace is replaced. Save and recall
 * give each evaluation a settings group of its own.
 */
#include <dud/core/traceviews/traceviewmarkermath.h>

#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/traceview.h>

#include <QSettings>

namespace dud::core {

TraceViewMarkerMath::TraceViewMarkerMath(TraceView* view)
    : QObject(view), m_view(view), m_statistics(view->dataTrace()->output(), view->markers(), this),
      m_rf(view->dataTrace()->output(), view->markers(), this),
      m_bandwidth(view->dataTrace()->output(), view->markers(), this),
      m_flatness(view->dataTrace()->output(), view->markers(), this)
{
    // The signal connected below reports later changes only, so the format the view already has
    // must be applied here.
    m_statistics.setIsForbiddenToUpdate(view->isPolar());
    connect(view, &TraceView::formatChanged, this,
            [this] { m_statistics.setIsForbiddenToUpdate(m_view->isPolar()); });
    connect(view, &TraceView::dataTraceChanged, this, &TraceViewMarkerMath::followDataTrace);
}

TraceViewMarkerMath* TraceViewMarkerMath::attach(TraceView* view)
{
    if (view == nullptr)
        return nullptr;
    // A second attach returns the first object, so its settings and connections are not doubled.
    if (TraceViewMarkerMath* existing = of(view))
        return existing;
    return new TraceViewMarkerMath(view);
}

TraceViewMarkerMath* TraceViewMarkerMath::of(const TraceView* view)
{
    if (view == nullptr)
        return nullptr;
    return view->findChild<TraceViewMarkerMath*>(QString(), Qt::FindDirectChildrenOnly);
}

void TraceViewMarkerMath::followDataTrace()
{
    // Only the output is exchanged; the markers handed over at construction stay in use.
    IDataOutput* output = m_view->dataTrace()->output();
    m_statistics.setOutput(output);
    m_rf.setOutput(output);
    m_bandwidth.setOutput(output);
    m_flatness.setOutput(output);
}

void TraceViewMarkerMath::save(QSettings& settings) const
{
    // The group names must match those in recall, or the stored values are not found again.
    settings.beginGroup("trace_statistics");
    m_statistics.save(settings);
    settings.endGroup();
    settings.beginGroup("bandwidth_search");
    m_bandwidth.save(settings);
    settings.endGroup();
    settings.beginGroup("flatness_evaluation_statistics");
    m_flatness.save(settings);
    settings.endGroup();
    settings.beginGroup("rf_filter_statistics");
    m_rf.save(settings);
    settings.endGroup();
}

void TraceViewMarkerMath::recall(QSettings& settings)
{
    settings.beginGroup("trace_statistics");
    m_statistics.recall(settings);
    settings.endGroup();
    settings.beginGroup("bandwidth_search");
    m_bandwidth.recall(settings);
    settings.endGroup();
    settings.beginGroup("flatness_evaluation_statistics");
    m_flatness.recall(settings);
    settings.endGroup();
    settings.beginGroup("rf_filter_statistics");
    m_rf.recall(settings);
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/traceviews/moc_traceviewmarkermath.cpp>
