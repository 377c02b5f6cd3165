// Side menu of the power sweep.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.core
import dud.stimulus

ColumnLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    readonly property var stimulusView: currentStimulus ? currentStimulus.view : null
    readonly property bool centerSpan: !!stimulusView && stimulusView.currentRange === PowerStimulusView.CenterSpan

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
    ComboBox {
        objectName: "rangeTypeComboBox"
        enabled: !!root.stimulusView
        model: [qsTr("Start/Stop"), qsTr("Center/Span")]
        currentIndex: root.centerSpan ? 1 : 0
        onActivated: index => root.stimulusView.currentRange = index === 1 ? PowerStimulusView.CenterSpan
                                                                           : PowerStimulusView.StartStop
    }
    MenuRow {
        labelText: root.centerSpan ? qsTr("Center") : qsTr("Start")
        NumberField {
            objectName: "startOrCenterInput"
            enabled: !!root.stimulusView
            value: !root.stimulusView ? 0 : root.centerSpan ? root.stimulusView.center : root.stimulusView.start
            onValueModified: value => {
                if (root.centerSpan)
                    root.stimulusView.center = value
                else
                    root.stimulusView.start = value
            }
        }
    }
    MenuRow {
        labelText: root.centerSpan ? qsTr("Span") : qsTr("Stop")
        NumberField {
            objectName: "stopOrSpanInput"
            enabled: !!root.stimulusView
            value: !root.stimulusView ? 0 : root.centerSpan ? root.stimulusView.span : root.stimulusView.stop
            onValueModified: value => {
                if (root.centerSpan)
                    root.stimulusView.span = value
                else
                    root.stimulusView.stop = value
            }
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
            value: root.stimulusView ? root.stimulusView.delayInSeconds : 0
            onValueModified: value => root.stimulusView.delayInSeconds = value
        }
    }
}
