// A window that opens at its minimum size, in the window background colour.
import QtQuick
import QtQuick.Window
import dud.controls as Dud

Window {
    id: root
    property color secondaryColor: "transparent"
    width: root.minimumWidth
    height: root.minimumHeight
    color: Dud.ColorsDW.backgroundColor

    Rectangle {
        anchors.fill: parent
        color: root.secondaryColor
    }
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: root.close()
    }
}
