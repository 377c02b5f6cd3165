// The chart item: draws its traces, refreshes them at most every 33 ms while they change, answers
// mouse input per trace and zooms by rubber band.
#pragma once

#include <dud/charts/abstracttrace.h>
#include <dud/charts/chartitem.h>
#include <dud/charts/chartmouseevent.h>
#include <dud/charts/zoomdelegate.h>

#include <QMutex>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class QMouseEvent;

namespace Charts {

// Pairs an event with the trace it concerns. The event is owned, so a response can be moved but
// not copied, and destroying one needs the full QMouseEvent type. The trace is not owned and is
// null by default.
struct MouseEventResponse
{
    std::unique_ptr<QMouseEvent> event;
    AbstractTrace* trace = nullptr;
};

class PLOTKIT_EXPORT Chart : public ChartItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isZoomed READ isZoomed NOTIFY isZoomedChanged)
    Q_PROPERTY(bool isZoomEnabled READ isZoomEnabled WRITE setIsZoomEnabled NOTIFY isZoomEnabledChanged)
    Q_PROPERTY(Charts::ZoomDelegate* rubberBand READ rubberBand WRITE setRubberBand NOTIFY rubberBandChanged)

public:
    explicit Chart(QQuickItem* parent = nullptr);
    ~Chart() override;

    Q_INVOKABLE void addTrace(Charts::AbstractTrace* trace);
    Q_INVOKABLE void removeTrace(Charts::AbstractTrace* trace);
    Q_INVOKABLE void zoomIn(QRectF rect);
    Q_INVOKABLE void zoomReset();

    bool includes(AbstractTrace* trace) const;
    bool isZoomed() const { return m_isZoomed; }
    bool isZoomEnabled() const { return m_isZoomEnabled; }
    ZoomDelegate* rubberBand() const { return m_rubberBand; }
    void setIsZoomEnabled(bool enabled);
    void setRubberBand(ZoomDelegate* rubberBand);

    void geometryUpdate(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void mouseEventResponsesReceived();
    void rubberBandChanged(QQuickItem* rubberBand);
    void isZoomedChanged(bool isZoomed);
    void isZoomEnabledChanged();
    void zoomedIn();
    void clicked(Charts::ChartMouseEvent* event);
    void hovered(Charts::ChartMouseEvent* event, bool state);
    void pressed(Charts::ChartMouseEvent* event);
    void released(Charts::ChartMouseEvent* event);
    void doubleClicked(Charts::ChartMouseEvent* event);

protected:
    // With a threaded render loop this runs on the render thread while the GUI thread waits, so
    // members can be read here, but scene-graph nodes must not be touched from the GUI side.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Qt Quick calls this when the item loses the mouse grab, for instance to another item. No
    // release need follow, so a press in progress has to end here too.
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    bool eraseTrace(AbstractTrace* trace);
    void resortTraces();
    void updateTraces();
    void scheduleRefresh();
    void queueMouseEvent(const QMouseEvent& event);
    // The queue stores mouse events alone, so the type passed here is what tells enter, move and
    // leave apart later.
    void queueHoverEvent(QEvent::Type type, const QHoverEvent& event);
    void handleMouseEventResponses();
    void handleMousePress(const MouseEventResponse& response);
    void handleMouseRelease(const MouseEventResponse& response);
    void handleMouseClick(const MouseEventResponse& response);
    void handleMouseDblClick(const MouseEventResponse& response);
    void handleMouseMove(const MouseEventResponse& response);
    void handleHoverEnter(const MouseEventResponse& response);
    void handleHoverLeave(const MouseEventResponse& response);
    void setIsZoomed(bool zoomed);
    void syncZoomState();
    AbstractTrace* traceAt(const QPointF& point, const QRectF& rect) const;
    bool isIncluded(AbstractTrace* trace) const;

    std::vector<AbstractTrace*> m_traces;
    // The traces of a refresh whose sync writes points; kept to reuse its storage.
    std::vector<AbstractTrace*> m_pointSyncs;
    // Keyed by trace, so that the four connections of one can be cut without touching those of the
    // others.
    std::unordered_map<AbstractTrace*, std::array<QMetaObject::Connection, 4>> m_connections;
    // Filled on the GUI thread, drained during scene-graph synchronisation and back.
    QMutex m_eventMutex;
    // Holds events of its own, because the one Qt passes to a handler is valid just for that call
    // while these are handled later.
    std::vector<std::unique_ptr<QMouseEvent>> m_eventQueue;
    std::vector<MouseEventResponse> m_responses;
    QPointF m_lastPosition;
    Qt::MouseButton m_lastButton = Qt::NoButton;
    Qt::MouseButtons m_lastButtons = Qt::NoButton;
    // Runs while refreshes are asked for; a tick with nothing asked since the last one stops it.
    QTimer* m_refreshTimer = nullptr;
    // Several requests between two ticks set the same flag, so together they cost one refresh.
    bool m_refreshRequested = false;
    bool m_isZoomed = false;
    bool m_isZoomEnabled = false;
    // Becomes null by itself when the delegate is destroyed, so it has to be tested before each
    // use.
    QPointer<ZoomDelegate> m_rubberBand;
    QPoint m_pressPoint;
    // Neither owned nor guarded, like m_pressedTrace: a trace that leaves the chart must be
    // cleared from both, or a later hover leave or release would use a dangling pointer.
    AbstractTrace* m_hoveredTrace = nullptr;
    AbstractTrace* m_pressedTrace = nullptr;
    // Atomic because traces may be synced side by side on pool threads, where more than one can
    // fail at the same time.
    std::atomic<bool> m_syncFailureLogged{false};
};

} // namespace Charts
