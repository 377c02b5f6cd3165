// The peak window of every displayed trace as dashed lines: two vertical lines (Stimulus), two
// horizontal ones (Response) or the corners of a box (All); a side turns red when the peak failed
// on it.
import QtQuick
import QtQuick.Shapes
import dud.core
import dud.coreutils

Item {
    id: root

    // Rows with the roles "trace" and "chartTrace", or a list of objects with those properties.
    required property var traceCollection

    Repeater {
        model: root.traceCollection

        delegate: Item {
            id: window

            required property var model
            readonly property var entry: window.model.trace !== undefined ? window.model : window.model.modelData
            readonly property var trace: window.entry ? window.entry.trace : null
            readonly property var domain: window.entry && window.entry.chartTrace ? window.entry.chartTrace.domain : null
            readonly property var tests: window.trace ? TraceTestsLookup.of(window.trace) : null
            readonly property var peakLine: window.tests ? window.tests.peakLineController.peakLine : null
            readonly property var geometry: ({
                xRange: window.domain ? window.domain.xRange : { min: 0, max: 1 },
                yRange: window.domain ? window.domain.yRange : { min: 0, max: 1 },
                width: root.width,
                height: root.height,
                logarithmicX: !!window.domain && window.domain.isLogX
            })
            readonly property int failSides: window.peakLine ? window.peakLine.failSides : 0
            readonly property real xLeft: window.clampX(DomainUtils.toGeometryX(window.geometry, window.peakLine ? window.peakLine.stimulusStart : 0))
            readonly property real xRight: window.clampX(DomainUtils.toGeometryX(window.geometry, window.peakLine ? window.peakLine.stimulusStop : 0))
            readonly property real yTop: window.clampY(DomainUtils.toGeometryY(window.geometry, window.peakLine ? window.peakLine.responseStop : 0))
            readonly property real yBottom: window.clampY(DomainUtils.toGeometryY(window.geometry, window.peakLine ? window.peakLine.responseStart : 0))
            readonly property int limitType: window.peakLine ? window.peakLine.limitType : -1

            function clampX(x) {
                return Math.max(-30, Math.min(root.width + 30, x))
            }
            function clampY(y) {
                return Math.max(-30, Math.min(root.height + 30, y))
            }
            function sideColor(side) {
                return (window.failSides & side) ? "red" : (window.trace ? window.trace.color : "black")
            }

            anchors.fill: parent
            visible: !!window.trace && window.trace.visible && !!window.peakLine

            // Stimulus: full-height verticals; Response: full-width horizontals.
            Side {
                objectName: "leftSide"
                visible: window.limitType === TracePeakEnums.TracePeakLimitType.Stimulus
                         || window.limitType === TracePeakEnums.TracePeakLimitType.All
                from: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xLeft, window.yTop) : Qt.point(window.xLeft, 0)
                to: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xLeft, window.yBottom) : Qt.point(window.xLeft, root.height)
                bracket: window.limitType === TracePeakEnums.TracePeakLimitType.All
                strokeColor: window.sideColor(TracePeakEnums.TracePeakFailSide.Left)
            }
            Side {
                objectName: "rightSide"
                visible: window.limitType === TracePeakEnums.TracePeakLimitType.Stimulus
                         || window.limitType === TracePeakEnums.TracePeakLimitType.All
                from: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xRight, window.yTop) : Qt.point(window.xRight, 0)
                to: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xRight, window.yBottom) : Qt.point(window.xRight, root.height)
                bracket: window.limitType === TracePeakEnums.TracePeakLimitType.All
                strokeColor: window.sideColor(TracePeakEnums.TracePeakFailSide.Right)
            }
            Side {
                objectName: "topSide"
                visible: window.limitType === TracePeakEnums.TracePeakLimitType.Response
                         || window.limitType === TracePeakEnums.TracePeakLimitType.All
                from: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xLeft, window.yTop) : Qt.point(0, window.yTop)
                to: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xRight, window.yTop) : Qt.point(root.width, window.yTop)
                bracket: window.limitType === TracePeakEnums.TracePeakLimitType.All
                strokeColor: window.sideColor(TracePeakEnums.TracePeakFailSide.Top)
            }
            Side {
                objectName: "bottomSide"
                visible: window.limitType === TracePeakEnums.TracePeakLimitType.Response
                         || window.limitType === TracePeakEnums.TracePeakLimitType.All
                from: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xLeft, window.yBottom) : Qt.point(0, window.yBottom)
                to: window.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(window.xRight, window.yBottom) : Qt.point(root.width, window.yBottom)
                bracket: window.limitType === TracePeakEnums.TracePeakLimitType.All
                strokeColor: window.sideColor(TracePeakEnums.TracePeakFailSide.Bottom)
            }
        }
    }

    // One side: dashed 4, 8; as corner brackets of 30 pixels (half a side of 60 or less) when
    // it belongs to a box.
    component Side: Shape {
        id: side
        property point from
        property point to
        property bool bracket: false
        property color strokeColor
        readonly property real length: Math.hypot(side.to.x - side.from.x, side.to.y - side.from.y)
        readonly property real stroke: !side.bracket ? side.length : side.length <= 60 ? side.length / 2 : 30
        readonly property real gap: Math.max(0, side.length - 2 * side.stroke)
        readonly property real ux: side.length > 0 ? (side.to.x - side.from.x) / side.length : 0
        readonly property real uy: side.length > 0 ? (side.to.y - side.from.y) / side.length : 0
        anchors.fill: parent
        ShapePath {
            strokeColor: side.strokeColor
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 8]
            fillColor: "transparent"
            startX: side.from.x
            startY: side.from.y
            PathLine {
                x: side.from.x + side.ux * side.stroke
                y: side.from.y + side.uy * side.stroke
            }
            PathMove {
                x: side.to.x - (side.bracket ? side.ux * side.stroke : 0)
                y: side.to.y - (side.bracket ? side.uy * side.stroke : 0)
            }
            PathLine {
                x: side.to.x
                y: side.to.y
            }
        }
    }
}
