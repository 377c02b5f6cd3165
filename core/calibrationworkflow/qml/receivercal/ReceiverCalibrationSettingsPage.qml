// The choices of a receiver calibration: ports, receivers and sensor, loss compensation and
// offsets, the status lines and "Calibrate".
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.core

Item {
    id: root

    required property var receiverCalibrationConfig
    property bool processBusy: false
    property bool processSuccess: false
    property string processStatusText: ""
    // Opens the external-devices page of the settings window; set by the program.
    property var openExternalDevices: null

    signal startCalibrationRequested()

    readonly property bool configurationValid: root.receiverCalibrationConfig !== null
        && root.receiverCalibrationConfig.errorStatus === ReceiverPowerCalibrationConfig.NoError

    implicitWidth: 580
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ReceiverCalibrationDeviceSelector {
            Layout.fillWidth: true
            receiverCalibrationConfig: root.receiverCalibrationConfig
            openExternalDevices: root.openExternalDevices
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ReceiverCalibrationLossPanel {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                title: qsTr("Sensor Loss Compensation")
                receiverCalibrationConfig: root.receiverCalibrationConfig
            }
            ReceiverCalibrationOffsetPanel {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                title: qsTr("Receiver Offset")
                receiverCalibrationConfig: root.receiverCalibrationConfig
            }
        }
        Item {
            Layout.fillHeight: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
                // What stops a calibration and a failure's text (its cause and what to do) are shown whole.
                StatusLine {
                    objectName: "configurationStatus"
                    Layout.fillWidth: true
                    maximumLineCount: 100
                    kind: StatusLine.Error
                    text: root.receiverCalibrationConfig && !root.configurationValid
                          ? root.receiverCalibrationConfig.errorStatusString(root.receiverCalibrationConfig.errorStatus)
                          : ""
                }
                StatusLine {
                    objectName: "processStatus"
                    Layout.fillWidth: true
                    maximumLineCount: 100
                    kind: root.processBusy ? StatusLine.InProgress
                                           : root.processSuccess ? StatusLine.Success : StatusLine.Error
                    text: root.processStatusText
                }
            }
            Dud.Button {
                objectName: "calibrate"
                text: qsTr("Calibrate")
                Dud.DudControls.style: Dud.DudControls.Filled
                Dud.DudControls.colorStyle: Dud.DudControls.Blue
                Dud.DudControls.size: Dud.DudControls.Large
                enabled: root.configurationValid
                onClicked: root.startCalibrationRequested()
            }
        }
    }
}
