// One step of a source-power calibration in the step list: its port and whether it is measured.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Rectangle {
    id: root

    required property var process
    required property int stepIndex
    property int status: process ? process.stepStatusAt(stepIndex) : BasicPowerCalibrationProcess.Pending
    readonly property bool current: process !== null && process.currentStepIndex === stepIndex

    signal clicked()

    implicitHeight: 36
    radius: 6
    color: "transparent"
    border.color: current ? "#1976D2" : "#BDBDBD"

    Connections {
        target: root.process
        function onStepStatusChanged(index) {
            if (index === root.stepIndex)
                root.status = root.process.stepStatusAt(root.stepIndex)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        Label {
            objectName: "measuredMark"
            text: root.status === BasicPowerCalibrationProcess.Measured ? "✓" : ""
        }
        Label {
            objectName: "port"
            Layout.fillWidth: true
            readonly property int port: root.process ? root.process.portIndexAt(root.stepIndex) : -1
            text: port < 0 ? "" : qsTr("Port %1").arg(port + 1)
        }
        Label {
            text: qsTr("Step %1").arg(root.stepIndex + 1)
            opacity: 0.6
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
