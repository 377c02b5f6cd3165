import QtQuick
import dud.controls as Dud

Dud.Label {
    font.pixelSize: 12
    font.capitalization: Font.Capitalize
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    color: Dud.ColorsDUD.table.textSecondary
}
