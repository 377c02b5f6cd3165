// Footer strip of the continuous-wave sweep.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.panels
import dud.stimulus
import dud.units

AdaptiveRowPanel {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    required property var channel
    readonly property var stimulusView: root.currentStimulus ? root.currentStimulus.view : null
    readonly property var measurement: root.channel ? root.channel.measurement : null

    implicitHeight: 28

    leftSide: [
        AdaptiveRowItem {
            height: root.height
            Row {
                height: parent.height
                spacing: 4
                StimulusLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Frequency")
                }
                StimulusUnitSpinBox {
                    objectName: "frequencyInput"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.stimulusView
                    unitType: UnitType.Hertz
                    nextValue: MathUtils.nextValueRounded
                    value: root.stimulusView ? root.stimulusView.frequency : 0
                    onValueModified: value => root.stimulusView.frequency = value
                }
            }
        }
    ]
    center: [
        AdaptiveRowItem {
            height: root.height
            FooterStimulusTypePicker {
                anchors.verticalCenter: parent.verticalCenter
                stimulusKeeper: root.stimulusKeeper
            }
        },
        AdaptiveRowItem {
            height: root.height
            Row {
                height: parent.height
                spacing: 4
                StimulusLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Points")
                }
                StimulusIntSpinBox {
                    objectName: "pointsInput"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.stimulusView
                    value: root.stimulusView ? root.stimulusView.pointsCount : 0
                    onValueModified: value => root.stimulusView.pointsCount = value
                }
            }
        },
        AdaptiveRowItem {
            height: root.height
            IfbwInput {
                objectName: "ifbwInput"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !!root.stimulusView
                value: root.stimulusView ? root.stimulusView.ifbw : 0
                availableIfbw: root.stimulusView ? root.stimulusView.availableIfbw : []
                spinBoxDelegate: Component {
                    Dud.SpinBox {
                        Dud.DudControls.style: Dud.DudControls.Flat
                    }
                }
                onValueModified: value => root.stimulusView.ifbw = value
            }
        },
        AdaptiveRowItem {
            height: root.height
            PowerInput {
                objectName: "powerInput"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !!root.stimulusView
                spinBoxDelegate: Component {
                    StimulusUnitSpinBox {}
                }
                comboBoxDelegate: Component {
                    FlatComboBox {
                        indicatorVisible: false
                    }
                }
                value: root.stimulusView ? root.stimulusView.power : 0
                min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
                max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
                availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
                onValueModified: value => root.stimulusView.power = value
            }
        },
        AdaptiveRowItem {
            height: root.height
            hidden: !root.measurement || !root.measurement.averagingEnabled
            StimulusLabel {
                objectName: "averagingLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.measurement ? qsTr("Avg %1/%2").arg(root.measurement.averaged).arg(root.measurement.totalAverages) : ""
            }
        }
    ]
}
