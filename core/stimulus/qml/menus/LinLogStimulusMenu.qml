// Side menu of the linear and logarithmic sweeps.
import QtQuick
import QtQuick.Layouts
import dud.components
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
    readonly property var currentPower: root.currentStimulus ? root.currentStimulus.power : null
    readonly property var availableIfbw: root.currentStimulus ? root.currentStimulus.availableIfbw : []

    MenuGroupBox {
        MenuRowLayout {
            labelText: qsTr("Sweep Mode")
            MenuStimulusTypePicker {
                stimulusKeeper: root.stimulusKeeper
            }
        }
    }
    MenuCollapsableGroupBox {
        objectName: "sweepGroup"
        title: qsTr("Sweep")
        collapsed: false
        RangeSelector {
            objectName: "rangeSelector"
            enabled: !!root.currentStimulus
            range: !root.currentStimulus || root.currentStimulus.currentRange === BaseFrequencyStimulus.StartStop
                   ? RangeSelector.StartStop : RangeSelector.CenterSpan
            unitType: UnitType.Hertz
            nextValueFunction: MathUtils.nextValueRounded
            start: root.currentStimulus ? root.currentStimulus.startFrequency : 0
            stop: root.currentStimulus ? root.currentStimulus.stopFrequency : 0
            center: root.currentStimulus ? root.currentStimulus.centerFrequency : 0
            span: root.currentStimulus ? root.currentStimulus.frequencySpan : 0
            onRangeModified: range => root.currentStimulus.currentRange = range === RangeSelector.CenterSpan
                                                                          ? BaseFrequencyStimulus.CenterSpan
                                                                          : BaseFrequencyStimulus.StartStop
            onStartValueChanged: value => root.currentStimulus.startFrequency = value
            onStopValueChanged: value => root.currentStimulus.stopFrequency = value
            onCenterValueChanged: value => root.currentStimulus.centerFrequency = value
            onSpanValueChanged: value => root.currentStimulus.frequencySpan = value
        }
        MenuRowLayout {
            labelText: qsTr("Points")
            IntSpinBox {
                objectName: "pointsInput"
                enabled: !!root.currentStimulus
                value: root.currentStimulus ? root.currentStimulus.pointCount : 0
                onValueModified: value => root.currentStimulus.pointCount = value
            }
        }
    }
    SourcePowerSection {
        objectName: "sourcePowerSection"
        power: root.currentPower
    }
    MenuCollapsableGroupBox {
        objectName: "receiverGroup"
        title: qsTr("Receiver")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("IF Bandwidth")
            IfbwInput {
                objectName: "ifbwInput"
                enabled: !!root.currentStimulus
                value: root.currentStimulus ? root.currentStimulus.ifbw : 0
                availableIfbw: root.availableIfbw
                onValueModified: value => root.currentStimulus.ifbw = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Delay")
            ContextualUnitSpinBox {
                objectName: "delayInput"
                enabled: !!root.currentStimulus
                unitType: UnitType.Second
                min: 0
                max: root.currentStimulus ? root.currentStimulus.delayLimitInSeconds : 0
                nextValue: MathUtils.nextValueWithDiscreteStep(root.currentStimulus ? root.currentStimulus.delayResolutionInSeconds : 1e-3)
                value: root.currentStimulus ? root.currentStimulus.delayInSeconds : 0
                onValueModified: value => root.currentStimulus.delayInSeconds = value
            }
        }
        AttenuatorsView {
            attenuators: root.attenuators
        }
    }
}
