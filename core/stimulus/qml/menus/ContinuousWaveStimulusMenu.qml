// Side menu of the continuous-wave sweep.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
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
        MenuRowLayout {
            labelText: qsTr("Time")
            ContextualUnitSpinBox {
                objectName: "sweepTimeInput"
                enabled: !!root.stimulusView
                unitType: UnitType.Second
                value: root.stimulusView ? root.stimulusView.sweepTimeInSeconds : 0
                onValueModified: value => root.stimulusView.sweepTimeInSeconds = value
            }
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
    MenuGroupBox {
        title: qsTr("Source Power")
        MenuRowLayout {
            labelText: qsTr("Power")
            PowerInput {
                objectName: "powerInput"
                enabled: !!root.stimulusView
                spinBoxDelegate: Component {
                    ContextualUnitSpinBox {}
                }
                comboBoxDelegate: Component {
                    ComboBox {}
                }
                value: root.stimulusView ? root.stimulusView.power : 0
                min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
                max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
                availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
                onValueModified: value => root.stimulusView.power = value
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
