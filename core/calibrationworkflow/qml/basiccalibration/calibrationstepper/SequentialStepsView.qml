// Every step of the process as a card, the current one active and scrolled into view.
import QtQuick
import dud.core
import QtQuick.Controls

ListView {
    id: root

    property var process: null
    implicitHeight: Math.min(contentHeight, 420)
    spacing: 8
    clip: true
    model: process ? process.steps : null
    currentIndex: process ? process.currentStepIndex : -1
    onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
    delegate: CalibrationStep {
        required property var model
        required property int index
        width: root.width
        step: model.value
        isActiveClassStep: root.process !== null && root.process.currentStep === model.value
        showCompletedStatus: true
        showStepNavigationButton: false
        // By its row: a step object would meet the index overload of selectStep (see ReflectionSteps).
        onRequestSetThisStepAsActive: root.process.selectStep(index)
        onRequestPrevStep: root.process.selectPrevStep()
        onRequestNextStep: root.process.selectNextStep()
    }
}
