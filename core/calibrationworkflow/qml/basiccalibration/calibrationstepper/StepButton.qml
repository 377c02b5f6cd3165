// A step as a small button: class letter with the port number.
import QtQuick
import dud.core
import QtQuick.Controls

Button {
    id: root

    property string letter: ""
    property int portIndex: 0
    property bool selected: false
    property bool measured: false
    implicitWidth: 34
    implicitHeight: 28

    background: Rectangle {
        radius: 4
        color: root.selected || root.measured ? "transparent" : "#E0E0E0"
        border.width: root.selected || root.measured ? 2 : 0
        border.color: root.selected ? "#1E88E5" : (root.measured ? "#43A047" : "transparent")
    }
    contentItem: Text {
        textFormat: Text.RichText
        text: "%1<sub>%2</sub>".arg(root.letter).arg(root.portIndex + 1)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
