// Footer strip of the power sweep.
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
    readonly property var stimulusView: currentStimulus ? currentStimulus.view : null
    readonly property var measurement: channel ? channel.measurement : null
    readonly property bool centerMode: !!stimulusView && stimulusView.currentRange === PowerStimulusView.CenterSpan

    function toggleRange() {
        if (root.stimulusView)
            root.stimulusView.currentRange = root.centerMode ? PowerStimulusView.StartStop : PowerStimulusView.CenterSpan
    }

    Button {
        objectName: "startButton"
        flat: true
        text: root.centerMode ? qsTr("Center") : qsTr("Start")
        onClicked: root.toggleRange()
    }
    NumberField {
        objectName: "startOrCenterInput"
        enabled: !!root.stimulusView
        value: !root.stimulusView ? 0 : root.centerMode ? root.stimulusView.center : root.stimulusView.start
        onValueModified: value => {
            if (root.centerMode)
                root.stimulusView.center = value
            else
                root.stimulusView.start = value
        }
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
    Label { text: qsTr("Frequency") }
    NumberField {
        objectName: "frequencyInput"
        enabled: !!root.stimulusView
        value: root.stimulusView ? root.stimulusView.frequency : 0
        onValueModified: value => root.stimulusView.frequency = value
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
        enabled: !!root.stimulusView
        value: !root.stimulusView ? 0 : root.centerMode ? root.stimulusView.span : root.stimulusView.stop
        onValueModified: value => {
            if (root.centerMode)
                root.stimulusView.span = value
            else
                root.stimulusView.stop = value
        }
    }
}
