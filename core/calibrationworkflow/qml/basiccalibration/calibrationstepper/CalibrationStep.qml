// The card of one step: what to connect, its standards, and Measure or Cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core

Frame {
    id: root

    property var step: null
    property bool isActiveClassStep: true
    property bool showCompletedStatus: false
    property bool showStepNavigationButton: true
    signal requestSetThisStepAsActive(var step)
    signal requestPrevStep()
    signal requestNextStep()

    function className(type) {
        switch (type) {
        case 0: return qsTr("Open")
        case 1: return qsTr("Short")
        case 2: return qsTr("Load")
        case 3: return qsTr("Thru")
        case 4: return qsTr("Reflect")
        case 5: return qsTr("Line")
        default: return qsTr("Unknown")
        }
    }

    CalibrationStepDisplayProperties {
        id: display
        step: root.step
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        RowLayout {
            Label {
                visible: root.showCompletedStatus && root.step !== null && root.step.measured
                text: "\u2714"
                color: "#43A047"
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Port %1. Connect the selected standard and press Measure").arg(display.connectionName)
                elide: Text.ElideRight
            }
        }
        RowLayout {
            spacing: 8
            Label {
                objectName: "stepClassName"
                text: root.step ? root.className(root.step.classType) : ""
                Layout.preferredWidth: 48
            }
            ListView {
                id: standards
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: root.step ? root.step.steps : null
                delegate: CalibrationStandardCard {
                    required property int index
                    required property var model
                    objectName: "standard_" + model.display
                    text: model.display
                    measured: model.value ? model.value.measured : false
                    selected: root.isActiveClassStep && model.active
                    onClicked: {
                        standards.positionViewAtIndex(index, ListView.Contain)
                        root.step.steps.setActive(index)
                        if (!root.isActiveClassStep)
                            root.requestSetThisStepAsActive(root.step)
                    }
                }
            }
        }
        SlidingLoadSteps {
            readonly property var current: root.step && root.step.steps.activeStep
            visible: current !== null && current !== undefined && current.positions !== undefined
            standard: visible ? current : null
            onRequestMeasure: {
                if (root.step.inProgress)
                    root.step.cancel()
                root.step.measure()
            }
        }
        RowLayout {
            visible: root.isActiveClassStep
            Layout.alignment: Qt.AlignRight
            Button {
                text: qsTr("Prev")
                visible: root.showStepNavigationButton
                onClicked: root.requestPrevStep()
            }
            Button {
                objectName: "measureStep"
                text: root.step && root.step.inProgress ? qsTr("Cancel") : qsTr("Measure")
                enabled: root.step !== null && root.step.steps.size > 0
                onClicked: root.step.inProgress ? root.step.cancel() : root.step.measure()
            }
            Button {
                text: qsTr("Next")
                visible: root.showStepNavigationButton
                onClicked: root.requestNextStep()
            }
        }
    }
}
