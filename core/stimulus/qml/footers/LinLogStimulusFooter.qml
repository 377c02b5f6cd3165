// Footer strip of the linear and logarithmic sweeps.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core
import dud.stimulus

RowLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    required property var channel
    readonly property var measurement: channel ? channel.measurement : null
    readonly property var currentPower: currentStimulus ? currentStimulus.power : null
    readonly property var availableIfbw: currentStimulus ? currentStimulus.availableIfbw : []
    readonly property bool centerMode: !!currentStimulus
                                       && currentStimulus.currentRange === BaseFrequencyStimulus.CenterSpan
    readonly property bool perPortPowerSupported: (currentPower ? currentPower.portsCount : 1) > 1
                                                  && !!currentPower && currentPower.rangeDistribution

    function openPowerSettingsPopup(control) {
        if (control && root.currentPower)
            powerSettingsPopup.openNear(control)
    }

    PowerSettingsPopup {
        id: powerSettingsPopup
        objectName: "powerSettingsPopup"
        power: root.currentPower
    }

    function toggleRange() {
        if (root.currentStimulus)
            root.currentStimulus.currentRange = root.centerMode ? BaseFrequencyStimulus.StartStop
                                                                : BaseFrequencyStimulus.CenterSpan
    }

    Button {
        objectName: "startButton"
        flat: true
        text: root.centerMode ? qsTr("Center") : qsTr("Start")
        onClicked: root.toggleRange()
    }
    NumberField {
        objectName: "startOrCenterInput"
        enabled: !!root.currentStimulus
        value: !root.currentStimulus ? 0 : root.centerMode ? root.currentStimulus.centerFrequency
                                                           : root.currentStimulus.startFrequency
        onValueModified: value => {
            if (root.centerMode)
                root.currentStimulus.centerFrequency = value
            else
                root.currentStimulus.startFrequency = value
        }
    }
    FooterStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    Label { text: qsTr("Points") }
    NumberField {
        objectName: "pointsInput"
        implicitWidth: 60
        enabled: !!root.currentStimulus
        value: root.currentStimulus ? root.currentStimulus.pointCount : 0
        onValueModified: value => root.currentStimulus.pointCount = Math.round(value)
    }
    IfbwInput {
        objectName: "ifbwInput"
        implicitWidth: 70
        enabled: !!root.currentStimulus
        value: root.currentStimulus ? root.currentStimulus.ifbw : 0
        availableIfbw: root.availableIfbw
        onValueModified: value => root.currentStimulus.ifbw = value
    }
    Button {
        objectName: "powersButton"
        visible: root.perPortPowerSupported && !root.currentPower.portCoupled
        flat: true
        text: qsTr("Powers")
        onClicked: root.openPowerSettingsPopup(this)
    }
    PowerView {
        objectName: "powerView"
        visible: !(root.perPortPowerSupported && !root.currentPower.portCoupled)
        power: root.currentPower
    }
    Label {
        objectName: "averagingLabel"
        visible: !!root.measurement && !!root.measurement.averagingEnabled
        text: root.measurement ? qsTr("Avg %1/%2").arg(root.measurement.averaged).arg(root.measurement.totalAverages) : ""
    }
    Button {
        objectName: "stopButton"
        flat: true
        text: root.centerMode ? qsTr("Span") : qsTr("Stop")
        onClicked: root.toggleRange()
    }
    NumberField {
        objectName: "stopOrSpanInput"
        enabled: !!root.currentStimulus
        value: !root.currentStimulus ? 0 : root.centerMode ? root.currentStimulus.frequencySpan
                                                           : root.currentStimulus.stopFrequency
        onValueModified: value => {
            if (root.centerMode)
                root.currentStimulus.frequencySpan = value
            else
                root.currentStimulus.stopFrequency = value
        }
    }
}
