import QtQuick
import dud.controls as Dud

Rectangle {
    implicitWidth: 1
    implicitHeight: 16
    color: Dud.ColorsDUD.table.strokeSeparatorDefault
}
