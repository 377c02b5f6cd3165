// The Y axis of a diagram for its rectangular active trace: the trace scale's reference, position
// and step, edited by dragging, the wheel and a double click; on a zoomed chart the middle label
// is the reference of the zoomed range, and dragging shifts that range.
import QtQuick
import dud.coreutils

YAxis {
    id: root

    required property QtObject trace
    // (Its bindings read its own properties without its id, each once: see the axis' own.)
    readonly property QtObject domain: {
        const shown = trace
        return shown ? shown.domain : null
    }
    readonly property QtObject scale: {
        const shown = trace
        return shown ? shown.scale : null
    }
    readonly property bool zoomed: {
        const shown = domain
        return !!shown && shown.isZoomed
    }
    readonly property real zoomedStep: {
        const range = yRange
        return range ? (range.max - range.min) / divisions : 1
    }

    objectName: "diagramYAxis"
    yRange: {
        const shown = domain
        return shown ? shown.yRange : null
    }
    unit: {
        const shown = trace
        return shown ? shown.dataUnitType : 0
    }
    referenceColor: {
        const shown = trace
        return shown ? shown.color : "transparent"
    }
    scalable: !zoomed
    referencePosition: {
        const shownScale = scale
        return zoomed || !shownScale ? Math.floor(divisions / 2) : shownScale.position
    }
    step: {
        if (zoomed)
            return zoomedStep
        const shownScale = scale
        return shownScale ? shownScale.step : 1
    }
    referenceValue: {
        if (zoomed) {
            const range = yRange
            return range ? range.min + referencePosition * zoomedStep : 0
        }
        const shownScale = scale
        return shownScale ? shownScale.reference : 0
    }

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
