// A source-power calibration one step at a time: the current step with zeroing and measuring, the
// list of steps, Cancel and Apply.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Pane {
    id: root

    required property var powerSensor
    required property var process
    readonly property bool measuring: process !== null && process.state === BasicPowerCalibrationProcess.Measuring
    readonly property int currentStep: process ? process.currentStepIndex : 0
    property int currentStatus: process ? process.stepStatusAt(currentStep) : BasicPowerCalibrationProcess.Pending
    readonly property bool currentMeasured: currentStatus === BasicPowerCalibrationProcess.Measured

    signal requestCancel()
    signal requestEditPowerSensor()

    implicitWidth: 540
    implicitHeight: 600

    function refresh() {
        currentStatus = process ? process.stepStatusAt(currentStep) : BasicPowerCalibrationProcess.Pending
    }

    Connections {
        target: root.process
        function onStepStatusChanged(index) { if (index === root.currentStep) root.refresh() }
        function onCurrentStepIndexChanged() { root.refresh() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Label {
                objectName: "sensorHeader"
                Layout.fillWidth: true
                text: qsTr("Power Sensor: %1").arg(root.powerSensor ? root.powerSensor.modelName : qsTr("(none)"))
            }
            ToolButton {
                text: "⚙"
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Open External Devices settings")
                onClicked: root.requestEditPowerSensor()
            }
        }

        GroupBox {
            Layout.fillWidth: true
            ColumnLayout {
                anchors.fill: parent
                Label {
                    objectName: "stepText"
                    text: (root.currentMeasured ? "✓ " : "")
                          + qsTr("Port %1. Connect the Power Sensor and click Measure")
                            .arg(root.process ? root.process.portIndexAt(root.currentStep) + 1 : 0)
                }
                RowLayout {
                    Button {
                        text: qsTr("Zeroing")
                        enabled: !root.measuring
                        onClicked: root.process.requestZeroing()
                    }
                    Button {
                        text: "<"
                        enabled: !root.measuring && root.currentStep > 0
                        onClicked: root.process.goToPreviousStep()
                    }
                    Button {
                        objectName: "measure"
                        text: root.measuring ? qsTr("Measuring...") : (root.currentMeasured ? qsTr("Remeasure") : qsTr("Measure"))
                        highlighted: !root.currentMeasured
                        enabled: !root.measuring
                        onClicked: root.process.measureCurrentStep()
                    }
                    Button {
                        text: ">"
                        enabled: !root.measuring && root.process !== null && root.currentStep < root.process.stepCount - 1
                        onClicked: root.process.goToNextStep()
                    }
                }
            }
        }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 4
            model: root.process ? root.process.stepCount : 0
            delegate: PowerCalibrationStepRow {
                required property int index
                width: ListView.view.width
                process: root.process
                stepIndex: index
                onClicked: root.process.setCurrentStepIndex(index)
            }
        }

        RowLayout {
            Label {
                Layout.fillWidth: true
                text: qsTr("Step %1/%2").arg(root.currentStep + 1).arg(root.process ? root.process.stepCount : 0)
            }
            Button { text: qsTr("Cancel"); onClicked: root.requestCancel() }
            Button {
                text: qsTr("Apply")
                highlighted: true
                enabled: root.process !== null && root.process.allMeasured
                onClicked: root.process.applyCorrection()
            }
        }
    }
}
