// The marker read-out lists of every trace of a diagram: each list placed on its own (Off), all
// in one column (Vertical), or in one row after the active trace's numbers (Horizontal). The lists
// keep within the diagram and out of the reserved area (the test captions): beside it while the room
// there holds them, their rows wrapped to it, else below it. Beside a round (Smith or polar) chart
// they stand in the room left or right of it while that holds them, their rows wrapped to it. In a
// small diagram the lists are compact.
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
    readonly property int gap: root.compact ? 1 : 4
    // The square a round chart is drawn in, in this item's coordinates; empty for a rectangular one.
    property rect roundChartArea: Qt.rect(0, 0, 0, 0)
    // The chart shows only round traces (whatever its size): the lists may stand beside its square.
    property bool roundOnly: false
    readonly property bool hasRoundChartArea: root.roundChartArea.width > 0 && root.roundChartArea.height > 0
    // Lower lines and smaller type where the full-size lists would take most of the chart.
    readonly property bool compact: root.width < 400 || root.height < 240
    // Narrower than a marker's number and abscissa with a value beside (many diagrams in a window):
    // the free lists show the values alone, one marker a line, in the markers' order.
    readonly property bool valuesOnly: root.width < 180
    // Too low for a gap between the lines of a row (a 4 x 4 layout): the rows' lines stand closer.
    readonly property bool closeLines: root.compact && root.height < 120

    // The width the shown lists take beside a round chart: the narrowest at which each keeps within
    // the height below the captions, 0 while none shows a marker. The room a round chart is to leave
    // beside it for them.
    readonly property real besideRoundWidth: {
        // Only beside a round chart: a rectangular one with hundreds of traces does not look at
        // every list each time one comes.
        if (!root.roundOnly)
            return 0
        const below = root.hasReservedArea ? root.reservedArea.y + root.reservedArea.height + root.gap : 0
        const height = root.height - below
        let widest = 0
        if (aligned.visible) {
            for (let i = 0; i < flow.children.length; ++i) {
                const list = flow.children[i]
                if (list.visible && list.markers && list.markers.size > 0 && list.minimumWidth !== undefined)
                    widest = Math.max(widest, activeNumbers.minimumWidth)
            }
            return widest
        }
        for (let i = 0; i < root.children.length; ++i) {
            const list = root.children[i]
            if (list.objectName === "freeMarkerList" && list.visible && list.markers && list.markers.size > 0)
                widest = Math.max(widest, list.widthToFit(height))
        }
        return widest
    }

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
    function placement(storedX, storedY, naturalWidth, minimumWidth) {
        const beside = root.besideRoundChart(storedX, naturalWidth, minimumWidth)
        const room = beside ? beside.maximumWidth : root.width
        const width = Math.min(naturalWidth, room)
        const x = beside ? beside.x : Math.max(0, Math.min(Math.max(0, storedX), root.width - width))
        const place = { x: x, maximumWidth: beside ? beside.maximumWidth : root.width - x, top: 0 }
        if (!root.hasReservedArea)
            return place
        const area = root.reservedArea
        const left = area.x - root.gap
        if (Math.max(0, storedY) >= area.y + area.height || x + width <= left || x >= area.x + area.width)
            return place
        if (beside) {
            // Beside a round chart the list keeps its room there: below the captions.
            place.top = area.y + area.height + root.gap
        } else if (left >= width) {
            place.x = Math.min(x, left - width)
            place.maximumWidth = left - place.x
        } else if (left - x >= minimumWidth) {
            // Wrapped to the room beside the caption: below it, the list could reach past the bottom.
            place.maximumWidth = left - x
        } else {
            place.top = area.y + area.height + root.gap
        }
        return place
    }
    // Left or right of a round chart (right when stored there) where that room holds the list's
    // narrowest width: its x and how wide it may grow; null where it does not.
    function besideRoundChart(storedX, naturalWidth, minimumWidth) {
        if (!root.hasRoundChartArea)
            return null
        const area = root.roundChartArea
        const left = area.x - root.gap
        const right = root.width - (area.x + area.width) - root.gap
        if (right >= minimumWidth && (storedX >= area.x + area.width || left < minimumWidth)) {
            const width = Math.min(naturalWidth, right)
            return { x: root.width - width, maximumWidth: right }
        }
        if (left >= minimumWidth)
            return { x: 0, maximumWidth: left }
        return null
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
            readonly property var place: root.placement(free.storedX, free.storedY, free.naturalWidth,
                                                        free.minimumWidth)
            trace: free.model.trace
            objectName: "freeMarkerList"
            compact: root.compact
            closeLines: root.closeLines
            showNumbers: !root.valuesOnly
            visible: root.isShown(free.trace)
            maximumWidth: free.place.maximumWidth
            maximumHeight: root.height - free.place.top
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
                                                    aligned.naturalWidth, activeNumbers.minimumWidth)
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
                         && !root.valuesOnly
                trace: root.activeTrace
                showResponse: false
                compact: root.compact
                closeLines: root.closeLines
                maximumWidth: aligned.place.maximumWidth
                maximumHeight: root.height - aligned.place.top - activeNumbers.y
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
                    showNumbers: root.effectiveAlignment === TraceMarkersListsView.Alignment.Vertical && !root.valuesOnly
                    compact: root.compact
                    closeLines: root.closeLines
                    maximumWidth: aligned.place.maximumWidth
                    // Below the lists before it in the group: the markers whose rows the rest of the
                    // chart holds whole.
                    maximumHeight: root.height - aligned.place.top - alignedList.y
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
