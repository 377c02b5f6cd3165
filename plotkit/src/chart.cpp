/*
 * Draws a set of traces in one item and routes mouse input to the trace under the pointer. Refresh
 * requests set a flag that a timer tick consumes: the traces are synced and a repaint is asked
 * for. Mouse and hover events are copied into m_eventQueue; updatePaintNode matches them with
 * traces and moves them to m_responses, and a queued signal leads to handleMouseEventResponses,
 * which emits the signals of the traces and of the chart. m_eventMutex guards both lists. Zooming
 * hands a rectangle to the traces' domains, and m_isZoomed is kept in step with them.
 */
#include <dud/charts/chart.h>
#include <dud/charts/softwarepaintnode.h>
#include <dud/charts/charttracesnode.h>
#include <dud/charts/refreshpulse.h>
#include <dud/charts/tracegeometry.h>

#include <QHoverEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointingDevice>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace Charts {

namespace {

Q_LOGGING_CATEGORY(lcChart, "dud.charts.chart")

std::unique_ptr<QMouseEvent> copyEvent(QEvent::Type type, const QPointF& position,
                                       const QPointF& globalPosition, Qt::MouseButton button,
                                       Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Qt's event lives only as long as its handler call, while the queue is read at the next
    // paint, so a new event is built from the values.
    return std::make_unique<QMouseEvent>(type, position, globalPosition, button, buttons, modifiers,
                                         QPointingDevice::primaryPointingDevice());
}

} // namespace

Chart::Chart(QQuickItem* parent) : ChartItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    // The signal is emitted from updatePaintNode, which can run on the render thread. The queued
    // connection brings the handlers to the chart's own thread, after the paint step, where they
    // may add or remove traces.
    connect(this, &Chart::mouseEventResponsesReceived, this, &Chart::handleMouseEventResponses,
            Qt::QueuedConnection);
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &Chart::updateTraces);
    m_refreshTimer->setTimerType(Qt::PreciseTimer);
    // 33 ms gives about 30 ticks a second at most.
    m_refreshTimer->setInterval(33);
}

Chart::~Chart()
{
    // Members are destroyed before the QObject base drops its connections, so a trace signal
    // arriving in between would reach a dead map or list.
    for (auto& [trace, connections] : m_connections) {
        for (const auto& connection : connections)
            disconnect(connection);
    }
}

bool Chart::includes(AbstractTrace* trace) const
{
    // Compares addresses without following the pointer, so the question may be asked about a trace
    // that has since been destroyed.
    return trace && std::find(m_traces.begin(), m_traces.end(), trace) != m_traces.end();
}

void Chart::addTrace(AbstractTrace* trace)
{
    if (!trace || includes(trace))
        return;
    // The domain needs the current size at once; geometryUpdate passes on only later changes.
    trace->domain()->setSize(size());
    m_traces.push_back(trace);
    m_connections[trace] = {
        connect(trace, &AbstractTrace::zChanged, this, &Chart::resortTraces),
        connect(trace, &QObject::destroyed, this,
                [this, trace] {
                    // When destroyed is emitted the AbstractTrace part is already gone, so the
                    // pointer serves as a key here and must not be dereferenced.
                    m_connections.erase(trace);
                    eraseTrace(trace);
                }),
        connect(trace->domain(), &TraceDomain::zoomedChanged, this, &Chart::syncZoomState),
        connect(trace, &AbstractTrace::refreshRequested, this, &Chart::scheduleRefresh),
    };
    resortTraces();
    scheduleRefresh();
}

