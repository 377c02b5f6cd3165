import QtQuick
import dud.controls as Dud

QtObject {
    property real sideMargin: 8
    property color color: Dud.ColorsDUD.form.strokeSeparator
}
