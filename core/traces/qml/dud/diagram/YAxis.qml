// Labels beside a rectangular grid, one per horizontal grid line, top to bottom; the label at the
// reference position in the trace colour. Dragging the labels moves the reference by whole steps
// (or shifts the zoomed range), the wheel steps the scale, a double click asks for an automatic
// reference. Far from zero the labels other than the reference show their offset to it. Where the
// grid lines stand closer than a label is high (a small diagram), every second, third... label is
// shown, counted from the reference, which always shows.
import QtQuick
import dud.controls as Dud
import dud.coreutils
import dud.units

Item {
    id: root

    property var yRange: null
    property int divisions: 11
    property int unit: UnitType.Plain
    property int fontPixelSize: 12
    // The height of a label's line.
    property int labelLineHeight: 14
    property color referenceColor: Dud.ColorsDUD.diagram.textSecondary
    // The reference: its position counted in labels from the bottom, its value and the value step.
    property int referencePosition: Math.floor(divisions / 2)
    property real referenceValue: 0
    property real step: 1
    // Whether the wheel and a double click act (not on a zoomed axis).
    property bool scalable: true

    // (The axis' own bindings read its properties without its id, each once: the engine keeps a
    // guard for every read, the id's included, as long as the binding lives, and a window of many
    // small diagrams holds an axis for each.)
    readonly property bool deltaMode: {
        const reference = referenceValue
        const labelStep = step
        return reference !== 0 && labelStep > 0
               && Math.floor(Math.log10(Math.abs(reference))) - Math.floor(Math.log10(labelStep)) > 4 - 2
    }
    readonly property color offsetColor: {
        const colour = referenceColor
        return Dud.ColorsDUD.isDark ? Qt.lighter(colour, 1.6) : Qt.darker(colour, 1.6)
    }
    readonly property real spacing: {
        const lines = divisions
        const whole = height
        return lines > 1 ? whole / (lines - 1) : whole
    }
    property real labelMargin: 4
    // Every how many grid lines a label stands: 1 while the labels fit apart.
    readonly property int labelStride: {
        const apart = spacing
        return apart > 0 ? Math.max(1, Math.ceil((labelLineHeight + 2) / apart)) : 1
    }
    // Room kept free right of the labels (for what the diagram draws at the chart's edge).
    property real reservedRight: 0
    // Room for the widest label, so that a long value keeps its sign and every digit.
    // (Built by incubation, the labels may come after the repeater's count: each one counts. The
    // widest is looked for once all are made, not again as each comes.)
    property int _labelsMade: 0
    implicitWidth: {
        const made = labels
        const count = made.count
        let widest = 0
        if (_labelsMade >= count) {
            for (let i = 0; i < count; ++i) {
                const label = made.itemAt(i)
                if (label)
                    widest = Math.max(widest, label.implicitWidth)
            }
        }
        return widest + 2 * labelMargin + reservedRight
    }

    // A drag by whole label distances: positive when the labels moved down.
    signal dragged(int positions)
    signal wheelStepped(bool up)
    signal autoReferenceRequested()

    readonly property real _labelRightMargin: labelMargin + reservedRight

    // Four significant digits, trailing zeros kept ("12.40 dB").
    readonly property int _labelFormat: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros

    // Each label's text, whether it is the reference, whether it shows and where its middle stands,
    // top to bottom: worked out for all labels in one binding that reads each of the axis' properties
    // once (the engine keeps a guard for every property a binding reads while the binding lives, and
    // the axes of many small diagrams would keep one for every read in every label).
    readonly property var placed: {
        const range = yRange
        const lines = divisions
        const result = []
        if (!range || lines <= 1)
            return result
        const apart = spacing
        const max = range.max
        const min = range.min
        const reference = referencePosition
        const stride = labelStride
        const offsets = deltaMode
        const labelStep = step
        const labelUnit = unit
        const format = _labelFormat
        for (let index = 0; index < lines; ++index) {
            const position = lines - 1 - index
            const value = max - index * (max - min) / (lines - 1)
            let text
            if (offsets && position !== reference) {
                const offset = labelStep * (position - reference)
                text = (offset > 0 ? "+" : "") + UnitFormatter.normalize(offset, labelUnit, 4, format)
            } else {
                text = isFinite(value) ? UnitFormatter.normalize(Math.abs(value) < 1e-12 ? 0 : value, labelUnit, 4,
                                                                 format)
                                       : ""
            }
            result.push({ text: text, isReference: position === reference,
                          shown: Math.abs(position - reference) % stride === 0, y: index * apart })
        }
        return result
    }

    Repeater {
        id: labels
        model: {
            const axis = root
            const lines = axis.divisions
            return axis.yRange && lines > 1 ? lines : 0
        }
        onItemAdded: ++root._labelsMade
        onItemRemoved: --root._labelsMade
        // (Each label reads its entry once and each of the axis' properties it needs once.)
        delegate: Dud.Label {
            required property int index
            // (Not placed yet: empty and hidden.)
            readonly property var entry: root.placed[index] || ({ text: "", isReference: false, shown: false, y: 0 })
            readonly property bool isReference: entry.isReference
            objectName: isReference ? "yReferenceLabel" : "yLabel"
            visible: entry.shown
            text: entry.text
            color: isReference ? root.referenceColor : (root.deltaMode ? root.offsetColor : palette.text)
            font.pixelSize: root.fontPixelSize
            font.bold: isReference
            lineHeight: root.labelLineHeight
            lineHeightMode: Text.FixedHeight
            anchors.right: parent.right
            anchors.rightMargin: root._labelRightMargin
            y: entry.y - height / 2
        }
    }

    MouseArea {
        id: area
        objectName: "yAxisArea"
        property real pressY: 0
        property int movedPositions: 0
        anchors.fill: parent
        cursorShape: Qt.SizeVerCursor
        onPressed: mouse => {
            pressY = mouse.y
            movedPositions = 0
        }
        onPositionChanged: mouse => {
            if (!pressed || root.spacing <= 0)
                return
            const positions = Math.round((mouse.y - pressY) / root.spacing)
            if (positions !== movedPositions) {
                root.dragged(positions - movedPositions)
                movedPositions = positions
            }
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && root.scalable)
                root.autoReferenceRequested()
        }
        onWheel: wheel => {
            if (root.scalable && wheel.angleDelta.y !== 0)
                root.wheelStepped(wheel.angleDelta.y > 0)
        }
    }
}
