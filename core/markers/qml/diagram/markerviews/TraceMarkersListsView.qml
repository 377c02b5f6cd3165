// The marker read-out lists of every trace of a diagram: each list placed on its own (Off), all
// in one column (Vertical), or in one row after the active trace's numbers (Horizontal). The lists
// keep within the diagram and out of the reserved area (the test captions): beside it while the room
// there holds them, their rows wrapped to it, else below it.
import QtQuick

Item {
    id: root

    enum Alignment { Off, Horizontal, Vertical }

    required property var diagram
    required property var traceCollection
    required property var activeTrace
    property bool showActiveOnly: false
    property int alignment: TraceMarkersListsView.Alignment.Off

    // The area the lists keep out of, in this item's coordinates; empty for none.
    property rect reservedArea: Qt.rect(0, 0, 0, 0)
    readonly property bool hasReservedArea: root.reservedArea.width > 0 && root.reservedArea.height > 0
    readonly property int gap: 4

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
    // Where a list stored at (storedX, storedY) that is naturalWidth wide on one line goes across,
    // how wide it may grow (its rows wrap to that only in a diagram narrower than they are) and the
    // highest it may stand: moved left as far as the diagram's right edge needs, and beside the
    // reserved area when it fits there on one line, else below it.
    function placement(storedX, storedY, naturalWidth) {
        const width = Math.min(naturalWidth, root.width)
        const x = Math.max(0, Math.min(Math.max(0, storedX), root.width - width))
        const place = { x: x, maximumWidth: root.width - x, top: 0 }
        if (!root.hasReservedArea)
            return place
        const area = root.reservedArea
        const left = area.x - root.gap
        if (Math.max(0, storedY) >= area.y + area.height || x + width <= left || x >= area.x + area.width)
            return place
        if (left >= width) {
            place.x = Math.min(x, left - width)
            place.maximumWidth = left - place.x
        } else {
            place.top = area.y + area.height + root.gap
        }
        return place
    }
    function placedY(storedY, place, height) {
        return Math.max(place.top, Math.min(Math.max(0, storedY), root.height - height))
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
            readonly property real storedX: free.trace.viewProperties.markerListPositionX
            readonly property real storedY: free.trace.viewProperties.markerListPositionY
            readonly property var place: root.placement(free.storedX, free.storedY, free.naturalWidth)
            trace: free.model.trace
            objectName: "freeMarkerList"
            visible: root.isShown(free.trace)
            maximumWidth: free.place.maximumWidth
            x: free.place.x
            y: root.placedY(free.storedY, free.place, free.height)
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
                    free.x = Qt.binding(() => free.place.x)
                    free.y = Qt.binding(() => root.placedY(free.storedY, free.place, free.height))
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
    // The column, or the row that goes on over further lines where the diagram ends.
    Item {
        id: aligned
        objectName: "alignedMarkerLists"
        // On one line: the widest list of the column, or the row's lists side by side.
        readonly property real naturalWidth: {
            const vertical = root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical
            let width = 0
            let parts = 0
            for (let i = 0; i < flow.children.length; ++i) {
                const list = flow.children[i]
                if (!list.visible || list.naturalWidth === undefined || list.naturalWidth <= 0)
                    continue
                width = vertical ? Math.max(width, list.naturalWidth) : width + list.naturalWidth
                ++parts
            }
            return vertical ? width : width + Math.max(0, parts - 1) * flow.spacing
        }
        readonly property var place: root.placement(root.alignedPosition.x, root.alignedPosition.y,
                                                    aligned.naturalWidth)
        visible: root.effectiveAlignment !== TraceMarkersListsView.Alignment.Off
        width: flow.implicitWidth
        height: flow.implicitHeight
        x: aligned.place.x
        y: root.placedY(root.alignedPosition.y, aligned.place, aligned.height)

        Flow {
            id: flow
            width: aligned.place.maximumWidth
            flow: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical ? Flow.TopToBottom
                                                                                       : Flow.LeftToRight
            spacing: 8

            MarkerListView {
                id: activeNumbers
                objectName: "activeNumbers"
                visible: root.effectiveAlignment === TraceMarkersListsView.Alignment.Horizontal && root.activeTrace
                trace: root.activeTrace
                showResponse: false
                maximumWidth: aligned.place.maximumWidth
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
                    maximumWidth: aligned.place.maximumWidth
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
                aligned.x = Qt.binding(() => aligned.place.x)
                aligned.y = Qt.binding(() => root.placedY(root.alignedPosition.y, aligned.place, aligned.height))
            }
        }
    }
}
