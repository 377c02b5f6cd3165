// One step of a receiver calibration: what to connect, its status and its Measure button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.core
import dud.icons

Pane {
    id: root

    required property var process
    required property int stepIndex
    property string sensorName: ""

    property int status: ReceiverCalibrationProcess.Pending
    readonly property bool measuring: root.status === ReceiverCalibrationProcess.InProgress
    readonly property bool measured: root.status === ReceiverCalibrationProcess.Measured

    function refresh() {
        root.status = root.process ? root.process.stepStatusAt(root.stepIndex) : ReceiverCalibrationProcess.Pending
    }
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
    }
    function instruction() {
        if (!root.process)
            return ""
        const port = root.process.portIndexAt(root.stepIndex)
        if (port < 0)
            return ""
        const sensor = "<b>" + escaped(root.sensorName.length > 0 ? root.sensorName : qsTr("Power Sensor")) + "</b>"
        if (root.process.isSourcePowerAt(root.stepIndex))
            return qsTr("Port %1. Connect Power Sensor %2 to the port and click Measure for Power Calibration")
                .arg(port + 1).arg(sensor)
        if (root.process.isReferenceChannelAt(root.stepIndex))
            return qsTr("Port %1. Connect Power Sensor %2 to the port and click Measure for Reference Receiver Calibration")
                .arg(port + 1).arg(sensor)
        return qsTr("Port %1-%2. Connect ports between each other and click Measure for Test Receiver Calibration")
            .arg(port + 1).arg(root.process.sourcePortIndexAt(root.stepIndex) + 1)
    }

    objectName: "stepRow"
    padding: 12
    Component.onCompleted: refresh()
    onProcessChanged: refresh()
    onStepIndexChanged: refresh()

    Connections {
        target: root.process
        function onStepStatusChanged(stepIndex) {
            if (stepIndex === root.stepIndex)
                root.refresh()
        }
    }

    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Dud.ColorsDUD.form.strokeBorder

        Dud.ProgressBar {
            objectName: "stepProgress"
            visible: root.measuring
            indeterminate: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            height: 3
        }
    }

    contentItem: RowLayout {
        spacing: 8
        Dud.ColorImage {
            objectName: "measuredIcon"
            visible: root.measured
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            sourceSize.width: 12
            sourceSize.height: 12
            source: Icons.successful12
            color: Dud.ColorsDUD.green2
        }
        Dud.Label {
            objectName: "stepText"
            Layout.fillWidth: true
            text: root.instruction()
            textFormat: Text.StyledText
            font.pixelSize: 13
            lineHeight: 18
            lineHeightMode: Text.FixedHeight
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Dud.Button {
            objectName: "measureStep"
            text: root.measuring ? qsTr("Measuring…") : root.measured ? qsTr("Remeasure") : qsTr("Measure")
            Dud.DudControls.style: root.measured ? Dud.DudControls.Outline : Dud.DudControls.Filled
            Dud.DudControls.colorStyle: root.measured ? Dud.DudControls.Gray : Dud.DudControls.Blue
            Dud.DudControls.size: Dud.DudControls.Medium
            enabled: root.process !== null && root.process.state !== ReceiverCalibrationProcess.Measuring
            onClicked: {
                root.process.setCurrentStepIndex(root.stepIndex)
                root.process.measureCurrentStep()
            }
        }
    }
}
