// The run page of the quick ACM calibration: the module with its connection, Measure, and the
// status of the run with Cancel and Apply.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core

ColumnLayout {
    id: root

    required property var config
    required property var process
    readonly property int processState: process ? process.state : BasicAcmSingleStepCalibrationProcess.Idle
    readonly property string errorText: process ? process.errorMessage : ""

    signal requestCancel()

    implicitWidth: 500
    spacing: 16

    TitledCard {
        Layout.fillWidth: true
        title: {
            const view = root.config ? root.config.acmDeviceView : null
            return qsTr("ACM: %1 #%2", "acm model and serial").arg(view ? view.modelName : "").arg(view ? view.serialNumber : "")
        }

        StepContainer {
            config: root.config
            process: root.process
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        StatusLine {
            objectName: "processStatus"
            Layout.fillWidth: true
            kind: root.errorText.length > 0 ? StatusLine.Error : StatusLine.InProgress
            maximumLineCount: 3
            text: root.errorText.length > 0 ? root.errorText
                : root.processState === BasicAcmSingleStepCalibrationProcess.DetectingOrientation
                  ? qsTr("Auto orientation is in progress")
                : root.processState === BasicAcmSingleStepCalibrationProcess.FetchingKit
                  ? qsTr("Reading data from the ACM…")
                : root.processState === BasicAcmSingleStepCalibrationProcess.Measuring ? qsTr("Measuring…") : ""
        }
        Item {
            Layout.fillWidth: true
            visible: root.errorText.length === 0 && root.processState !== BasicAcmSingleStepCalibrationProcess.DetectingOrientation
                     && root.processState !== BasicAcmSingleStepCalibrationProcess.FetchingKit
                     && root.processState !== BasicAcmSingleStepCalibrationProcess.Measuring
        }
        Dud.Button {
            objectName: "cancelCalibration"
            text: qsTr("Cancel")
            Dud.DudControls.size: Dud.DudControls.Large
            onClicked: root.requestCancel()
        }
        Dud.Button {
            objectName: "applyCorrection"
            text: qsTr("Apply")
            Dud.DudControls.style: Dud.DudControls.Filled
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            Dud.DudControls.size: Dud.DudControls.Large
            enabled: root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToApply
            onClicked: root.process.applyCorrection()
        }
    }
}
