// Footer strip of the linear and logarithmic sweeps.
import QtQuick
import QtQuick.Controls
import dud.components
import dud.controls as Dud
import dud.core
import dud.panels
import dud.stimulus
import dud.units

AdaptiveRowPanel {
    id: root

    required property var stimulusKeeper
    required property var currentStimulus
    required property var channel
    readonly property var measurement: root.channel ? root.channel.measurement : null
    readonly property var currentPower: root.currentStimulus ? root.currentStimulus.power : null
    readonly property var availableIfbw: root.currentStimulus ? root.currentStimulus.availableIfbw : []
    readonly property bool centerMode: !!root.currentStimulus
                                       && root.currentStimulus.currentRange === BaseFrequencyStimulus.CenterSpan
    readonly property bool perPortPowerSupported: (root.currentPower ? root.currentPower.portsCount : 1) > 1
                                                  && !!root.currentPower && root.currentPower.rangeDistribution
    readonly property bool powersButtonShown: root.perPortPowerSupported && !root.currentPower.portCoupled
    readonly property alias powerSettingsPopup: popup

    implicitHeight: 28

    function openPowerSettingsPopup(control) {
        if (control && root.currentPower)
            popup.openNear(control)
    }

    function toggleRange() {
        if (root.currentStimulus)
            root.currentStimulus.currentRange = root.centerMode ? BaseFrequencyStimulus.StartStop
                                                                : BaseFrequencyStimulus.CenterSpan
    }

    PowerSettingsPopup {
        id: popup
        objectName: "powerSettingsPopup"
        power: root.currentPower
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
                    enabled: !!root.currentStimulus
                    unitType: UnitType.Hertz
                    value: !root.currentStimulus ? 0 : root.centerMode ? root.currentStimulus.centerFrequency
                                                                       : root.currentStimulus.startFrequency
                    onValueModified: value => {
                        if (root.centerMode)
                            root.currentStimulus.centerFrequency = value
                        else
                            root.currentStimulus.startFrequency = value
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
                    enabled: !!root.currentStimulus
                    value: root.currentStimulus ? root.currentStimulus.pointCount : 0
                    onValueModified: value => root.currentStimulus.pointCount = value
                }
            }
        },
        AdaptiveRowItem {
            height: root.height
            IfbwInput {
                objectName: "ifbwInput"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !!root.currentStimulus
                value: root.currentStimulus ? root.currentStimulus.ifbw : 0
                availableIfbw: root.availableIfbw
                spinBoxDelegate: Component {
                    Dud.SpinBox {
                        Dud.DudControls.style: Dud.DudControls.Flat
                    }
                }
                onValueModified: value => root.currentStimulus.ifbw = value
            }
        },
        AdaptiveRowItem {
            height: root.height
            TextButton {
                id: powersButton
                objectName: "powersButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.powersButtonShown
                text: qsTr("Powers")
                onClicked: root.openPowerSettingsPopup(powersButton)
            }
            PowerView {
                objectName: "powerView"
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.powersButtonShown
                power: root.currentPower
                spinBoxDelegate: Component {
                    StimulusUnitSpinBox {}
                }
                comboBoxDelegate: Component {
                    FlatComboBox {
                        indicatorVisible: false
                    }
                }
            }
        },
        AdaptiveRowItem {
            height: root.height
            hidden: !root.measurement || !root.measurement.averagingEnabled
            StimulusLabel {
                objectName: "averagingLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: !!root.measurement && !!root.measurement.averagingEnabled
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
                    enabled: !!root.currentStimulus
                    unitType: UnitType.Hertz
                    value: !root.currentStimulus ? 0 : root.centerMode ? root.currentStimulus.frequencySpan
                                                                       : root.currentStimulus.stopFrequency
                    onValueModified: value => {
                        if (root.centerMode)
                            root.currentStimulus.frequencySpan = value
                        else
                            root.currentStimulus.stopFrequency = value
                    }
                }
            }
        }
    ]
}
