// A Single line on the diagram: the response window at one stimulus value, as a dashed vertical
// line between two arrows; its handles move the window's ends.
import QtQuick
import QtQuick.Shapes
import dud.coreutils

Item {
    id: root

    property int limitIndex: -1
    property var traceLimit: null
    property var selectionController: null
    property var geometry
    property color color
    property bool selected: false
    // Where the pointer rests, in this item's coordinates ((-1, -1) while it is elsewhere).
    property point pointerPosition: Qt.point(-1, -1)
    // The pointer on the line's strip.
    readonly property bool hovered: root.pointerPosition.x >= strip.x && root.pointerPosition.x <= strip.x + strip.width
                                    && root.pointerPosition.y >= strip.y
                                    && root.pointerPosition.y <= strip.y + strip.height
    readonly property real lineX: DomainUtils.toGeometryX(root.geometry, root.traceLimit ? root.traceLimit.stimulusStart : 0)
    readonly property point startPoint: Qt.point(root.lineX, DomainUtils.toGeometryY(root.geometry,
                                                 root.traceLimit ? root.traceLimit.responseStart : 0))
    readonly property point stopPoint: Qt.point(root.lineX, DomainUtils.toGeometryY(root.geometry,
                                                root.traceLimit ? root.traceLimit.responseStop : 0))
    property point _pressPosition
    property point _pressStart
    property point _pressStop

    function toValues(point) {
        return Qt.point(DomainUtils.toDomainX(root.geometry, point.x), DomainUtils.toDomainY(root.geometry, point.y))
    }
    function press(position) {
        root._pressPosition = position
        root._pressStart = root.startPoint
        root._pressStop = root.stopPoint
    }
    function changePosition(position) {
        if (!root.selected || !root.traceLimit)
            return
        const dx = position.x - root._pressPosition.x
        const dy = position.y - root._pressPosition.y
        const start = root.toValues(Qt.point(root._pressStart.x + dx, root._pressStart.y + dy))
        const stop = root.toValues(Qt.point(root._pressStop.x + dx, root._pressStop.y + dy))
        root.traceLimit.stimulusStart = start.x
        root.traceLimit.stimulusStop = start.x
        if (dy < 0) {
            root.traceLimit.responseStop = stop.y
            root.traceLimit.responseStart = start.y
        } else {
            root.traceLimit.responseStart = start.y
            root.traceLimit.responseStop = stop.y
        }
    }
    function refreshSelected() {
        root.selected = !!root.selectionController && root.selectionController.isLimitSelected(root.limitIndex)
    }

    onLimitIndexChanged: refreshSelected()
    Component.onCompleted: {
        refreshSelected()
        if (root.selectionController)
            root.selectionController.register(root)
    }
    Component.onDestruction: {
        if (root.selectionController)
            root.selectionController.unregister(root)
    }
    Connections {
        target: root.selectionController ? root.selectionController.selectionModel : null
        function onSelectionChanged() {
            root.refreshSelected()
        }
    }

    Shape {
        anchors.fill: parent
        visible: root.hovered || root.selected
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 4]
            fillColor: "transparent"
            startX: root.startPoint.x
            startY: root.startPoint.y
            PathLine {
                x: root.stopPoint.x
                y: root.stopPoint.y
            }
        }
    }
    // Arrows towards each other: up at the start (the lower response), down at the stop.
    Arrow {
        objectName: "startArrow"
        tip: root.startPoint
        up: true
    }
    Arrow {
        objectName: "stopArrow"
        tip: root.stopPoint
        up: false
    }

    MouseArea {
        id: strip
        objectName: "rangeMouseArea"
        x: root.lineX - 5
        y: Math.min(root.startPoint.y, root.stopPoint.y)
        width: 10
        height: Math.max(1, Math.abs(root.startPoint.y - root.stopPoint.y))
        preventStealing: true
        onPressed: mouse => {
            if (!root.selectionController)
                return
            if (!root.selected || mouse.modifiers === Qt.ControlModifier)
                root.selectionController.select(mouse.modifiers, root.limitIndex)
            root.selectionController.press(mapToItem(root, mouse.x, mouse.y))
        }
        onPositionChanged: mouse => {
            if (pressed && root.selected && root.selectionController)
                root.selectionController.changePosition(mapToItem(root, mouse.x, mouse.y))
        }
    }

    LimitPointDragHandler {
        id: startHandle
        objectName: "startHandle"
        visible: root.selected
        geometry: root.geometry
        position: root.startPoint
        master: value => {
            if (value.y > root.traceLimit.responseStop) {
                startHandle.slaveMode = !startHandle.slaveMode
                const oldStop = root.traceLimit.responseStop
                root.traceLimit.responseStop = value.y
                root.traceLimit.responseStart = oldStop
            } else {
                root.traceLimit.responseStart = value.y
            }
        }
        slave: value => {
            if (value.y < root.traceLimit.responseStart) {
                startHandle.slaveMode = !startHandle.slaveMode
                const oldStart = root.traceLimit.responseStart
                root.traceLimit.responseStart = value.y
                root.traceLimit.responseStop = oldStart
            } else {
                root.traceLimit.responseStop = value.y
            }
        }
    }
    LimitPointDragHandler {
        id: stopHandle
        objectName: "stopHandle"
        visible: root.selected
        geometry: root.geometry
        position: root.stopPoint
        master: value => {
            if (value.y < root.traceLimit.responseStart) {
                stopHandle.slaveMode = !stopHandle.slaveMode
                const oldStart = root.traceLimit.responseStart
                root.traceLimit.responseStart = value.y
                root.traceLimit.responseStop = oldStart
            } else {
                root.traceLimit.responseStop = value.y
            }
        }
        slave: value => {
            if (value.y > root.traceLimit.responseStop) {
                stopHandle.slaveMode = !stopHandle.slaveMode
                const oldStop = root.traceLimit.responseStop
                root.traceLimit.responseStop = value.y
                root.traceLimit.responseStart = oldStop
            } else {
                root.traceLimit.responseStart = value.y
            }
        }
    }

    component Arrow: Shape {
        property point tip
        property bool up: true
        x: tip.x - 8
        y: up ? tip.y : tip.y - 16
        width: 16
        height: 16
        ShapePath {
            strokeColor: root.color
            fillColor: root.color
            startX: 8
            startY: up ? 0 : 16
            PathLine { x: 2; y: up ? 8 : 8 }
            PathLine { x: 14; y: 8 }
            PathLine { x: 8; y: up ? 0 : 16 }
        }
    }
}
