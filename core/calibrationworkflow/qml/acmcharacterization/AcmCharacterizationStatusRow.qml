// The status of a characterization run: its error, "Characterization completed", or what it is
// doing now (the step being measured with the module's port letters).
import QtQuick
import dud.components
import dud.core
import dud.calibration.acmbasic

StatusLine {
    id: root

    required property var process
    readonly property int processState: process ? process.state : AcmSingleStepCharacterizationProcess.Idle
    readonly property int errorKind: process ? process.errorKind : AcmSingleStepCharacterizationProcess.None
    readonly property bool hasError: errorKind !== AcmSingleStepCharacterizationProcess.None
    readonly property bool completed: !hasError && processState === AcmSingleStepCharacterizationProcess.ReadyToApply
    readonly property string errorText: errorKind === AcmSingleStepCharacterizationProcess.AutoOrientation
                                        ? qsTr("Auto orientation error. Check connection or map the ports manually")
                                        : (process ? process.errorMessage : "")
    readonly property string stepText: {
        const ports = process ? process.activeAcmPorts : []
        const step = process ? process.measuringStep : AcmSingleStepCharacterizationProcess.None
        if (step === AcmSingleStepCharacterizationProcess.Reflection && ports.length === 1)
            return qsTr("Reflection standards of Port %1").arg(AcmPortNaming.portName(ports[0]))
        if (step === AcmSingleStepCharacterizationProcess.Thru && ports.length === 2)
            return qsTr("2-Ports standards between ports %1-%2").arg(AcmPortNaming.portName(ports[0]))
                                                                 .arg(AcmPortNaming.portName(ports[1]))
        if (step === AcmSingleStepCharacterizationProcess.Check)
            return qsTr("Check standard")
        return qsTr("Characterizing…")
    }
    readonly property string stateText: {
        switch (processState) {
        case AcmSingleStepCharacterizationProcess.DetectingOrientation:
            return qsTr("Auto Orientation…")
        case AcmSingleStepCharacterizationProcess.Initializing:
            return qsTr("Characterizing…")
        case AcmSingleStepCharacterizationProcess.Measuring:
            return stepText
        case AcmSingleStepCharacterizationProcess.Writing:
            return qsTr("Writing…")
        default:
            return ""
        }
    }

    maximumLineCount: 2
    kind: hasError ? StatusLine.Error : completed ? StatusLine.Success : StatusLine.Message
    text: hasError ? errorText : completed ? qsTr("Characterization completed") : stateText
}
