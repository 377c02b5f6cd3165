// Side menu of the continuous-wave sweep.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.stimulus

ColumnLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    readonly property var stimulusView: currentStimulus ? currentStimulus.view : null

    MenuRow {
        labelText: qsTr("Sweep Mode")
        MenuStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    }
    MenuRow {
        labelText: qsTr("Frequency")
        NumberField {
            objectName: "frequencyInput"
            enabled: !!root.stimulusView
            value: root.stimulusView ? root.stimulusView.frequency : 0
            onValueModified: value => root.stimulusView.frequency = value
        }
    }
    Label {
        text: qsTr("Sweep")
        font.bold: true
    }
    MenuRow {
        labelText: qsTr("Time")
        NumberField {
            objectName: "sweepTimeInput"
            enabled: !!root.stimulusView
            value: root.stimulusView ? root.stimulusView.sweepTimeInSeconds : 0
            onValueModified: value => root.stimulusView.sweepTimeInSeconds = value
        }
    }
    MenuRow {
        labelText: qsTr("Points")
        NumberField {
            objectName: "pointsInput"
            enabled: !!root.stimulusView
            value: root.stimulusView ? root.stimulusView.pointsCount : 0
            onValueModified: value => root.stimulusView.pointsCount = Math.round(value)
        }
    }
    Label {
        text: qsTr("Source Power")
        font.bold: true
    }
    MenuRow {
        labelText: qsTr("Power")
        PowerInput {
            objectName: "powerInput"
            enabled: !!root.stimulusView
            value: root.stimulusView ? root.stimulusView.power : 0
            min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
            max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
            availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
            onValueModified: value => root.stimulusView.power = value
        }
    }
    Label {
        text: qsTr("Receiver")
        font.bold: true
    }
    MenuRow {
        labelText: qsTr("IF Bandwidth")
        IfbwInput {
            objectName: "ifbwInput"
            enabled: !!root.stimulusView
            value: root.stimulusView ? root.stimulusView.ifbw : 0
            availableIfbw: root.stimulusView ? root.stimulusView.availableIfbw : []
            onValueModified: value => root.stimulusView.ifbw = value
        }
    }
    MenuRow {
        labelText: qsTr("Delay")
        NumberField {
            objectName: "delayInput"
            enabled: !!root.stimulusView
            min: 0
            max: root.stimulusView ? root.stimulusView.delayLimitInSeconds : 0
            value: root.stimulusView ? root.stimulusView.delayInSeconds : 0
            onValueModified: value => root.stimulusView.delayInSeconds = value
        }
    }
}
