// The Y axis of a diagram for its rectangular active trace: the trace scale's reference, position
// and step, edited by dragging, the wheel and a double click; on a zoomed chart the middle label
// is the reference of the zoomed range, and dragging shifts that range.
import QtQuick
import dud.coreutils

YAxis {
    id: root

    required property QtObject trace
    readonly property QtObject domain: root.trace ? root.trace.domain : null
    readonly property QtObject scale: root.trace ? root.trace.scale : null
    readonly property bool zoomed: !!root.domain && root.domain.isZoomed
    readonly property real zoomedStep: root.yRange ? (root.yRange.max - root.yRange.min) / root.divisions : 1

    objectName: "diagramYAxis"
    yRange: root.domain ? root.domain.yRange : null
    unit: root.trace ? root.trace.dataUnitType : 0
    referenceColor: root.trace ? root.trace.color : "transparent"
    scalable: !root.zoomed
    referencePosition: root.zoomed || !root.scale ? Math.floor(root.divisions / 2) : root.scale.position
    step: root.zoomed ? root.zoomedStep : (root.scale ? root.scale.step : 1)
    referenceValue: root.zoomed ? (root.yRange ? root.yRange.min + root.referencePosition * root.zoomedStep : 0)
                                : (root.scale ? root.scale.reference : 0)

    onDragged: positions => {
        if (!root.trace)
            return
        if (root.zoomed)
            root.trace.shiftYRange(root.step * positions)
        else
            root.scale.reference = root.scale.reference + root.step * positions
    }
    onWheelStepped: up => {
        if (root.scale)
            root.scale.step = MathUtils.nextScale(up, root.scale.step)
    }
    onAutoReferenceRequested: {
        if (root.trace)
            root.trace.autoReference()
    }
}
