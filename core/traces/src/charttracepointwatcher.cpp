/*
 * Computes where a marker belongs that follows a slow, running sweep along its curve, and whether
 * it may show. Arriving chunks move the held index, and changed points ask for a recalculation,
 * which a timer limits to one per interval. The recalculation turns the stored point back into
 * axis values and updates visibility and position, with a signal for each real change. Stopping
 * the measurement or getting a new abscissa hides the marker.
 */
#include <dud/core/traces/charttracepointwatcher.h>

#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/itrace.h>

#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

// qFuzzyCompare is relative to the size of its operands and so of no use around zero. Values
// within 1e-12 of zero therefore count as zero: 0 equals 1e-13 but not 0.001.
bool fuzzyEqual(double a, double b)
{
    if (std::abs(a) <= 1e-12 || std::abs(b) <= 1e-12)
        return std::abs(a) <= 1e-12 && std::abs(b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

// An inverted span has width 0, so every point in it maps to the span's minimum.
double spanWidth(const Charts::Span& span)
{
    return span.min > span.max ? 0.0 : span.max - span.min;
}

} // namespace

ChartTracePointWatcher::ChartTracePointWatcher(QObject* parent) : QObject(parent) {}

ChartTracePointWatcher::~ChartTracePointWatcher() = default;

ChartTrace* ChartTracePointWatcher::chartTrace() const
{
    return m_chartTrace.data();
}

void ChartTracePointWatcher::setChartTrace(ChartTrace* chartTrace)
{
    if (chartTrace == m_chartTrace.data())
        return;
    if (m_chartTrace)
        disconnect(m_chartTrace.data(), nullptr, this, nullptr);
    if (m_domain)
        disconnect(m_domain.data(), nullptr, this, nullptr);
    m_chartTrace = chartTrace;
    m_domain = chartTrace ? chartTrace->domain() : nullptr;
    if (chartTrace) {
        // Only the chunk's end matters. BaseChartTrace emits this after pointsChanged for the same
        // chunk, so the recalculation that takes in the new index is usually the pending one.
        connect(chartTrace, &BaseChartTrace::dataReceived, this,
                [this](int, int end) { updateLastPoint(end); });
        // Also fires when a changed scale or axis range rewrites the points without new data,
        // which keeps the marker on the redrawn curve.
        connect(chartTrace, &BaseChartTrace::pointsChanged, this,
                &ChartTracePointWatcher::throttledRecalculate);
    }
    emit chartTraceChanged();
}

void ChartTracePointWatcher::setDataTrace(ITrace* trace)
{
    if (trace == m_dataTrace.data())
        return;
    if (m_dataTrace)
        disconnect(m_dataTrace.data(), nullptr, this, nullptr);
    m_dataTrace = trace;
    if (trace) {
        // The held index names a point of the old abscissa and means nothing on a new one.
        connect(trace, &ITrace::abscissaChanged, this, &ChartTracePointWatcher::reset);
        // Gone first, it leaves the watcher without a trace, as if told none.
        connect(trace, &QObject::destroyed, this, &ChartTracePointWatcher::dataTraceChanged);
    }
    emit dataTraceChanged();
}

void ChartTracePointWatcher::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // A tick still due must not act after the stop. The recalculation below then hides the marker,
    // because canBeVisible() is false.
    if (!running) {
        m_pending = false;
        m_timer.stop();
    }
    emit runningChanged();
    recalcDomainPoint();
}

void ChartTracePointWatcher::setSweepTime(double seconds)
{
    if (fuzzyEqual(seconds, m_sweepTime))
        return;
    m_sweepTime = seconds;
    emit sweepTimeChanged();
    recalcDomainPoint();
}

// The sweep time is in seconds, the limit in milliseconds; a sweep of exactly SlowSweepMs shows no
// marker. Round diagrams are excluded because their points hold raw real and imaginary parts, not
// the fractions recalcDomainPoint() expects.
bool ChartTracePointWatcher::canBeVisible() const
{
    return m_chartTrace && m_domain && !m_domain->isRound() && m_running && m_sweepTime * 1000.0 > double(SlowSweepMs);
}

// The end is exclusive: 50 values from point 0 give index 50. A chunk that ends at the point count
// gives an index past the points, which hides the marker.
void ChartTracePointWatcher::updateLastPoint(int end)
{
    if (m_running)
        m_lastIndex = end;
    throttledRecalculate();
}

void ChartTracePointWatcher::throttledRecalculate()
{
    // While no marker can show (a sweep too short for one, a round diagram, no measurement), a
    // chunk has nothing to place: no recalculation and no timer waking the thread 30 times a second
    // for every trace. A change that lets the marker show recalculates on its own.
    if (!canBeVisible()) {
        m_pending = false;
        m_timer.stop();
        setVisible(false);
        return;
    }
    // The first request is served at once and starts the repeating timer. Two more within the same
    // interval only set the flag and share one recalculation at the tick.
    if (!m_timer.isActive()) {
        recalcDomainPoint();
        m_timer.start(timerInterval, Qt::PreciseTimer, this);
    } else {
        m_pending = true;
    }
}

void ChartTracePointWatcher::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_pending) {
        m_pending = false;
        recalcDomainPoint();
    } else {
        // A whole interval passed without a request, so the thread is no longer woken; the next
        // request is again served at once.
        m_timer.stop();
    }
}

void ChartTracePointWatcher::reset()
{
    // Changed without lastPointChanged; a marker that was showing is reported through
    // visibleChanged instead.
    m_lastPoint = QPointF(0, 0);
    m_lastIndex = -1;
    m_pending = false;
    m_timer.stop();
    setVisible(false);
    recalcDomainPoint();
}

void ChartTracePointWatcher::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void ChartTracePointWatcher::recalcDomainPoint()
{
    if (!m_chartTrace || !m_domain)
        return;
    const auto& points = m_chartTrace->tracePoints();
    // The index can outlive the points it was taken from, since the chart trace may shrink or
    // release them, so it is checked before each access.
    if (!canBeVisible() || m_lastIndex < 0 || m_lastIndex >= static_cast<int>(points.size())) {
        setVisible(false);
        return;
    }
    const Charts::TracePoint& point = points[static_cast<std::size_t>(m_lastIndex)];
    const Charts::Span xRange = m_domain->xRange();
    const Charts::Span yRange = m_domain->yRange();
    // Points are stored as fractions of the axis ranges. With a y range from -90 to 10, a stored
    // 0.25 gives 0.25 * 100 - 90 = -65.
    double x = point.x * spanWidth(xRange) + xRange.min;
    double y = point.y * spanWidth(yRange) + yRange.min;
    // Judged before clamping, since a clamped point would always lie inside. In that y range a
    // stored 1.5 gives 60, so the marker hides while its position is held at 10.
    setVisible(x >= xRange.min && x <= xRange.max && y >= yRange.min && y <= yRange.max);
    // std::clamp requires a lower bound no greater than the upper one; the inner max ensures that
    // for an inverted range.
    x = std::clamp(x, xRange.min, std::max(xRange.min, xRange.max));
    y = std::clamp(y, yRange.min, std::max(yRange.min, yRange.max));
    if (fuzzyEqual(x, m_lastPoint.x()) && fuzzyEqual(y, m_lastPoint.y()))
        return;
    m_lastPoint = QPointF(x, y);
    emit lastPointChanged();
}

} // namespace dud::core

#include <dud/core/traces/moc_charttracepointwatcher.cpp>
#include <dud/core/traces/moc_itrace.cpp>
