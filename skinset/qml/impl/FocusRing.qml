import QtQuick
import dud.controls

// Keyboard-focus ring centred on its control.
Rectangle {
    property Item control: parent
    property real extraWidth: 6
    property real extraHeight: 4
    anchors.centerIn: parent
    width: control.width + extraWidth
    height: control.height + extraHeight
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: ColorsDUD.general.borderItemActiveFocus
    visible: control.visualFocus
}
