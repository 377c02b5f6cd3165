// The thru steps of the process.
import QtQuick
import dud.core

TransmissionSteps {
    id: root
    onRequestCurrentStepChange: (stepIndex) => root.process.selectStep(stepIndex)
}
