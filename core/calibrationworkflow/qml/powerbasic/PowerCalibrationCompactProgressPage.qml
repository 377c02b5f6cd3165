// The progress of a running source-power calibration: what is measured, the iteration and its
// deviation, the target power used, Cancel and Apply.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Pane {
    id: root

    required property var powerSensor
    required property var process
    property string channelDescription: ""
    property string sweepModeDescription: ""
    property int currentPass: 0
    property int passCountLimit: 0
    property real lastMaxDeviationDb: 0.0
    property real targetPowerDbm: 0.0
    readonly property int processState: process ? process.state : -1
    readonly property bool measuring: processState === BasicPowerCalibrationProcess.Measuring
                                      || processState === BasicPowerCalibrationProcess.Ready
    readonly property bool readyToApply: processState === BasicPowerCalibrationProcess.ReadyToApply
    readonly property bool multiPass: passCountLimit > 0

    signal requestCancel()

    implicitWidth: 288
    padding: 16

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "title"
            text: qsTr("Source Power Calibration")
            font.bold: true
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: root.measuring
            indeterminate: true
        }
        Label {
            objectName: "description"
            Layout.fillWidth: true
            visible: root.measuring
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            text: root.channelDescription.length > 0 && root.sweepModeDescription.length > 0
                  ? qsTr("User Calibration for Active <b>%1</b>,<br>Operating in %2 in Progress.")
                    .arg(root.channelDescription).arg(root.sweepModeDescription)
                  : (root.channelDescription.length > 0
                     ? qsTr("User Calibration for Active <b>%1</b> in Progress.").arg(root.channelDescription)
                     : qsTr("User Calibration in Progress."))
        }
        Label {
            objectName: "sensor"
            Layout.fillWidth: true
            visible: root.measuring && root.powerSensor !== null
            textFormat: Text.RichText
            text: root.powerSensor ? qsTr("Power Sensor: <b>%1</b>, <b>#%2</b>")
                                     .arg(root.powerSensor.modelName).arg(root.powerSensor.serialNumber) : ""
        }
        Label {
            objectName: "target"
            text: qsTr("Target Power: %1 dBm").arg(root.targetPowerDbm.toFixed(2))
            visible: root.readyToApply || root.currentPass > 1
        }
        Label {
            objectName: "iteration"
            visible: root.multiPass
            text: qsTr("Iteration %1 of %2").arg(root.currentPass).arg(root.passCountLimit)
        }
        Label {
            objectName: "deviation"
            visible: root.multiPass && (root.currentPass > 1 || root.readyToApply)
            text: qsTr("Deviation: %1 dB").arg(root.lastMaxDeviationDb.toFixed(2))
        }
        Label {
            objectName: "completed"
            visible: !root.multiPass && root.readyToApply
            text: qsTr("User Calibration is Completed")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: root.requestCancel()
            }
            Button {
                objectName: "apply"
                text: qsTr("Apply")
                highlighted: true
                visible: root.readyToApply
                onClicked: root.process.applyCorrection()
            }
        }
    }
}
