// Side menu of the power sweep.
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
    readonly property var stimulusView: root.currentStimulus ? root.currentStimulus.view : null

    MenuGroupBox {
        MenuRowLayout {
            labelText: qsTr("Sweep Mode")
            MenuStimulusTypePicker {
                stimulusKeeper: root.stimulusKeeper
            }
        }
        MenuRowLayout {
            labelText: qsTr("Frequency")
            ContextualUnitSpinBox {
                objectName: "frequencyInput"
                enabled: !!root.stimulusView
                unitType: UnitType.Hertz
                nextValue: MathUtils.nextValueRounded
                value: root.stimulusView ? root.stimulusView.frequency : 0
                onValueModified: value => root.stimulusView.frequency = value
            }
        }
    }
    MenuCollapsableGroupBox {
        title: qsTr("Sweep")
        collapsed: false
        RangeSelector {
            objectName: "rangeSelector"
            enabled: !!root.stimulusView
            range: !root.stimulusView || root.stimulusView.currentRange === PowerStimulusView.StartStop
                   ? RangeSelector.StartStop : RangeSelector.CenterSpan
            unitType: UnitType.DecibelMilliwatt
            nextValueFunction: MathUtils.nextValueRounded
            start: root.stimulusView ? root.stimulusView.start : 0
            stop: root.stimulusView ? root.stimulusView.stop : 0
            center: root.stimulusView ? root.stimulusView.center : 0
            span: root.stimulusView ? root.stimulusView.span : 0
            onRangeModified: range => root.stimulusView.currentRange = range === RangeSelector.CenterSpan
                                                                       ? PowerStimulusView.CenterSpan
                                                                       : PowerStimulusView.StartStop
            onStartValueChanged: value => root.stimulusView.start = value
            onStopValueChanged: value => root.stimulusView.stop = value
            onCenterValueChanged: value => root.stimulusView.center = value
            onSpanValueChanged: value => root.stimulusView.span = value
        }
        MenuRowLayout {
            labelText: qsTr("Points")
            IntSpinBox {
                objectName: "pointsInput"
                enabled: !!root.stimulusView
                value: root.stimulusView ? root.stimulusView.pointsCount : 0
                onValueModified: value => root.stimulusView.pointsCount = value
            }
        }
    }
    MenuCollapsableGroupBox {
        title: qsTr("Receiver")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("IF Bandwidth")
            IfbwInput {
                objectName: "ifbwInput"
                enabled: !!root.stimulusView
                value: root.stimulusView ? root.stimulusView.ifbw : 0
                availableIfbw: root.stimulusView ? root.stimulusView.availableIfbw : []
                onValueModified: value => root.stimulusView.ifbw = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Delay")
            ContextualUnitSpinBox {
                objectName: "delayInput"
                enabled: !!root.stimulusView
                unitType: UnitType.Second
                min: 0
                max: root.stimulusView ? root.stimulusView.delayLimitInSeconds : 0
                nextValue: MathUtils.nextValueWithDiscreteStep(root.stimulusView ? root.stimulusView.delayResolutionInSeconds : 1e-3)
                value: root.stimulusView ? root.stimulusView.delayInSeconds : 0
                onValueModified: value => root.stimulusView.delayInSeconds = value
            }
        }
        AttenuatorsView {
            attenuators: root.attenuators
        }
    }
}
