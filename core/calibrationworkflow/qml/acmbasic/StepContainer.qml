// The step of the run page: where to connect the module, its connection diagram and Measure.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.core
import dud.icons

Item {
    id: root

    required property var config
    required property var process
    property var portRelations: []
    readonly property int processState: process ? process.state : BasicAcmSingleStepCalibrationProcess.Idle
    readonly property bool autoOrientation: !!config && config.orientation === BasicAcmCalibrationConfig.Auto
    readonly property bool inProgress: processState === BasicAcmSingleStepCalibrationProcess.DetectingOrientation
                                       || processState === BasicAcmSingleStepCalibrationProcess.FetchingKit
                                       || processState === BasicAcmSingleStepCalibrationProcess.Measuring
    readonly property bool mappingKnown: !autoOrientation
                                         || processState === BasicAcmSingleStepCalibrationProcess.FetchingKit
                                         || processState === BasicAcmSingleStepCalibrationProcess.Measuring
                                         || processState === BasicAcmSingleStepCalibrationProcess.ReadyToApply
                                         || processState === BasicAcmSingleStepCalibrationProcess.Completed
    readonly property string connectedPorts: {
        const numbers = root.portRelations.map(relation => relation.vnaPortIndex + 1)
        numbers.sort((a, b) => a - b)
        return numbers.join(", ")
    }

    function rebuildRelations() {
        const relations = []
        const count = config ? config.usedPortCount : 0
        for (let i = 0; i < count; ++i)
            relations.push({ acmPortIndex: config.acmPortForRelation(i), vnaPortIndex: config.vnaPortForRelation(i) })
        portRelations = relations
    }

    implicitHeight: column.implicitHeight + 16
    Component.onCompleted: rebuildRelations()
    onConfigChanged: rebuildRelations()
    Connections {
        target: root.config
        function onPortRelationChanged() { root.rebuildRelations() }
        function onPortRelationsReset() { root.rebuildRelations() }
        function onAcmPortCountChanged() { root.rebuildRelations() }
        function onUsedPortCountChanged() { root.rebuildRelations() }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 16

        RowLayout {
            spacing: 6
            Dud.ColorImage {
                visible: root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToApply
                sourceSize.width: 12
                sourceSize.height: 12
                source: Icons.successful12
                color: Dud.ColorsDUD.green2
            }
            Dud.Label {
                objectName: "connectPrompt"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: root.mappingKnown ? qsTr("Connect the ACM to the test ports %1").arg(root.connectedPorts)
                                        : qsTr("Connect the ACM to the test ports")
            }
        }
        AcmConnectionView {
            objectName: "connectionView"
            Layout.alignment: Qt.AlignHCenter
            acmPortCount: root.config ? root.config.acmPortCount : 0
            portRelations: root.portRelations
            mappingKnown: root.mappingKnown
        }
        Dud.Button {
            objectName: "measureButton"
            Layout.alignment: Qt.AlignRight
            visible: root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToMeasure || root.inProgress
                     || root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToApply
            text: root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToApply ? qsTr("Remeasure") : qsTr("Measure")
            enabled: !root.inProgress
            Dud.DudControls.style: Dud.DudControls.Filled
            Dud.DudControls.colorStyle: root.processState === BasicAcmSingleStepCalibrationProcess.ReadyToMeasure
                                        ? Dud.DudControls.Blue : Dud.DudControls.Gray
            onClicked: root.process.triggerMeasurement()
        }
    }
    Dud.ProgressBar {
        objectName: "runProgress"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 3
        visible: root.inProgress
        indeterminate: true
    }
}
