// The run page of the user characterization: the module, what to do, the connection diagram with
// the ports being measured (or the summary once measured), progress, the status, Cancel and Apply.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.core
import dud.calibration.acmbasic

ColumnLayout {
    id: root

    required property var process
    readonly property int processState: process ? process.state : AcmSingleStepCharacterizationProcess.Idle
    readonly property int errorKind: process ? process.errorKind : AcmSingleStepCharacterizationProcess.None
    readonly property bool inProgress: processState === AcmSingleStepCharacterizationProcess.DetectingOrientation
                                       || processState === AcmSingleStepCharacterizationProcess.Initializing
                                       || processState === AcmSingleStepCharacterizationProcess.Measuring
                                       || processState === AcmSingleStepCharacterizationProcess.Writing
    readonly property bool orientationFailed: errorKind === AcmSingleStepCharacterizationProcess.AutoOrientation
    readonly property bool portsNotCalibrated: errorKind === AcmSingleStepCharacterizationProcess.PortsNotCalibrated
    readonly property bool showSummary: processState === AcmSingleStepCharacterizationProcess.ReadyToApply
                                        || processState === AcmSingleStepCharacterizationProcess.Writing
    readonly property bool canCancel: processState !== AcmSingleStepCharacterizationProcess.Writing
    readonly property bool canApply: processState === AcmSingleStepCharacterizationProcess.ReadyToApply
    readonly property bool mappingKnown: !process || !process.autoOrientation || portsNotCalibrated || orientationFailed
                                         || processState === AcmSingleStepCharacterizationProcess.Initializing
                                         || processState === AcmSingleStepCharacterizationProcess.Measuring
                                         || processState === AcmSingleStepCharacterizationProcess.ReadyToApply
                                         || processState === AcmSingleStepCharacterizationProcess.Writing
    readonly property real progressTo: process ? process.progress.to : 0
    readonly property real progressValue: process ? process.progress.value : 0

    signal requestCancel()

    implicitWidth: 510
    spacing: 12

    AcmCharacterizationHeader {
        Layout.fillWidth: true
        modelName: root.process ? root.process.acmModelName : ""
        serialNumber: root.process ? root.process.acmSerialNumber : ""
    }
    Dud.Pane {
        objectName: "stepContainer"
        Layout.fillWidth: true
        visible: !root.showSummary
        padding: 12

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            Dud.Label {
                objectName: "stepPrompt"
                Layout.fillWidth: true
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 4
                text: root.orientationFailed
                      ? qsTr("Measurements cannot be continued.\nThe highlighted VNA ports have not been mapped to the ACM ports.\nCheck connection or map the ports manually on the start page.")
                      : root.portsNotCalibrated
                        ? qsTr("Measurements cannot be continued.\nThe calibration status for the highlighted VNA ports does not match this connection.\nCalibrate the VNA for the specified ports")
                        : qsTr("Use stable adapters and cables during characterization. Keep cable movement to a minimum throughout the measurement")
            }
            AcmConnectionView {
                objectName: "connectionView"
                Layout.alignment: Qt.AlignHCenter
                acmPortCount: root.process ? root.process.acmPortCount : 0
                portRelations: root.process ? root.process.portRelations : []
                mappingKnown: root.mappingKnown
                activeAcmPorts: root.process ? root.process.activeAcmPorts : []
                shimmerAvailable: true
                problemVnaPorts: root.process ? root.process.problemVnaPortNumbers : []
                unresolvedAcmPorts: root.process ? root.process.problemAcmPorts : []
            }
            Dud.ProgressBar {
                objectName: "stepProgress"
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: root.inProgress
                indeterminate: root.progressTo === 0
                from: 0
                to: Math.max(1, root.progressTo)
                value: root.progressValue
            }
        }
    }
    Loader {
        objectName: "summaryLoader"
        Layout.fillWidth: true
        active: root.showSummary
        visible: active
        sourceComponent: AcmCharacterizationSummaryView {
            process: root.process
        }
    }
    Dud.ProgressBar {
        objectName: "writeProgress"
        Layout.fillWidth: true
        Layout.preferredHeight: 3
        visible: root.processState === AcmSingleStepCharacterizationProcess.Writing
        indeterminate: root.progressTo === 0
        from: 0
        to: Math.max(1, root.progressTo)
        value: root.progressValue
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        AcmCharacterizationStatusRow {
            objectName: "processStatus"
            Layout.fillWidth: true
            process: root.process
        }
        Dud.Button {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            Dud.DudControls.size: Dud.DudControls.Large
            enabled: root.canCancel
            onClicked: root.requestCancel()
        }
        Dud.Button {
            objectName: "applyButton"
            text: qsTr("Apply")
            Dud.DudControls.style: Dud.DudControls.Filled
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            Dud.DudControls.size: Dud.DudControls.Large
            enabled: root.canApply
            onClicked: root.process.applyCharacterization()
        }
    }
}
