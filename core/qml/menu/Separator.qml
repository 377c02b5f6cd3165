import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

Rectangle {
    implicitHeight: 1
    implicitWidth: parent ? parent.width : 0
    Layout.fillWidth: true
    color: Dud.ColorsDUD.menu.panel.divederStroke
}
