// A thru: two "T" buttons for its ports joined by a line.
import QtQuick
import dud.core

Item {
    id: root

    property int firstPort: 0
    property int secondPort: 0
    property int span: 36
    property bool selected: false
    property bool measured: false
    // The name of the button at the first port, by which it is found.
    property string buttonName: ""
    signal clicked()

    implicitWidth: 34
    implicitHeight: span + 28

    Rectangle {
        x: root.width / 2 - 1
        y: 14
        width: 2
        height: root.span
        color: root.selected ? "#1E88E5" : (root.measured ? "#43A047" : "#BDBDBD")
    }
    StepButton {
        objectName: root.buttonName
        letter: "T"
        portIndex: root.firstPort
        selected: root.selected
        measured: root.measured
        onClicked: root.clicked()
    }
    StepButton {
        y: root.span
        letter: "T"
        portIndex: root.secondPort
        selected: root.selected
        measured: root.measured
        onClicked: root.clicked()
    }
}
