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
    property int referencePosition: Math.floor(root.divisions / 2)
    property real referenceValue: 0
    property real step: 1
    // Whether the wheel and a double click act (not on a zoomed axis).
    property bool scalable: true

    readonly property bool deltaMode: root.referenceValue !== 0 && root.step > 0
                                      && Math.floor(Math.log10(Math.abs(root.referenceValue)))
                                         - Math.floor(Math.log10(root.step)) > 4 - 2
    readonly property color offsetColor: Dud.ColorsDUD.isDark ? Qt.lighter(root.referenceColor, 1.6)
                                                              : Qt.darker(root.referenceColor, 1.6)
    readonly property real spacing: root.divisions > 1 ? root.height / (root.divisions - 1) : root.height
    property real labelMargin: 4
    // Every how many grid lines a label stands: 1 while the labels fit apart.
    readonly property int labelStride: root.spacing > 0 ? Math.max(1, Math.ceil((root.labelLineHeight + 2) / root.spacing))
                                                        : 1
    // Room kept free right of the labels (for what the diagram draws at the chart's edge).
    property real reservedRight: 0
    // Room for the widest label, so that a long value keeps its sign and every digit.
    // (Built by incubation, the labels may come after the repeater's count: each one counts. The
    // widest is looked for once all are made, not again as each comes.)
    property int _labelsMade: 0
    implicitWidth: {
        let widest = 0
        for (let i = 0; i < labels.count && root._labelsMade >= labels.count; ++i) {
            const label = labels.itemAt(i)
            if (label)
                widest = Math.max(widest, label.implicitWidth)
        }
        return widest + 2 * root.labelMargin + root.reservedRight
    }

    // A drag by whole label distances: positive when the labels moved down.
    signal dragged(int positions)
    signal wheelStepped(bool up)
    signal autoReferenceRequested()

    // A label not placed (yet): empty and hidden.
    readonly property var _noLabel: ({ text: "", isReference: false, shown: false, y: 0 })
    readonly property real _labelRightMargin: root.labelMargin + root.reservedRight

    // Four significant digits, trailing zeros kept ("12.40 dB").
    readonly property int _labelFormat: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros

    // Each label's text, whether it is the reference, whether it shows and where its middle stands,
    // top to bottom: worked out for all labels in one binding that reads each of the axis' properties
    // once (the engine keeps a guard for every property a binding reads while the binding lives, and
    // the axes of many small diagrams would keep one for every read in every label).
    readonly property var placed: {
        const range = root.yRange
        const divisions = root.divisions
        const result = []
        if (!range || divisions <= 1)
            return result
        const spacing = root.spacing
        const max = range.max
        const min = range.min
        const reference = root.referencePosition
        const stride = root.labelStride
        const deltaMode = root.deltaMode
        const step = root.step
        const unit = root.unit
        const format = root._labelFormat
        for (let index = 0; index < divisions; ++index) {
            const position = divisions - 1 - index
            const value = max - index * (max - min) / (divisions - 1)
            let text
            if (deltaMode && position !== reference) {
                const offset = step * (position - reference)
                text = (offset > 0 ? "+" : "") + UnitFormatter.normalize(offset, unit, 4, format)
            } else {
                text = isFinite(value) ? UnitFormatter.normalize(Math.abs(value) < 1e-12 ? 0 : value, unit, 4, format)
                                       : ""
            }
            result.push({ text: text, isReference: position === reference,
                          shown: Math.abs(position - reference) % stride === 0, y: index * spacing })
        }
        return result
    }

    Repeater {
        id: labels
        model: root.yRange && root.divisions > 1 ? root.divisions : 0
        onItemAdded: ++root._labelsMade
        onItemRemoved: --root._labelsMade
        // (Each label reads its entry once and each of the axis' properties it needs once.)
        delegate: Dud.Label {
            required property int index
            readonly property var entry: root.placed[index] || root._noLabel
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
