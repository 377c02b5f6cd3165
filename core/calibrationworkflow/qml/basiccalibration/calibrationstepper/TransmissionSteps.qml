// Every thru step, spanning the rows of its two ports.
import QtQuick
import dud.core

Row {
    id: root

    property var process: null
    // The step by its row in the process's steps (see ReflectionSteps).
    signal requestCurrentStepChange(int stepIndex)
    spacing: 8

    Repeater {
        model: root.process ? root.process.steps : null
        delegate: TransmissionStepButton {
            required property var model
            required property int index
            readonly property bool isThru: model.value !== null && model.value.classType === 3
            readonly property var indices: root.process.allPortIndices
            readonly property int firstRow: Math.min(indices.indexOf(model.firstPort), indices.indexOf(model.secondPort))
            readonly property int lastRow: Math.max(indices.indexOf(model.firstPort), indices.indexOf(model.secondPort))
            buttonName: isThru ? "stepButton_T" + (firstPort + 1) + (secondPort + 1) : ""
            visible: isThru
            width: isThru ? implicitWidth : 0
            y: Math.max(0, firstRow) * 36
            span: Math.max(1, lastRow - firstRow) * (28 + 8)
            firstPort: indices[Math.max(0, firstRow)]
            secondPort: indices[Math.max(0, lastRow)]
            measured: isThru && model.value.measured
            selected: root.process.currentStep === model.value
            onClicked: root.requestCurrentStepChange(index)
        }
    }
}
