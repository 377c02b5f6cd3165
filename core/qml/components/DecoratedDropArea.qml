import QtQuick
import dud.controls as Dud

DropArea {
    id: root
    property color color: Dud.ColorsDUD.blue1

    Rectangle {
        anchors.fill: parent
        visible: root.containsDrag
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.2)
        border.width: 4
        border.color: root.color
        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: 80
            color: root.color
        }
    }
}
