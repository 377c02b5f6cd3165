/*
 * Shows the failed points of a set of trace tests as red points along the trace's domain. A
 * point's weight is 1 where its test flag is set and 0 elsewhere, so a new result rewrites weights
 * and leaves positions alone. The trace is enabled while the tests report that one of them is.
 */
#include <dud/core/tracetests/failurepointstrace.h>

#include <dud/core/tracetests/tracetests.h>
#include <netcalc/network/iabscissa.h>

namespace dud::core {

FailurePointsTrace::FailurePointsTrace(dud::not_null<TraceTests*> tests, TraceScale* scale,
                                       objkit::UndoManager* undoManager, QObject* parent)
    : BaseChartTrace(undoManager, parent), m_tests(tests), m_scale(scale)
{
    if (m_scale != nullptr) {
        connect(m_scale, &TraceScale::limitsChanged, this, &FailurePointsTrace::updateScale);
        connect(m_scale, &TraceScale::positionChanged, this, &FailurePointsTrace::updateScale);
    }
    updateDomain(abscissa(), m_scale);
    connect(m_tests, &TraceTests::testsResultChanged, this, &FailurePointsTrace::refresh);
    connect(m_tests, &TraceTests::anyTestEnabledChanged, this,
            [this] { setEnabled(m_tests->isAnyTestEnabled()); });
    // The signal reports later changes only, so the state at construction is applied by hand.
    setEnabled(m_tests->isAnyTestEnabled());
}

FailurePointsTrace::~FailurePointsTrace() = default;

void FailurePointsTrace::setDataProperties()
{
    Charts::TraceData* chartData = data();
    if (chartData == nullptr)
        return;
    chartData->setVisible(isVisible() && m_tests->isAnyTestEnabled());
    chartData->setWidth(6.0f);
    chartData->setDrawType(Charts::Points);
    chartData->setColor(QColor(255, 0, 0));
}

Charts::TracePoint FailurePointsTrace::defaultPoint(const vna::IAbscissa* abscissa, int index) const
{
    return {static_cast<float>(abscissa->at(index)), 0.f, 0.f};
}

void FailurePointsTrace::onDataReset()
{
    // Points made by defaultPoint carry zeros beside their position, so the flags are copied in
    // again after a reset.
    refresh({0, static_cast<int>(m_tests->testsResult().size())});
}

void FailurePointsTrace::refresh(const utils::Segment& segment)
{
    Charts::TraceData* chartData = data();
    if (!enabled() || !segment.isValid() || segment.isOpen() || chartData == nullptr)
        return;
    auto& points = chartData->array();
    // Points and flags may differ in length, so the inclusive end is cut to both: with 201 points
    // and 101 flags it is at most 100.
    const auto& flags = m_tests->testsResult();
    const int last =
        std::min({segment.end(), static_cast<int>(points.size()) - 1, static_cast<int>(flags.size()) - 1});
    if (segment.begin() > last)
        return;
    for (int i = segment.begin(); i <= last; ++i)
        points[static_cast<std::size_t>(i)].weight = flags[static_cast<std::size_t>(i)] ? 1.0f : 0.0f;
    chartData->dirtyRange()->push(segment.begin(), last - segment.begin() + 1);
    requestRefresh();
}

} // namespace dud::core

#include <dud/core/tracetests/moc_failurepointstrace.cpp>
