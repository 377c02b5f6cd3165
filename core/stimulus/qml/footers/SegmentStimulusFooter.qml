// Footer strip of the segment sweep.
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

    FooterStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    IfbwInput {
        objectName: "sharedIfbwInput"
        implicitWidth: 70
        visible: !!root.stimulusView && root.stimulusView.ifbwSharingEnabled
        value: root.stimulusView ? root.stimulusView.sharedIfbw : 0
        availableIfbw: root.stimulusView ? root.stimulusView.availableIfbwValues : []
        onValueModified: value => root.stimulusView.sharedIfbw = value
    }
    PowerInput {
        objectName: "sharedPowerInput"
        visible: !!root.stimulusView && root.stimulusView.powerSharingEnabled
        value: root.stimulusView ? root.stimulusView.sharedPower : 0
        min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
        max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
        availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
        onValueModified: value => root.stimulusView.sharedPower = value
    }
    Label {
        objectName: "averagingLabel"
        visible: !!root.measurement && !!root.measurement.averagingEnabled
        text: root.measurement ? qsTr("Avg %1/%2").arg(root.measurement.averaged).arg(root.measurement.totalAverages) : ""
    }
    Button {
        objectName: "showSegmentsButton"
        enabled: !!root.stimulusView
        text: root.stimulusView && root.stimulusView.showTable ? qsTr("Hide Segments") : qsTr("Show Segments")
        onClicked: root.stimulusView.showTable = !root.stimulusView.showTable
    }
}
