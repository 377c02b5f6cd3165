// The two lines of a trace's search range on a rectangular diagram, dragged at their handles on
// the bottom edge; the parts of the chart outside the range are shaded while one is dragged.
import QtQuick
import QtQuick.Shapes
import dud.controls as Dud
import dud.coreutils
import dud.icons

Item {
    id: root

    required property var markers
    required property var domain
    required property color traceColor
    // Where the pointer rests, in this item's coordinates ((-1, -1) while it is elsewhere). The
    // diagram hands it in from its one hover handler: the handles need no hover area of their own,
    // so Qt's hover walk of every frame passes them by.
    property point pointerPosition: Qt.point(-1, -1)

    readonly property var rangeLine: root.markers && root.markers.searchRangeLines
                                     ? root.markers.searchRangeLines.rangeLine : null
    readonly property bool linesVisible: root.markers && root.markers.searchRangeLines
                                         ? root.markers.searchRangeLines.linesVisible : false
    readonly property bool dragging: startHandle.dragging || stopHandle.dragging
    readonly property var geometry: ({
        xRange: root.domain ? root.domain.xRange : { min: 0, max: 1 },
        width: root.width,
        logarithmicX: root.domain ? root.domain.isLogX : false
    })

    function toPixel(value) {
        return DomainUtils.toGeometryX(root.geometry, value)
    }
    function toValue(pixel) {
        return DomainUtils.toDomainX(root.geometry, pixel)
    }

    // Shading left of the start line and right of the stop line, beneath the handles.
    Rectangle {
        visible: root.dragging
        x: 0
        width: MathUtils.bound(startHandle.x, 0, root.width)
        height: root.height
        color: Dud.ColorsDUD.searchRangeIndicatorColor
    }
    Rectangle {
        visible: root.dragging
        x: MathUtils.bound(stopHandle.x, 0, root.width)
        width: root.width - x
        height: root.height
        color: Dud.ColorsDUD.searchRangeIndicatorColor
    }

    component Handle: Item {
        id: handle

        // true: this handle drives the start line (its role may change during a drag).
        required property bool isStart
        property bool drivesStart: handle.isStart
        readonly property bool dragging: area.pressed
        readonly property real value: root.rangeLine ? (handle.drivesStart ? root.rangeLine.start
                                                                          : root.rangeLine.stop) : 0
        // The pointer is on the icon as drawn (grown while it is on it). Set when the pointer or
        // the handle moves rather than bound: the icon's size follows it.
        property bool hovered: false

        function updateHovered() {
            const p = root.pointerPosition
            const left = handle.x + (handle.width - icon.width) / 2
            handle.hovered = p.x >= left && p.x <= left + icon.width && p.y >= root.height - icon.height
                             && p.y <= root.height
        }

        function apply(x) {
            const line = root.rangeLine
            if (!line)
                return
            if (handle.drivesStart) {
                if (x > line.stop) {
                    handle.drivesStart = false
                    const oldStop = line.stop
                    line.stop = x
                    line.start = oldStop
                } else {
                    line.start = x
                }
            } else {
                if (x < line.start) {
                    handle.drivesStart = true
                    const oldStart = line.start
                    line.start = x
                    line.stop = oldStart
                } else {
                    line.stop = x
                }
            }
        }

        x: root.toPixel(handle.value)
        width: 1
        height: root.height
        opacity: handle.x < 0 || handle.x > root.width ? 0 : 1
        onXChanged: handle.updateHovered()
        onHeightChanged: handle.updateHovered()

        Connections {
            target: root
            function onPointerPositionChanged() {
                handle.updateHovered()
            }
        }

        // Dashed stroke (3 on, 4 off) from the top down to the handle icon: one shape, however
        // tall the chart.
        Shape {
            visible: root.dragging || root.linesVisible
            x: 0
            width: 1
            height: Math.max(0, root.height - icon.height)
            ShapePath {
                strokeColor: root.traceColor
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [3, 4]
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                startX: 0.5
                startY: 0
                PathLine { x: 0.5; y: Math.max(0, root.height - icon.height) }
            }
        }
        Dud.ColorImage {
            id: icon
            objectName: "handleIcon"
            readonly property int side: root.dragging || handle.hovered ? 18 : 12
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: side
            height: side
            source: Icons.inactiveMarker
            sourceSize: Qt.size(side, side)
            rotation: 180
            color: root.traceColor

            MouseArea {
                id: area
                anchors.fill: parent
                // A cursor of its own only under the pointer: the hover walk passes the handle by.
                cursorShape: area.pressed || handle.hovered ? Qt.SizeHorCursor : undefined
                onPositionChanged: mouse => {
                    if (pressed)
                        handle.apply(root.toValue(mapToItem(root, mouse.x, mouse.y).x))
                }
                onReleased: handle.drivesStart = handle.isStart
            }
        }
    }

    Handle {
        id: startHandle
        objectName: "startHandle"
        isStart: true
    }
    Handle {
        id: stopHandle
        objectName: "stopHandle"
        isStart: false
    }
}
