// Footer strip of the continuous-wave sweep.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.stimulus

RowLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    required property var channel
    readonly property var stimulusView: currentStimulus ? currentStimulus.view : null
    readonly property var measurement: channel ? channel.measurement : null

    Label { text: qsTr("Frequency") }
    NumberField {
        objectName: "frequencyInput"
        enabled: !!root.stimulusView
        value: root.stimulusView ? root.stimulusView.frequency : 0
        onValueModified: value => root.stimulusView.frequency = value
    }
    FooterStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    Label { text: qsTr("Points") }
    NumberField {
        objectName: "pointsInput"
        implicitWidth: 60
        enabled: !!root.stimulusView
        value: root.stimulusView ? root.stimulusView.pointsCount : 0
        onValueModified: value => root.stimulusView.pointsCount = Math.round(value)
    }
    IfbwInput {
        objectName: "ifbwInput"
        implicitWidth: 70
        enabled: !!root.stimulusView
        value: root.stimulusView ? root.stimulusView.ifbw : 0
        availableIfbw: root.stimulusView ? root.stimulusView.availableIfbw : []
        onValueModified: value => root.stimulusView.ifbw = value
    }
    PowerInput {
        objectName: "powerInput"
        enabled: !!root.stimulusView
        value: root.stimulusView ? root.stimulusView.power : 0
        min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
        max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
        availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
        onValueModified: value => root.stimulusView.power = value
    }
    Label {
        objectName: "averagingLabel"
        visible: !!root.measurement && !!root.measurement.averagingEnabled
        text: root.measurement ? qsTr("Avg %1/%2").arg(root.measurement.averaged).arg(root.measurement.totalAverages) : ""
    }
}
