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
    // (Built by incubation, the labels may come after the repeater's count: each one counts.)
    property int _labelsMade: 0
    implicitWidth: {
        let widest = 0
        for (let i = 0; i < labels.count && root._labelsMade > 0; ++i) {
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

    // Four significant digits, trailing zeros kept ("12.40 dB").
    readonly property int _labelFormat: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros

    function labelText(index, value) {
        const position = root.divisions - 1 - index
        if (root.deltaMode && position !== root.referencePosition) {
            const offset = root.step * (position - root.referencePosition)
            return (offset > 0 ? "+" : "") + UnitFormatter.normalize(offset, root.unit, 4, root._labelFormat)
        }
        return isFinite(value) ? UnitFormatter.normalize(Math.abs(value) < 1e-12 ? 0 : value, root.unit, 4,
                                                         root._labelFormat) : ""
    }

    Repeater {
        id: labels
        model: root.yRange && root.divisions > 1 ? root.divisions : 0
        onItemAdded: ++root._labelsMade
        onItemRemoved: --root._labelsMade
        delegate: Dud.Label {
            required property int index
            readonly property bool isReference: root.divisions - 1 - index === root.referencePosition
            readonly property real value: root.yRange.max
                                          - index * (root.yRange.max - root.yRange.min) / (root.divisions - 1)
            objectName: isReference ? "yReferenceLabel" : "yLabel"
            visible: Math.abs(root.divisions - 1 - index - root.referencePosition) % root.labelStride === 0
            text: root.labelText(index, value)
            color: isReference ? root.referenceColor : (root.deltaMode ? root.offsetColor : palette.text)
            font.pixelSize: root.fontPixelSize
            font.bold: isReference
            lineHeight: root.labelLineHeight
            lineHeightMode: Text.FixedHeight
            anchors.right: parent.right
            anchors.rightMargin: root.labelMargin + root.reservedRight
            y: index * root.spacing - height / 2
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
