// Footer strip of the power sweep.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.core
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
    readonly property bool centerMode: !!root.stimulusView && root.stimulusView.currentRange === PowerStimulusView.CenterSpan

    implicitHeight: 28

    function toggleRange() {
        if (root.stimulusView)
            root.stimulusView.currentRange = root.centerMode ? PowerStimulusView.StartStop : PowerStimulusView.CenterSpan
    }

    leftSide: [
        AdaptiveRowItem {
            height: root.height
            Row {
                height: parent.height
                spacing: 4
                TextButton {
                    objectName: "startButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.centerMode ? qsTr("Center") : qsTr("Start")
                    onClicked: root.toggleRange()
                }
                StimulusUnitSpinBox {
                    objectName: "startOrCenterInput"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.stimulusView
                    unitType: UnitType.DecibelMilliwatt
                    value: !root.stimulusView ? 0 : root.centerMode ? root.stimulusView.center : root.stimulusView.start
                    onValueModified: value => {
                        if (root.centerMode)
                            root.stimulusView.center = value
                        else
                            root.stimulusView.start = value
                    }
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
            Row {
                height: parent.height
                spacing: 4
                TextButton {
                    objectName: "stopButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.centerMode ? qsTr("Span") : qsTr("Stop")
                    onClicked: root.toggleRange()
                }
                StimulusUnitSpinBox {
                    objectName: "stopOrSpanInput"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.stimulusView
                    unitType: UnitType.DecibelMilliwatt
                    value: !root.stimulusView ? 0 : root.centerMode ? root.stimulusView.span : root.stimulusView.stop
                    onValueModified: value => {
                        if (root.centerMode)
                            root.stimulusView.span = value
                        else
                            root.stimulusView.stop = value
                    }
                }
            }
        }
    ]
}
