// Labels beside a rectangular grid: one per horizontal grid line, top to bottom.
import QtQuick
import dud.controls as Dud
import dud.units

Item {
    id: root

    property var yRange: null
    property int divisions: 11
    property int unit: UnitType.Plain
    property int fontPixelSize: 11

    Repeater {
        model: root.yRange && root.divisions > 1 ? root.divisions : 0
        delegate: Dud.Label {
            required property int index
            readonly property real value: root.yRange.max
                                          - index * (root.yRange.max - root.yRange.min) / (root.divisions - 1)
            text: isFinite(value) ? UnitFormatter.normalize(Math.abs(value) < 1e-12 ? 0 : value, root.unit, 4) : ""
            font.pixelSize: root.fontPixelSize
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: index * root.height / (root.divisions - 1) - height / 2
        }
    }
}
