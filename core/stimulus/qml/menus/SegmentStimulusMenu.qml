// Side menu of the segment sweep: sharing switches and the shared values.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.menu
import dud.stimulus
import dud.units

MenuRootLayout {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    property var attenuators: null
    readonly property var stimulusView: root.currentStimulus ? root.currentStimulus.view : null
    readonly property var segmentsTable: root.currentStimulus ? root.currentStimulus.segments : null
    readonly property bool attenuatorsAvailable: !!root.attenuators && !!root.attenuators.controller
                                                 && root.attenuators.controller.available === true

    MenuGroupBox {
        MenuRowLayout {
            labelText: qsTr("Sweep Mode")
            MenuStimulusTypePicker {
                stimulusKeeper: root.stimulusKeeper
            }
        }
        MenuRowLayout {
            labelText: qsTr("Segment Table")
            Dud.Button {
                objectName: "editSegmentsButton"
                text: qsTr("Edit Segments...")
                enabled: !!root.stimulusView
                onClicked: root.stimulusView.showTable = !root.stimulusView.showTable
            }
        }
    }
    MenuGroupBox {
        title: qsTr("Parameters In Segment Table")
        MenuRowLayout {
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
        MenuRowLayout {
            labelText: qsTr("Power")
            BoolSegmentSwitch {
                objectName: "powerColumnSwitch"
                enabled: !!root.stimulusView
                state: root.stimulusView ? !root.stimulusView.powerSharingEnabled : true
                onStateModified: state => root.stimulusView.powerSharingEnabled = !state
            }
        }
        MenuRowLayout {
            labelText: qsTr("IFBW")
            BoolSegmentSwitch {
                objectName: "ifbwColumnSwitch"
                enabled: !!root.stimulusView
                state: root.stimulusView ? !root.stimulusView.ifbwSharingEnabled : true
                onStateModified: state => root.stimulusView.ifbwSharingEnabled = !state
            }
        }
        MenuRowLayout {
            labelText: qsTr("Delay")
            BoolSegmentSwitch {
                objectName: "delayColumnSwitch"
                enabled: !!root.stimulusView
                state: root.stimulusView ? !root.stimulusView.delaySharingEnabled : true
                onStateModified: state => root.stimulusView.delaySharingEnabled = !state
            }
        }
    }
    SourcePowerSection {
        objectName: "sourcePowerSection"
        visible: !!root.stimulusView && root.stimulusView.powerSharingEnabled
        power: root.stimulusView ? root.stimulusView.power : null
    }
    MenuCollapsableGroupBox {
        objectName: "receiverGroup"
        title: qsTr("Receiver")
        collapsed: false
        visible: !!root.stimulusView && (root.stimulusView.ifbwSharingEnabled || root.stimulusView.delaySharingEnabled
                                         || root.attenuatorsAvailable)
        MenuRowLayout {
            visible: !!root.stimulusView && root.stimulusView.ifbwSharingEnabled
            labelText: qsTr("IF Bandwidth")
            IfbwInput {
                objectName: "sharedIfbwInput"
                value: root.stimulusView ? root.stimulusView.sharedIfbw : 0
                availableIfbw: root.stimulusView ? root.stimulusView.availableIfbwValues : []
                onValueModified: value => root.stimulusView.sharedIfbw = value
            }
        }
        MenuRowLayout {
            visible: !!root.stimulusView && root.stimulusView.delaySharingEnabled
            labelText: qsTr("Delay")
            ContextualUnitSpinBox {
                objectName: "sharedDelayInput"
                unitType: UnitType.Second
                min: 0
                max: root.stimulusView ? root.stimulusView.delayLimitInSeconds : 0
                nextValue: MathUtils.nextValueWithDiscreteStep(root.stimulusView ? root.stimulusView.delayResolutionInSeconds : 1e-3)
                value: root.stimulusView ? root.stimulusView.sharedDelayInSeconds : 0
                onValueModified: value => root.stimulusView.sharedDelayInSeconds = value
            }
        }
        AttenuatorsView {
            attenuators: root.attenuators
        }
    }
}
