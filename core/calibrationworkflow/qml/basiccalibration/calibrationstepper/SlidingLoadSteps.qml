// The slide positions of a sliding load: press a position to measure it there.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root

    property var standard: null
    signal requestMeasure()

    Label {
        text: qsTr("Press Position for Measurement (minimum %1):").arg(root.standard ? root.standard.minRequiredMeasurements : 0)
    }
    Flow {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: root.standard ? root.standard.positions : []
            delegate: StepButton {
                required property int index
                required property bool modelData
                objectName: "slidePosition" + (index + 1)
                letter: ""
                portIndex: index
                selected: root.standard.currentPosition === index
                measured: modelData
                onClicked: {
                    root.standard.currentPosition = index
                    root.requestMeasure()
                }
            }
        }
    }
}
