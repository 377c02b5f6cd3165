// The first page of the quick ACM calibration: module and characterization, orientation and port
// count, the port relations, the calibration type with its source port, and the start.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.core

Item {
    id: root

    required property var basicAcmCalibration
    // Why the last run stopped before its end (its settings or devices changed); shown while the
    // settings themselves report no error.
    property string stopMessage: ""
    // The error status follows the module's cables once a start looked at them: a module refused
    // for them may be started again as soon as it is cabled.
    readonly property bool configurationValid: !!basicAcmCalibration
                                               && basicAcmCalibration.errorStatus === BasicAcmCalibrationConfig.NoError

    signal startCalibrationRequested()

    implicitWidth: 500
    implicitHeight: grid.implicitHeight

    GridLayout {
        id: grid
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 2
        rowSpacing: 12
        columnSpacing: 12

        AcmCalibrationDeviceSelector {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            basicAcmCalibration: root.basicAcmCalibration
        }
        AcmCalibrationPortsPlaneSelector {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: qsTr("Plane settings")
            basicAcmCalibration: root.basicAcmCalibration
        }
        AcmCalibrationTypeSelector {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: qsTr("Settings")
            basicAcmCalibration: root.basicAcmCalibration
        }
        RowLayout {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            spacing: 12

            StatusLine {
                objectName: "configurationError"
                Layout.fillWidth: true
                kind: StatusLine.Error
                maximumLineCount: 3
                text: root.basicAcmCalibration
                      && root.basicAcmCalibration.errorStatus !== BasicAcmCalibrationConfig.NoError
                      ? root.basicAcmCalibration.errorMessage : ""
            }
            StatusLine {
                objectName: "calibrationStopped"
                Layout.fillWidth: true
                kind: StatusLine.Warning
                maximumLineCount: 3
                text: root.configurationValid ? root.stopMessage : ""
            }
            Item {
                Layout.fillWidth: true
                visible: (!root.basicAcmCalibration
                          || root.basicAcmCalibration.errorStatus === BasicAcmCalibrationConfig.NoError)
                         && (!root.configurationValid || root.stopMessage.length === 0)
            }
            Dud.Button {
                objectName: "startCalibration"
                text: qsTr("Start")
                Dud.DudControls.style: Dud.DudControls.Filled
                Dud.DudControls.colorStyle: Dud.DudControls.Blue
                Dud.DudControls.size: Dud.DudControls.Large
                enabled: root.configurationValid
                onClicked: root.startCalibrationRequested()
            }
        }
    }
}