void Chart::scheduleRefresh()
{
    // However many requests arrive between two ticks, they set the same flag and cost one update.
    // A running timer is not restarted, as steady requests would then postpone its tick forever.
    m_refreshRequested = true;
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void Chart::removeTrace(AbstractTrace* trace)
{
    if (!eraseTrace(trace))
        return;
    if (const auto it = m_connections.find(trace); it != m_connections.end()) {
        for (const auto& connection : it->second)
            disconnect(connection);
        m_connections.erase(it);
    }
}

bool Chart::eraseTrace(AbstractTrace* trace)
{
    const auto it = std::find(m_traces.begin(), m_traces.end(), trace);
    if (it == m_traces.end())
        return false;
    // The trace has to leave the list before syncZoomState, which calls the domain of every listed
    // trace and would otherwise use an object being destroyed. If it was the last zoomed trace,
    // the chart's zoom ends here.
    m_traces.erase(it);
    syncZoomState();
    update();
    return true;
}

void Chart::resortTraces()
{
    std::stable_sort(m_traces.begin(), m_traces.end(),
                     [](const AbstractTrace* a, const AbstractTrace* b) { return a->z() < b->z(); });
    update();
}

void Chart::updateTraces()
{
    // Nothing changed since the last tick: the chart waits for the next request, drawing nothing.
    if (!std::exchange(m_refreshRequested, false)) {
        m_refreshTimer->stop();
        return;
    }
    // A producer's failure must neither escape into the event loop nor keep the other traces
    // from their update: each trace is guarded on its own and the frame is drawn from what the
    // buffers hold. The first failure is logged; repeating it every 33 ms would flood the log.
    const auto bringUpToDate = [this](AbstractTrace* trace) {
        try {
            trace->syncData();
        } catch (const std::exception& e) {
            // Pool threads may fail at the same moment; the exchange lets just one of them see
            // false and write the log line.
            if (!m_syncFailureLogged.exchange(true))
                qCWarning(lcChart) << "A trace failed to bring its data up to date:" << e.what();
        } catch (...) {
            if (!m_syncFailureLogged.exchange(true))
                qCWarning(lcChart) << "A trace failed to bring its data up to date";
        }
    };
    // Traces whose sync only copies settings are synced here: waking the pool for them costs more
    // than their work. Those that write their points go side by side on the pool when they are
    // several and long enough together.
    m_pointSyncs.clear();
    std::size_t points = 0;
    for (AbstractTrace* trace : m_traces) {
        if (trace->syncWritesPoints()) {
            m_pointSyncs.push_back(trace);
            points += trace->data()->array().size();
        } else {
            bringUpToDate(trace);
        }
    }
    // A single trace has nothing to run beside it and stays on this thread. blockingMap returns
    // when all traces are done, so the repaint below sees finished buffers.
    if (m_pointSyncs.size() > 1 && points >= ChartTracesNode::sideBySidePoints)
        QtConcurrent::blockingMap(m_pointSyncs, bringUpToDate);
    else
        std::for_each(m_pointSyncs.begin(), m_pointSyncs.end(), bringUpToDate);
    update();
    emit RefreshPulse::instance().chartRedrawing();
}

void Chart::geometryUpdate(const QRectF& newGeometry, const QRectF&)
{
    // An empty size is not passed on, so the domains keep the last usable one.
    if (newGeometry.size().isEmpty())
        return;
    for (AbstractTrace* trace : m_traces)
        trace->domain()->setSize(newGeometry.size());
    update();
}

QSGNode* Chart::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    const QRectF rect = boundingRect();
    // Returning null without deleting the old node would leak it. Queued events stay in the queue
    // until a paint with a real area.
    if (rect.isEmpty()) {
        delete oldNode;
        return nullptr;
    }
    const PaintRoot<ChartTracesNode> root(this, oldNode, [] { return new ChartTracesNode; });
    root.content()->update(m_traces, rect, antialiasing());

    bool answered = false;
    {
        QMutexLocker locker(&m_eventMutex);
        for (auto& event : m_eventQueue) {
            AbstractTrace* trace = traceAt(event->position(), rect);
            // A null trace is stored as well: the event hit no line, but the chart's own signals
            // still need it.
            m_responses.push_back({std::move(event), trace});
        }
        m_eventQueue.clear();
        answered = !m_responses.empty();
    }
    // Emitted after the mutex is released, because a directly connected receiver would run inside
    // the emission and could need the same mutex.
    if (answered)
        emit mouseEventResponsesReceived();
    return root.finish();
}

