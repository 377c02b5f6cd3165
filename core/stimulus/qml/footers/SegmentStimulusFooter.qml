// Footer strip of the segment sweep.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.panels
import dud.stimulus

AdaptiveRowPanel {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    required property var channel
    readonly property var stimulusView: root.currentStimulus ? root.currentStimulus.view : null
    readonly property var measurement: root.channel ? root.channel.measurement : null

    implicitHeight: 28
    leftPadding: 10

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
            hidden: !root.stimulusView || !root.stimulusView.ifbwSharingEnabled
            IfbwInput {
                objectName: "sharedIfbwInput"
                anchors.verticalCenter: parent.verticalCenter
                visible: !!root.stimulusView && root.stimulusView.ifbwSharingEnabled
                value: root.stimulusView ? root.stimulusView.sharedIfbw : 0
                availableIfbw: root.stimulusView ? root.stimulusView.availableIfbwValues : []
                spinBoxDelegate: Component {
                    Dud.SpinBox {
                        Dud.DudControls.style: Dud.DudControls.Flat
                    }
                }
                onValueModified: value => root.stimulusView.sharedIfbw = value
            }
        },
        AdaptiveRowItem {
            height: root.height
            hidden: !root.stimulusView || !root.stimulusView.powerSharingEnabled
            PowerInput {
                objectName: "sharedPowerInput"
                anchors.verticalCenter: parent.verticalCenter
                visible: !!root.stimulusView && root.stimulusView.powerSharingEnabled
                enabled: !!root.stimulusView
                // As wide as its text, as in the other sweeps' footers, so that the unit shows.
                spinBoxDelegate: Component {
                    StimulusUnitSpinBox {}
                }
                comboBoxDelegate: Component {
                    FlatComboBox {
                        indicatorVisible: false
                    }
                }
                value: root.stimulusView ? root.stimulusView.sharedPower : 0
                min: root.stimulusView ? root.stimulusView.powerRangeMin : -Infinity
                max: root.stimulusView ? root.stimulusView.powerRangeMax : Infinity
                availableValues: root.stimulusView ? root.stimulusView.availablePowerValues : []
                onValueModified: value => root.stimulusView.sharedPower = value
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
    rightSide: [
        AdaptiveRowItem {
            height: root.height
            TextButton {
                objectName: "showSegmentsButton"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !!root.stimulusView
                text: root.stimulusView && root.stimulusView.showTable ? qsTr("Hide Segments") : qsTr("Show Segments")
                onClicked: root.stimulusView.showTable = !root.stimulusView.showTable
            }
        }
    ]
}
