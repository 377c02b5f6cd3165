// The current step's card, then the progress of every reflection and thru step by port.
import QtQuick
import dud.core
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root

    property var process: null
    spacing: 12

    CalibrationStep {
        objectName: "currentStepCard"
        Layout.fillWidth: true
        step: root.process ? root.process.currentStep : null
        onRequestPrevStep: root.process.selectPrevStep()
        onRequestNextStep: root.process.selectNextStep()
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("Workflow progress and steps")
        RowLayout {
            spacing: 16
            PortsPanel { ports: root.process ? root.process.allPortIndices : [] }
            ColumnLayout {
                Label { text: qsTr("Reflections") }
                ReflectionStepsView { process: root.process }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Label { text: qsTr("Through Connections") }
                TransmissionStepsView { process: root.process }
            }
        }
    }
}