AbstractTrace* Chart::traceAt(const QPointF& point, const QRectF& rect) const
{
    AbstractTrace* result = nullptr;
    double best = std::numeric_limits<double>::max();
    std::vector<TracePoint> decimated;
    QList<QPointF> polyline;
    // resortTraces keeps the list in ascending z, so walking backwards starts at the top. With the
    // strict comparison below, the upper of two equally distant traces wins.
    for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it) {
        const TraceData* data = (*it)->data();
        if (!data || !data->visible() || data->drawType() != Polyline)
            continue;
        // The curve is reduced and mapped to the item's pixels much as it is for drawing, so the
        // distance is measured to the visible line. Traces of other draw types were skipped above
        // and cannot be hit.
        decimatePathByPixel(data->array(), {0, data->filledRange()->size()}, data->viewPort(),
                            data->squaredViewPort(), rect.size(), decimated);
        traceItemPolyline(decimated, {0, int(decimated.size())}, data->viewPort(), data->squaredViewPort(),
                          data->boundingX() != Unbounded, data->boundingY() != Unbounded, rect.size(),
                          polyline);
        const double distance = distancePointToPolyline(point, polyline);
        // The reach is half the width plus 3 pixels, but at least 5: a width of 2 gives 4 and is
        // raised to 5, a width of 10 gives 8.
        if (distance <= std::max(data->width() / 2.0 + 3.0, 5.0) && distance < best) {
            best = distance;
            result = *it;
        }
    }
    return result;
}

void Chart::queueMouseEvent(const QMouseEvent& event)
{
    // With no traces nothing is queued, so the chart's own mouse signals stay silent too.
    if (m_traces.empty())
        return;
    {
        QMutexLocker locker(&m_eventMutex);
        m_eventQueue.push_back(copyEvent(event.type(), event.position(), event.globalPosition(),
                                         event.button(), event.buttons(), event.modifiers()));
    }
    update();
}

void Chart::queueHoverEvent(QEvent::Type type, const QHoverEvent& event)
{
    if (m_traces.empty())
        return;
    QMutexLocker locker(&m_eventMutex);
    // A hover event carries no pressed buttons, so those remembered from the last press or release
    // fill in. No repaint is asked for here; the callers do that, and without it the queue would
    // not be read.
    m_eventQueue.push_back(copyEvent(type, event.position(), event.globalPosition(), m_lastButton,
                                     m_lastButtons, event.modifiers()));
}

void Chart::mousePressEvent(QMouseEvent* event)
{
    // Qt also sends a double-click event for this press, and mouseDoubleClickEvent queues that
    // one. Queuing both would report a second press.
    if (event->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return;
    if (m_isZoomEnabled && m_rubberBand && event->button() == Qt::LeftButton) {
        m_pressPoint = event->position().toPoint();
        m_rubberBand->begin(m_pressPoint);
    }
    m_lastPosition = event->position();
    m_lastButton = event->button();
    m_lastButtons = event->buttons();
    queueMouseEvent(*event);
    forceActiveFocus();
}

void Chart::mouseMoveEvent(QMouseEvent* event)
{
    if (m_rubberBand && m_rubberBand->isVisible())
        m_rubberBand->extend(event->position());
    ChartItem::mouseMoveEvent(event);
}

void Chart::mouseReleaseEvent(QMouseEvent* event)
{
    // The zoom is applied right here, while the release waits in the queue for a paint, so
    // handlers of released already find the chart zoomed.
    if (m_rubberBand && m_rubberBand->isVisible() && event->button() == Qt::LeftButton) {
        m_rubberBand->setVisible(false);
        if (m_rubberBand->isValid())
            zoomIn(m_rubberBand->rectangle());
    }
    m_lastButtons = event->buttons();
    m_lastButton = Qt::NoButton;
    queueMouseEvent(*event);
}

void Chart::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_lastPosition = event->position();
    m_lastButton = event->button();
    m_lastButtons = event->buttons();
    queueMouseEvent(*event);
}

