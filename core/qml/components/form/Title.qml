import QtQuick
import dud.controls as Dud

Dud.Label {
    font.pixelSize: 13
    maximumLineCount: 1
    elide: Text.ElideRight
    color: Dud.ColorsDUD.form.textPrimary
}
