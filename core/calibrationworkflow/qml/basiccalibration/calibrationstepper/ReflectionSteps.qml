// The steps of one reflection class, each in the row of its port.
import QtQuick
import dud.core

Item {
    id: root

    property var process: null
    property int classType: 0
    property string letter: ""
    // The step by its row in the process's steps: an object argument would meet the index overload of
    // selectStep and select the first step.
    signal requestCurrentStepChange(int stepIndex)

    implicitWidth: 34
    implicitHeight: process ? process.allPortIndices.length * 36 : 0

    Repeater {
        model: root.process ? root.process.steps : null
        delegate: StepButton {
            required property var model
            required property int index
            readonly property bool ofClass: model.value !== null && model.value.classType === root.classType
            visible: ofClass
            objectName: ofClass ? "stepButton_" + root.letter + (model.firstPort + 1) : ""
            letter: root.letter
            portIndex: model.firstPort
            y: Math.max(0, root.process.allPortIndices.indexOf(model.firstPort)) * 36
            measured: ofClass && model.value.measured
            selected: root.process.currentStep === model.value
            onClicked: root.requestCurrentStepChange(index)
        }
    }
}
