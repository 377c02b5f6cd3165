// The choices of a source-power calibration: port and sensor, loss table, iterations; the
// configuration error and the operation status; Check Power and Calibrate.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Item {
    id: root

    required property var basicPowerCalibration
    property bool checkPowerInProgress: false
    property bool processBusy: false
    property bool processSuccess: false
    property string processStatusText: ""
    // Opens the external-devices page of the settings window; set by the program.
    property var openExternalDevices: null
    readonly property bool configurationError: !basicPowerCalibration
                                              || basicPowerCalibration.errorStatus !== BasicPowerCalibrationConfig.NoError

    signal startCalibrationRequested()
    signal checkPowerRequested()

    implicitWidth: 564
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        PowerCalibrationDeviceSelector {
            Layout.fillWidth: true
            configuration: root.basicPowerCalibration
            openExternalDevices: root.openExternalDevices
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            PowerCalibrationLossPanel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                title: qsTr("Sensor Loss Compensation")
                configuration: root.basicPowerCalibration
            }
            PowerCalibrationSettings {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                title: qsTr("Power Settling Tolerance")
                configuration: root.basicPowerCalibration
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                // What stops a calibration and a failure's text (its cause and what to do) are shown
                // whole, on as many lines as they take.
                Label {
                    objectName: "configurationError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.basicPowerCalibration && root.configurationError
                          ? root.basicPowerCalibration.errorStatusString(root.basicPowerCalibration.errorStatus)
                          : (root.basicPowerCalibration ? "" : qsTr("VNA device is not selected."))
                    color: "#D32F2F"
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    maximumLineCount: 100
                }
                Label {
                    objectName: "operationStatus"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.processStatusText
                    color: root.processBusy ? "#1976D2" : (root.processSuccess ? "#388E3C" : "#D32F2F")
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    maximumLineCount: 100
                }
            }
            Button {
                objectName: "checkPower"
                text: root.checkPowerInProgress ? qsTr("Checking...") : qsTr("Check Power")
                enabled: !root.configurationError && !root.checkPowerInProgress
                onClicked: root.checkPowerRequested()
            }
            Button {
                objectName: "calibrate"
                text: qsTr("Calibrate")
                highlighted: true
                enabled: !root.configurationError
                onClicked: root.startCalibrationRequested()
            }
        }
    }
}
