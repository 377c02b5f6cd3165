import QtQuick
import dud.controls as Dud

QtObject {
    property real radius: 7
    property real padding: 8
    property real spacing: 4
    property color hoverColor: Dud.ColorsDUD.form.backgroundGray
    property color iconColor: Dud.ColorsDUD.form.iconSecondary
}
