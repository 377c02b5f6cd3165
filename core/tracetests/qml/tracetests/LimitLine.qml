// A Max or Min line on the diagram: shaded towards the side it forbids; pressed and dragged
// while selected it moves with the other selected lines; its handles move one end each.
import QtQuick
import dud.charts
import dud.controls as Dud
import dud.core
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
    // The pointer within 10 pixels of the drawn segment.
    readonly property bool near: root.pointerPosition.x >= 0 && root.pointerPosition.x <= root.width
                                 && root.pointerPosition.y >= 0 && root.pointerPosition.y <= root.height
                                 && root.distanceTo(root.pointerPosition.x, root.pointerPosition.y) <= 10
    readonly property bool hovered: root.near || startHandle.hovered || stopHandle.hovered
    readonly property bool pressed: mouseArea.pressed
    readonly property point startPoint: root.toPixels(root.traceLimit ? root.traceLimit.stimulusStart : 0,
                                                      root.traceLimit ? root.traceLimit.responseStart : 0)
    readonly property point stopPoint: root.toPixels(root.traceLimit ? root.traceLimit.stimulusStop : 0,
                                                     root.traceLimit ? root.traceLimit.responseStop : 0)
    property point _pressPosition
    property point _pressStart
    property point _pressStop

    function toPixels(x, y) {
        return Qt.point(DomainUtils.toGeometryX(root.geometry, x), DomainUtils.toGeometryY(root.geometry, y))
    }
    function toValues(point) {
        return Qt.point(DomainUtils.toDomainX(root.geometry, point.x), DomainUtils.toDomainY(root.geometry, point.y))
    }
    function setStart(point) {
        root.traceLimit.stimulusStart = point.x
        root.traceLimit.responseStart = point.y
    }
    function setStop(point) {
        root.traceLimit.stimulusStop = point.x
        root.traceLimit.responseStop = point.y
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
        // Moving right, the stop goes first so that the start is never dragged along.
        if (dx > 0) {
            root.setStop(stop)
            root.setStart(start)
        } else {
            root.setStart(start)
            root.setStop(stop)
        }
    }
    // Distance in pixels from a point to the drawn segment.
    function distanceTo(x, y) {
        const ax = root.startPoint.x, ay = root.startPoint.y
        const bx = root.stopPoint.x, by = root.stopPoint.y
        const lengthSquared = (bx - ax) * (bx - ax) + (by - ay) * (by - ay)
        const t = lengthSquared === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / lengthSquared))
        const px = ax + t * (bx - ax), py = ay + t * (by - ay)
        return Math.sqrt((x - px) * (x - px) + (y - py) * (y - py))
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
        function onModelChanged() {
            root.refreshSelected()
        }
    }

    LinearCurveTransform {
        id: linear
    }
    LogarithmicCurveTransform {
        id: logarithmic
        decibel: root.geometry && root.geometry.width > 0
                 ? (root.geometry.xRange.max - root.geometry.xRange.min) / root.geometry.width : 1
        pointCount: Math.min(Math.ceil(Math.abs(root.stopPoint.y - root.startPoint.y)), root.geometry.height)
    }
    FillRectProvider {
        id: fill
    }

    GradientCurve {
        objectName: "limitCurve"
        anchors.fill: parent
        p1: root.startPoint
        p2: root.stopPoint
        lineWidth: 2
        containsMouseMargin: 10
        shape: fill
        upDirection: !!root.traceLimit && root.traceLimit.type === TraceLimitEnums.TraceLimitType.Max
        geometryTransform: root.geometry && root.geometry.logarithmicX ? logarithmic : linear
        clip: true
        color: root.hovered || root.pressed ? root.color
             : Dud.ColorsDUD.isDark ? Qt.darker(root.color, 1.5) : Qt.lighter(root.color, 1.5)
    }

    MouseArea {
        id: mouseArea
        objectName: "limitMouseArea"

        anchors.fill: parent
        preventStealing: true
        onPositionChanged: mouse => {
            if (pressed && root.selected && root.selectionController)
                root.selectionController.changePosition(Qt.point(mouse.x, mouse.y))
        }
        onPressed: mouse => {
            if (root.distanceTo(mouse.x, mouse.y) > 10) {
                mouse.accepted = false
                return
            }
            if (!root.selectionController)
                return
            // Clicking an unselected line selects it first; a Control click toggles it.
            if (!root.selected || mouse.modifiers === Qt.ControlModifier)
                root.selectionController.select(mouse.modifiers, root.limitIndex)
            root.selectionController.press(Qt.point(mouse.x, mouse.y))
        }
    }

    LimitPointDragHandler {
        id: startHandle
        objectName: "startHandle"
        readonly property bool hovered: false
        visible: root.selected
        geometry: root.geometry
        position: root.startPoint
        master: value => {
            if (value.x > root.traceLimit.stimulusStop) {
                // The start passes the stop: the handle moves the stop from now on.
                startHandle.slaveMode = !startHandle.slaveMode
                const oldStop = root.traceLimit.stimulusStop
                const start = root.traceLimit.responseStart
                root.traceLimit.responseStart = root.traceLimit.responseStop
                root.traceLimit.stimulusStop = value.x
                root.traceLimit.stimulusStart = oldStop
                root.traceLimit.responseStop = value.y
            } else {
                root.setStart(value)
            }
        }
        slave: value => {
            if (value.x < root.traceLimit.stimulusStart) {
                startHandle.slaveMode = !startHandle.slaveMode
                const oldStart = root.traceLimit.stimulusStart
                const stop = root.traceLimit.responseStop
                root.traceLimit.responseStop = root.traceLimit.responseStart
                root.traceLimit.stimulusStart = value.x
                root.traceLimit.stimulusStop = oldStart
                root.traceLimit.responseStart = stop
                root.traceLimit.responseStart = value.y
            } else {
                root.setStop(value)
            }
        }
    }
    LimitPointDragHandler {
        id: stopHandle
        objectName: "stopHandle"
        readonly property bool hovered: false
        visible: root.selected
        geometry: root.geometry
        position: root.stopPoint
        master: value => {
            if (value.x < root.traceLimit.stimulusStart) {
                stopHandle.slaveMode = !stopHandle.slaveMode
                const oldStart = root.traceLimit.stimulusStart
                const stop = root.traceLimit.responseStop
                root.traceLimit.responseStop = root.traceLimit.responseStart
                root.traceLimit.stimulusStart = value.x
                root.traceLimit.stimulusStop = oldStart
                root.traceLimit.responseStart = value.y
            } else {
                root.setStop(value)
            }
        }
        slave: value => {
            if (value.x > root.traceLimit.stimulusStop) {
                stopHandle.slaveMode = !stopHandle.slaveMode
                const oldStop = root.traceLimit.stimulusStop
                const start = root.traceLimit.responseStart
                root.traceLimit.responseStart = root.traceLimit.responseStop
                root.traceLimit.stimulusStop = value.x
                root.traceLimit.stimulusStart = oldStop
                root.traceLimit.responseStop = value.y
            } else {
                root.setStart(value)
            }
        }
    }
}
