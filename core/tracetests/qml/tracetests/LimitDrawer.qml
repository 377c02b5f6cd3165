// The surface on which the user draws Max or Min limit lines: each click after the first adds a
// line from the previous click, so clicks draw a chain of joined lines; a rubber band follows the
// pointer from the previous click.
import QtQuick
import dud.charts
import dud.core
import dud.coreutils

Item {
    id: root

    // The chart trace's domain of the trace drawn on.
    property var domain: null
    property color color: "black"
    readonly property alias drawing: controller.drawing
    readonly property alias controller: controller
    // The previous click in values; (0, 0) stands for none.
    property point previousPoint: Qt.point(0, 0)
    readonly property bool hasPrevious: root.previousPoint.x !== 0 || root.previousPoint.y !== 0
    readonly property var geometry: ({
        xRange: root.domain ? root.domain.xRange : { min: 0, max: 1 },
        yRange: root.domain ? root.domain.yRange : { min: 0, max: 1 },
        width: root.width,
        height: root.height,
        logarithmicX: !!root.domain && root.domain.isLogX
    })

    onEnabledChanged: {
        if (!root.enabled)
            root.previousPoint = Qt.point(0, 0)
    }

    LimitDrawingController {
        id: controller
    }

    LinearCurveTransform {
        id: linear
    }
    LogarithmicCurveTransform {
        id: logarithmic
        decibel: root.width > 0 ? (root.geometry.xRange.max - root.geometry.xRange.min) / root.width : 1
        pointCount: root.height / 2
    }

    Curve {
        objectName: "rubberBand"
        anchors.fill: parent
        visible: root.hasPrevious && mouseArea.containsMouse
        p1: Qt.point(DomainUtils.toGeometryX(root.geometry, root.previousPoint.x),
                     DomainUtils.toGeometryY(root.geometry, root.previousPoint.y))
        p2: Qt.point(mouseArea.mouseX, mouseArea.mouseY)
        lineWidth: 2
        color: root.color
        geometryTransform: root.geometry.logarithmicX ? logarithmic : linear
    }

    MouseArea {
        id: mouseArea
        objectName: "drawerMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.CrossCursor
        onClicked: mouse => {
            if (!root.domain)
                return
            const point = Qt.point(DomainUtils.toDomainX(root.geometry, mouse.x),
                                   DomainUtils.toDomainY(root.geometry, mouse.y))
            if (root.hasPrevious)
                controller.pushLine(root.previousPoint, point)
            root.previousPoint = point
        }
    }
}
