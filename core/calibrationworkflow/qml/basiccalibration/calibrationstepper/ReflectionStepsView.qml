// Short, Open and Load columns of the reflection steps.
import QtQuick
import dud.core

Row {
    id: root

    property var process: null
    spacing: 8

    Repeater {
        model: [{type: 1, letter: "S"}, {type: 0, letter: "O"}, {type: 2, letter: "L"}]
        delegate: ReflectionSteps {
            required property var modelData
            process: root.process
            classType: modelData.type
            letter: modelData.letter
            onRequestCurrentStepChange: (stepIndex) => root.process.selectStep(stepIndex)
        }
    }
}
