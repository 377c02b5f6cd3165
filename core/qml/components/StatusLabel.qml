// A status dot followed by a text.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

RowLayout {
    id: root
    property string text
    property color iconColor: Dud.ColorsDUD.green2
    implicitHeight: 16
    spacing: 6

    Rectangle {
        objectName: "statusDot"
        width: 12
        height: 12
        radius: 6
        color: root.iconColor
    }
    Dud.Label {
        text: root.text
        textFormat: Text.PlainText
    }
}
