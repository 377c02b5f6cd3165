import QtQuick
import dud.controls as Dud

QtObject {
    property real radius: 8
    property real borderWidth: 1
    property real titleSpacing: 12
    property color borderColor: Dud.ColorsDUD.form.strokeBorder
    property color fillColor: Dud.ColorsDUD.form.background.secondary
}