void Chart::mouseUngrabEvent()
{
    // Once the grab is lost no release will come to close the band, so it is hidden without
    // zooming.
    if (m_rubberBand && m_rubberBand->isVisible())
        m_rubberBand->setVisible(false);
    ChartItem::mouseUngrabEvent();
}

void Chart::hoverEnterEvent(QHoverEvent* event)
{
    m_lastPosition = event->position();
    queueHoverEvent(QEvent::HoverEnter, *event);
    update();
}

void Chart::hoverLeaveEvent(QHoverEvent* event)
{
    m_lastPosition = event->position();
    queueHoverEvent(QEvent::HoverLeave, *event);
    update();
}

void Chart::hoverMoveEvent(QHoverEvent* event)
{
    const QPointF previous = m_lastPosition;
    m_lastPosition = event->position();
    // A repeat at the same position would cost a repaint and a search through the traces for
    // nothing new.
    if (m_traces.empty() || previous == m_lastPosition)
        return;
    // Queued as MouseMove, the type that leads to handleMouseMove; enter and leave keep their
    // hover types.
    queueHoverEvent(QEvent::MouseMove, *event);
    update();
}

bool Chart::isIncluded(AbstractTrace* trace) const
{
    return trace && includes(trace);
}

void Chart::handleMouseEventResponses()
{
    // Traces may have been removed since the last batch, so both remembered pointers are checked
    // before a handler can call through them.
    if (!includes(m_hoveredTrace))
        m_hoveredTrace = nullptr;
    if (!includes(m_pressedTrace))
        m_pressedTrace = nullptr;
    std::vector<MouseEventResponse> responses;
    {
        QMutexLocker locker(&m_eventMutex);
        // Swapping keeps the lock short and lets the handlers run without it, free to repaint or
        // to cause new events.
        responses.swap(m_responses);
    }
    for (const MouseEventResponse& response : responses) {
        switch (response.event->type()) {
        case QEvent::MouseButtonPress:
            handleMousePress(response);
            break;
        case QEvent::MouseButtonRelease:
            handleMouseRelease(response);
            break;
        case QEvent::MouseButtonDblClick:
            handleMouseDblClick(response);
            break;
        case QEvent::MouseMove:
            handleMouseMove(response);
            break;
        case QEvent::HoverEnter:
            handleHoverEnter(response);
            break;
        case QEvent::HoverLeave:
            handleHoverLeave(response);
            break;
        default:
            break;
        }
    }
}

void Chart::handleMousePress(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    // The trace hears the press first; the chart hears it when no trace was hit or when the
    // trace's handler left the event unaccepted. The pressed trace is remembered for the click
    // that may follow.
    if (isIncluded(response.trace)) {
        emit response.trace->pressed(&ev);
        m_pressedTrace = response.trace;
    } else {
        m_pressedTrace = nullptr;
        ev.setAccepted(false);
    }
    if (!ev.isAccepted())
        emit pressed(&ev);
}

void Chart::handleMouseRelease(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    // A handler may remove the trace from the chart: decide once, before any emission.
    const bool included = isIncluded(response.trace);
    if (included)
        emit response.trace->released(&ev);
    else
        ev.setAccepted(false);
    if (!ev.isAccepted())
        emit released(&ev);
    // The release handlers have run by now. If one of them removed the trace, the check in
    // handleMouseClick gives the click to the chart.
    handleMouseClick(response);
}

