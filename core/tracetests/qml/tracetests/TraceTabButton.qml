// A tab button with a square in the trace's colour before its text.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

TabButton {
    id: root

    required property color traceColor

    contentItem: Row {
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            radius: 3
            color: root.traceColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: !root.enabled ? Dud.ColorsDUD.tabButton.disabled
                 : root.checked ? Dud.ColorsDUD.tabButton.primary : Dud.ColorsDUD.tabButton.secondary
        }
    }
}
