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

        // The sides are made only while the trace has a peak window to show: the many traces of a
        // diagram without one keep nothing to lay out when the diagram changes size.
        delegate: Loader {
            id: window
            objectName: "peakWindowSlot"

            required property var model
            // (Each binding here reads each property once: a diagram holds this for each of its
            // traces, and the engine keeps a guard for every read while the binding lives.)
            readonly property var entry: {
                const row = model
                return row.trace !== undefined ? row : row.modelData
            }
            readonly property var trace: {
                const shown = entry
                return shown ? shown.trace : null
            }
            readonly property var domain: {
                const shown = entry
                const chartTrace = shown ? shown.chartTrace : null
                return chartTrace ? chartTrace.domain : null
            }
            readonly property var tests: {
                const view = trace
                return view ? TraceTestsLookup.of(view) : null
            }
            readonly property var peakLine: {
                const found = tests
                return found ? found.peakLineController.peakLine : null
            }
            readonly property int limitType: {
                const line = peakLine
                return line ? line.limitType : -1
            }
            readonly property bool shown: {
                const view = trace
                return !!view && view.visible && !!peakLine
            }

            anchors.fill: parent
            active: window.shown
            sourceComponent: Item {
                id: sides

                readonly property var geometry: ({
                    xRange: window.domain ? window.domain.xRange : { min: 0, max: 1 },
                    yRange: window.domain ? window.domain.yRange : { min: 0, max: 1 },
                    width: root.width,
                    height: root.height,
                    logarithmicX: !!window.domain && window.domain.isLogX
                })
                readonly property int failSides: window.peakLine ? window.peakLine.failSides : 0
                readonly property real xLeft: sides.clampX(DomainUtils.toGeometryX(sides.geometry, window.peakLine ? window.peakLine.stimulusStart : 0))
                readonly property real xRight: sides.clampX(DomainUtils.toGeometryX(sides.geometry, window.peakLine ? window.peakLine.stimulusStop : 0))
                readonly property real yTop: sides.clampY(DomainUtils.toGeometryY(sides.geometry, window.peakLine ? window.peakLine.responseStop : 0))
                readonly property real yBottom: sides.clampY(DomainUtils.toGeometryY(sides.geometry, window.peakLine ? window.peakLine.responseStart : 0))
                readonly property int limitType: window.limitType

                function clampX(x) {
                    return Math.max(-30, Math.min(root.width + 30, x))
                }
                function clampY(y) {
                    return Math.max(-30, Math.min(root.height + 30, y))
                }
                function sideColor(side) {
                    return (sides.failSides & side) ? "red" : (window.trace ? window.trace.color : "black")
                }

                // Stimulus: full-height verticals; Response: full-width horizontals.
                Side {
                    objectName: "leftSide"
                    visible: sides.limitType === TracePeakEnums.TracePeakLimitType.Stimulus
                             || sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    from: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xLeft, sides.yTop) : Qt.point(sides.xLeft, 0)
                    to: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xLeft, sides.yBottom) : Qt.point(sides.xLeft, root.height)
                    bracket: sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    strokeColor: sides.sideColor(TracePeakEnums.TracePeakFailSide.Left)
                }
                Side {
                    objectName: "rightSide"
                    visible: sides.limitType === TracePeakEnums.TracePeakLimitType.Stimulus
                             || sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    from: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xRight, sides.yTop) : Qt.point(sides.xRight, 0)
                    to: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xRight, sides.yBottom) : Qt.point(sides.xRight, root.height)
                    bracket: sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    strokeColor: sides.sideColor(TracePeakEnums.TracePeakFailSide.Right)
                }
                Side {
                    objectName: "topSide"
                    visible: sides.limitType === TracePeakEnums.TracePeakLimitType.Response
                             || sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    from: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xLeft, sides.yTop) : Qt.point(0, sides.yTop)
                    to: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xRight, sides.yTop) : Qt.point(root.width, sides.yTop)
                    bracket: sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    strokeColor: sides.sideColor(TracePeakEnums.TracePeakFailSide.Top)
                }
                Side {
                    objectName: "bottomSide"
                    visible: sides.limitType === TracePeakEnums.TracePeakLimitType.Response
                             || sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    from: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xLeft, sides.yBottom) : Qt.point(0, sides.yBottom)
                    to: sides.limitType === TracePeakEnums.TracePeakLimitType.All ? Qt.point(sides.xRight, sides.yBottom) : Qt.point(root.width, sides.yBottom)
                    bracket: sides.limitType === TracePeakEnums.TracePeakLimitType.All
                    strokeColor: sides.sideColor(TracePeakEnums.TracePeakFailSide.Bottom)
                }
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
