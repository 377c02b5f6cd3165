import QtQuick
import dud.controls as Dud

Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    color: Dud.ColorsDUD.toolbutton.background.hover
}
