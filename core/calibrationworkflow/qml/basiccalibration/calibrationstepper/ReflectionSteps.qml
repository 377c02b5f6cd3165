// The steps of one reflection class, each in the row of its port.
import QtQuick
import dud.core

Item {
    id: root

    property var process: null
    property int classType: 0
    property string letter: ""
    signal requestCurrentStepChange(var step)

    implicitWidth: 34
    implicitHeight: process ? process.allPortIndices.length * 36 : 0

    Repeater {
        model: root.process ? root.process.steps : null
        delegate: StepButton {
            required property var model
            readonly property bool ofClass: model.value !== null && model.value.classType === root.classType
            visible: ofClass
            letter: root.letter
            portIndex: model.firstPort
            y: Math.max(0, root.process.allPortIndices.indexOf(model.firstPort)) * 36
            measured: ofClass && model.value.measured
            selected: root.process.currentStep === model.value
            onClicked: root.requestCurrentStepChange(model.value)
        }
    }
}
