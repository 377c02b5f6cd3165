import QtQuick
import dud.controls as Dud

Dud.Label {
    color: Dud.ColorsDUD.general.textPrimary
    verticalAlignment: Text.AlignVCenter
}
