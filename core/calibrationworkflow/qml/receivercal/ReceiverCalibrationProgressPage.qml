// The steps of a running receiver calibration, each measured on its own, then Cancel or Apply.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud

Item {
    id: root

    required property var process
    property string sensorName: ""
    // Shown, because sweeps other than linear and logarithmic ones are calibrated against 0 dBm.
    property real sourcePowerDbm: 0

    signal requestCancel()

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Dud.Label {
            text: qsTr("Receiver Calibration")
            font.pixelSize: 15
            font.weight: Font.Medium
            lineHeight: 20
            lineHeightMode: Text.FixedHeight
        }
        Dud.Label {
            objectName: "sourcePowerText"
            text: qsTr("Expected levels refer to a source power of %1 dBm").arg(root.sourcePowerDbm.toFixed(2))
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: root.process ? root.process.stepCount : 0
                ReceiverCalibrationStepRow {
                    required property int index
                    Layout.fillWidth: true
                    process: root.process
                    stepIndex: index
                    sensorName: root.sensorName
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            Dud.Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                Dud.DudControls.size: Dud.DudControls.Large
                onClicked: root.requestCancel()
            }
            Dud.Button {
                objectName: "apply"
                text: qsTr("Apply")
                Dud.DudControls.style: Dud.DudControls.Filled
                Dud.DudControls.colorStyle: Dud.DudControls.Blue
                Dud.DudControls.size: Dud.DudControls.Large
                enabled: root.process !== null && root.process.allMeasured
                onClicked: root.process.applyCorrection()
            }
        }
    }
}
