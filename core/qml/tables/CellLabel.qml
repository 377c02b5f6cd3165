import QtQuick
import dud.components
import dud.controls as Dud

ElideLabel {
    property bool isPrimary: true
    font.pixelSize: 13
    verticalAlignment: Text.AlignVCenter
    color: isPrimary ? Dud.ColorsDUD.table.textPrimary : Dud.ColorsDUD.table.textSecondary
}
