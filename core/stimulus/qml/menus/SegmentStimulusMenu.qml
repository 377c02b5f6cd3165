// Side menu of the segment sweep: sharing switches and the shared values.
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
    readonly property var segmentsTable: currentStimulus ? currentStimulus.segments : null

    MenuRow {
        labelText: qsTr("Sweep Mode")
        MenuStimulusTypePicker { stimulusKeeper: root.stimulusKeeper }
    }
    MenuRow {
        labelText: qsTr("Segment Table")
        Button {
            objectName: "editSegmentsButton"
            text: qsTr("Edit Segments...")
            enabled: !!root.stimulusView
            onClicked: root.stimulusView.showTable = !root.stimulusView.showTable
        }
    }
    Label {
        text: qsTr("Parameters In Segment Table")
        font.bold: true
    }
    MenuRow {
        labelText: qsTr("Range")
        ComboBox {
            objectName: "rangeTypeComboBox"
            enabled: !!root.segmentsTable
            model: [qsTr("Start/Stop"), qsTr("Center/Span")]
            currentIndex: root.segmentsTable && root.segmentsTable.rangeType === SegmentTableModel.RangeType.CenterSpan ? 1 : 0
            onActivated: index => root.segmentsTable.rangeType = index === 1 ? SegmentTableModel.RangeType.CenterSpan
                                                                             : SegmentTableModel.RangeType.StartStop
        }
    }
    MenuRow {
        labelText: qsTr("Power")
        Switch {
            objectName: "powerColumnSwitch"
            enabled: !!root.stimulusView
            checked: root.stimulusView ? !root.stimulusView.powerSharingEnabled : true
            onToggled: root.stimulusView.powerSharingEnabled = !checked
        }
    }
    MenuRow {
        labelText: qsTr("IFBW")
        Switch {
            objectName: "ifbwColumnSwitch"
            enabled: !!root.stimulusView
            checked: root.stimulusView ? !root.stimulusView.ifbwSharingEnabled : true
            onToggled: root.stimulusView.ifbwSharingEnabled = !checked
        }
    }
    MenuRow {
        labelText: qsTr("Delay")
        Switch {
            objectName: "delayColumnSwitch"
            enabled: !!root.stimulusView
            checked: root.stimulusView ? !root.stimulusView.delaySharingEnabled : true
            onToggled: root.stimulusView.delaySharingEnabled = !checked
        }
    }
    SourcePowerSection {
        objectName: "sourcePowerSection"
        visible: !!root.stimulusView && root.stimulusView.powerSharingEnabled
        power: root.stimulusView ? root.stimulusView.power : null
    }
    MenuRow {
        visible: !!root.stimulusView && root.stimulusView.ifbwSharingEnabled
        labelText: qsTr("IF Bandwidth")
        IfbwInput {
            objectName: "sharedIfbwInput"
            value: root.stimulusView ? root.stimulusView.sharedIfbw : 0
            availableIfbw: root.stimulusView ? root.stimulusView.availableIfbwValues : []
            onValueModified: value => root.stimulusView.sharedIfbw = value
        }
    }
    MenuRow {
        visible: !!root.stimulusView && root.stimulusView.delaySharingEnabled
        labelText: qsTr("Delay")
        NumberField {
            objectName: "sharedDelayInput"
            value: root.stimulusView ? root.stimulusView.sharedDelayInSeconds : 0
            onValueModified: value => root.stimulusView.sharedDelayInSeconds = value
        }
    }
}
