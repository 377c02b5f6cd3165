// Colour swatches in eight columns; the chosen one is framed and checked.
import QtQuick
import dud.icons
import dud.controls as Dud

Grid {
    id: root

    required property var model
    required property int colorIndex

    signal activated(int index)

    columns: 8
    spacing: 8

    function isBright(c) {
        return Math.sqrt(0.299 * c.r * c.r + 0.587 * c.g * c.g + 0.114 * c.b * c.b) > 0.7
    }

    Repeater {
        model: root.model
        delegate: Rectangle {
            required property int index
            required property color modelData
            objectName: "colorSwatch" + index
            width: 25
            height: 25
            radius: 4
            color: modelData
            border.width: index === root.colorIndex ? 2 : 0
            border.color: root.isBright(modelData) ? "black" : "white"
            Dud.ColorImage {
                anchors.centerIn: parent
                visible: index === root.colorIndex
                source: Icons.checkmark
                sourceSize.width: 16
                sourceSize.height: 16
                color: root.isBright(modelData) ? "black" : "white"
            }
            TapHandler {
                onTapped: {
                    root.forceActiveFocus()
                    root.activated(index)
                }
            }
        }
    }
}
