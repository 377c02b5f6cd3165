// The marker read-out lists of every trace of a diagram: each list placed on its own (Off), all
// in one column (Vertical), or in one row after the active trace's numbers (Horizontal).
import QtQuick

Item {
    id: root

    enum Alignment { Off, Horizontal, Vertical }

    required property var diagram
    required property var traceCollection
    required property var activeTrace
    property bool showActiveOnly: false
    property int alignment: TraceMarkersListsView.Alignment.Off

    readonly property var traces: root.diagram ? root.diagram.displayedTraces : null
    readonly property int effectiveAlignment: !root.traces || root.traces.rowCount() === 0
                                              ? TraceMarkersListsView.Alignment.Off : root.alignment

    // Where the aligned group is placed; (-1, -1) while it has no place of its own yet. It starts
    // from the first trace's list position and is forgotten when the lists go back to their own.
    property point alignedPosition: Qt.point(-1, -1)

    onEffectiveAlignmentChanged: Qt.callLater(root.placeAlignedGroup)

    function placeAlignedGroup() {
        if (root.effectiveAlignment === TraceMarkersListsView.Alignment.Off) {
            root.alignedPosition = Qt.point(-1, -1)
            return
        }
        if (root.alignedPosition.x >= 0 && root.alignedPosition.y >= 0)
            return
        const first = displayed.count > 0 && displayed.objectAt(0) ? displayed.objectAt(0).trace : null
        if (first && first.viewProperties)
            root.alignedPosition = Qt.point(Math.max(0, first.viewProperties.markerListPositionX),
                                            Math.max(0, first.viewProperties.markerListPositionY))
    }
    function alignedAt(position, room) {
        return Math.max(0, Math.min(position >= 0 ? position : 0, room))
    }

    function isShown(trace) {
        return trace && trace.visible && (!root.showActiveOnly || trace === root.activeTrace)
    }
    function activate(trace) {
        if (root.diagram && trace)
            root.diagram.activateTrace(trace)
    }

    // Off: each trace's list at the place stored in its view properties.
    Repeater {
        model: root.effectiveAlignment === TraceMarkersListsView.Alignment.Off ? root.traces : null
        delegate: MarkerListView {
            id: free
            required property var model
            trace: free.model.trace
            objectName: "freeMarkerList"
            visible: root.isShown(free.trace)
            x: free.trace.viewProperties.markerListPositionX >= 0 ? free.trace.viewProperties.markerListPositionX : 0
            y: free.trace.viewProperties.markerListPositionY >= 0 ? free.trace.viewProperties.markerListPositionY : 0
            onTraceActivated: trace => root.activate(trace)

            DragHandler {
                target: free
                xAxis.minimum: 0
                xAxis.maximum: root.width - free.width
                yAxis.minimum: 0
                yAxis.maximum: root.height - free.height
                onActiveChanged: if (!active) {
                    free.trace.viewProperties.markerListPositionX = free.x
                    free.trace.viewProperties.markerListPositionY = free.y
                }
            }
        }
    }

    // The displayed traces in their order: the first one gives the aligned group its first place.
    Instantiator {
        id: displayed
        model: root.traces
        delegate: QtObject {
            required property var trace
        }
    }

    // Vertical and Horizontal: one draggable group, held inside the diagram at its place.
    Item {
        id: aligned
        objectName: "alignedMarkerLists"
        visible: root.effectiveAlignment !== TraceMarkersListsView.Alignment.Off
        width: flow.implicitWidth
        height: flow.implicitHeight
        x: root.alignedAt(root.alignedPosition.x, root.width - aligned.width)
        y: root.alignedAt(root.alignedPosition.y, root.height - aligned.height)

        Grid {
            id: flow
            columns: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical ? 1 : -1
            rows: root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal ? 1 : -1
            spacing: 8

            MarkerListView {
                objectName: "activeNumbers"
                visible: root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal && root.activeTrace
                trace: root.activeTrace
                showResponse: false
                onTraceActivated: trace => root.activate(trace)
            }
            Repeater {
                model: aligned.visible ? root.traces : null
                delegate: MarkerListView {
                    id: alignedList
                    required property var model
                    trace: alignedList.model.trace
                    objectName: "alignedMarkerList"
                    visible: root.isShown(alignedList.trace)
                    showNumbers: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
                    onTraceActivated: trace => root.activate(trace)
                }
            }
        }

        DragHandler {
            xAxis.minimum: 0
            xAxis.maximum: root.width - aligned.width
            yAxis.minimum: 0
            yAxis.maximum: root.height - aligned.height
            onActiveChanged: if (!active) {
                root.alignedPosition = Qt.point(aligned.x, aligned.y)
                aligned.x = Qt.binding(() => root.alignedAt(root.alignedPosition.x, root.width - aligned.width))
                aligned.y = Qt.binding(() => root.alignedAt(root.alignedPosition.y, root.height - aligned.height))
            }
        }
    }
}
