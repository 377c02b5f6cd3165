// Side menu of the linear and logarithmic sweeps.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core
import dud.stimulus

ColumnLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    readonly property var currentPower: currentStimulus ? currentStimulus.power : null
    readonly property var availableIfbw: currentStimulus ? currentStimulus.availableIfbw : []
    readonly property bool centerSpan: !!currentStimulus
                                       && currentStimulus.currentRange === BaseFrequencyStimulus.CenterSpan

    MenuRow {
        labelText: qsTr("Sweep Mode")
        MenuStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    }
    Label {
        text: qsTr("Sweep")
        font.bold: true
    }
    ComboBox {
        objectName: "rangeTypeComboBox"
        enabled: !!root.currentStimulus
        model: [qsTr("Start/Stop"), qsTr("Center/Span")]
        currentIndex: root.centerSpan ? 1 : 0
        onActivated: index => root.currentStimulus.currentRange = index === 1 ? BaseFrequencyStimulus.CenterSpan
                                                                               : BaseFrequencyStimulus.StartStop
    }
    MenuRow {
        labelText: root.centerSpan ? qsTr("Center") : qsTr("Start")
        NumberField {
            objectName: "startOrCenterInput"
            enabled: !!root.currentStimulus
            value: !root.currentStimulus ? 0 : root.centerSpan ? root.currentStimulus.centerFrequency
                                                               : root.currentStimulus.startFrequency
            onValueModified: value => {
                if (root.centerSpan)
                    root.currentStimulus.centerFrequency = value
                else
                    root.currentStimulus.startFrequency = value
            }
        }
    }
    MenuRow {
        labelText: root.centerSpan ? qsTr("Span") : qsTr("Stop")
        NumberField {
            objectName: "stopOrSpanInput"
            enabled: !!root.currentStimulus
            value: !root.currentStimulus ? 0 : root.centerSpan ? root.currentStimulus.frequencySpan
                                                               : root.currentStimulus.stopFrequency
            onValueModified: value => {
                if (root.centerSpan)
                    root.currentStimulus.frequencySpan = value
                else
                    root.currentStimulus.stopFrequency = value
            }
        }
    }
    MenuRow {
        labelText: qsTr("Points")
        NumberField {
            objectName: "pointsInput"
            enabled: !!root.currentStimulus
            value: root.currentStimulus ? root.currentStimulus.pointCount : 0
            onValueModified: value => root.currentStimulus.pointCount = Math.round(value)
        }
    }
    SourcePowerSection {
        power: root.currentPower
    }
    Label {
        text: qsTr("Receiver")
        font.bold: true
    }
    MenuRow {
        labelText: qsTr("IF Bandwidth")
        IfbwInput {
            objectName: "ifbwInput"
            enabled: !!root.currentStimulus
            value: root.currentStimulus ? root.currentStimulus.ifbw : 0
            availableIfbw: root.availableIfbw
            onValueModified: value => root.currentStimulus.ifbw = value
        }
    }
    MenuRow {
        labelText: qsTr("Delay")
        NumberField {
            objectName: "delayInput"
            enabled: !!root.currentStimulus
            min: 0
            max: root.currentStimulus ? root.currentStimulus.delayLimitInSeconds : 0
            value: root.currentStimulus ? root.currentStimulus.delayInSeconds : 0
            onValueModified: value => root.currentStimulus.delayInSeconds = value
        }
    }
}