void Chart::handleMouseClick(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    // A click needs press and release on the same trace: pressed on one and released on another,
    // it counts as a click on the chart.
    if (isIncluded(response.trace) && response.trace == m_pressedTrace)
        emit response.trace->clicked(&ev);
    else
        ev.setAccepted(false);
    if (!ev.isAccepted()) {
        // The first event is already marked unaccepted, so the chart's handlers get a new one in
        // its initial state.
        ChartMouseEvent fresh(*response.event);
        emit clicked(&fresh);
    }
}

void Chart::handleMouseDblClick(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    // The press that made the double click was not queued, so m_pressedTrace still comes from the
    // first press of the pair.
    if (isIncluded(response.trace) && response.trace == m_pressedTrace)
        emit response.trace->doubleClicked(&ev);
    else
        ev.setAccepted(false);
    if (!ev.isAccepted())
        emit doubleClicked(&ev);
}

void Chart::handleMouseMove(const MouseEventResponse& response)
{
    // Moving along one trace, or over empty space, emits nothing. Going from one trace to another
    // first tells the old one false, then the new one true.
    if (response.trace == m_hoveredTrace)
        return;
    ChartMouseEvent ev(*response.event);
    if (m_hoveredTrace && includes(m_hoveredTrace))
        emit m_hoveredTrace->hovered(&ev, false);
    if (isIncluded(response.trace)) {
        emit response.trace->hovered(&ev, true);
        m_hoveredTrace = response.trace;
    } else {
        m_hoveredTrace = nullptr;
    }
}

void Chart::handleHoverEnter(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    if (isIncluded(response.trace)) {
        emit response.trace->hovered(&ev, true);
        m_hoveredTrace = response.trace;
    }
    // Unlike a press, entering is reported to the chart whether or not a trace has taken the
    // event.
    emit hovered(&ev, true);
}

void Chart::handleHoverLeave(const MouseEventResponse& response)
{
    ChartMouseEvent ev(*response.event);
    if (isIncluded(response.trace)) {
        emit response.trace->hovered(&ev, false);
        m_hoveredTrace = nullptr;
    }
    emit hovered(&ev, false);
}

void Chart::setIsZoomEnabled(bool enabled)
{
    if (m_isZoomEnabled == enabled)
        return;
    m_isZoomEnabled = enabled;
    emit isZoomEnabledChanged();
    if (!enabled && m_isZoomed)
        zoomReset();
}

void Chart::setRubberBand(ZoomDelegate* rubberBand)
{
    if (m_rubberBand == rubberBand)
        return;
    if (!rubberBand)
        zoomReset();
    m_rubberBand = rubberBand;
    emit rubberBandChanged(rubberBand);
}

void Chart::setIsZoomed(bool zoomed)
{
    if (m_isZoomed == zoomed)
        return;
    m_isZoomed = zoomed;
    emit isZoomedChanged(zoomed);
}

void Chart::zoomIn(QRectF rect)
{
    setIsZoomed(true);
    for (AbstractTrace* trace : m_traces)
        trace->domain()->zoomIn(rect);
    // Runs the tick now, so a pending request need not wait for the timer.
    updateTraces();
    emit zoomedIn();
}

void Chart::zoomReset()
{
    if (!m_isZoomed)
        return;
    // The flag must fall before the domains are reset: each reset can call syncZoomState, which
    // would find no zoomed trace at the last one and start this method again.
    setIsZoomed(false);
    for (AbstractTrace* trace : m_traces)
        trace->domain()->zoomReset();
    updateTraces();
}

void Chart::syncZoomState()
{
    if (!m_isZoomed)
        return;
    // The chart stays zoomed while one trace is: of two zoomed traces, the first to be reset
    // changes nothing, the second ends the zoom.
    const bool anyZoomed = std::any_of(m_traces.begin(), m_traces.end(),
                                       [](AbstractTrace* trace) { return trace->domain()->isZoomed(); });
    if (!anyZoomed)
        zoomReset();
}

} // namespace Charts
