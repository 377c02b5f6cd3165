// One standard of a step: blue outline when selected, green when measured.
import QtQuick
import dud.core
import QtQuick.Controls

Button {
    id: root

    property bool selected: false
    property bool measured: false
    implicitWidth: 106
    implicitHeight: 56

    background: Rectangle {
        radius: 4
        color: root.selected || root.measured ? "transparent" : "#E0E0E0"
        border.width: root.selected || root.measured ? 2 : 0
        border.color: root.selected ? "#1E88E5" : (root.measured ? "#43A047" : "transparent")
    }
    contentItem: Label {
        text: root.text
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
