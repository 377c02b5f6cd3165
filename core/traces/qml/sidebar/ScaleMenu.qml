// The scale page: the vertical scale of the active trace (value per division, reference value and
// position, divisions of the channel), autoscale of one or all traces, and the electrical delay
// and phase offset of the trace.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.charts as Charts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.coreutils
import dud.menu
import dud.units

MenuRootLayout {
    id: root
    objectName: "scaleMenu"

    required property QtObject channelController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.activeTrace ? root.activeTrace.dataTrace : null
    readonly property bool rectangular: !!root.activeTrace
                                        && root.activeTrace.domain.format === Charts.TraceDomain.XYFormat
    // One up or down from the value, held to 15 decimals.
    readonly property var stepByOne: (up, value) => Number((value + (up ? 1 : -1)).toFixed(15))

    MenuGroupBox {
        ActiveChannelSelector {
            objectName: "scaleChannelSelector"
            Layout.fillWidth: true
            controller: root.channelController
        }
        TraceSelector {
            objectName: "scaleTraceSelector"
            Layout.fillWidth: true
            enabled: !!root.dataTrace
            controller: root.traceController
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Scaling")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Scale")
            UnitSpinBox {
                objectName: "scaleStepInput"
                enabled: !!root.activeTrace
                editable: true
                unitType: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
                value: root.activeTrace ? root.activeTrace.scale.step : 0
                nextValue: root.stepByOne
                onValueModified: value => root.activeTrace.scale.step = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Ref Value")
            UnitSpinBox {
                objectName: "scaleReferenceInput"
                enabled: root.rectangular
                editable: true
                unitType: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
                value: root.activeTrace ? root.activeTrace.scale.reference : 0
                nextValue: root.stepByOne
                onValueModified: value => root.activeTrace.scale.reference = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Ref Position")
            UnitSpinBox {
                objectName: "scalePositionInput"
                enabled: root.rectangular
                editable: true
                unitType: UnitType.Plain
                viewPrecision: 0
                value: root.activeTrace ? root.activeTrace.scale.position : 0
                nextValue: root.stepByOne
                onValueModified: value => root.activeTrace.scale.position = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Divisions")
            UnitSpinBox {
                objectName: "scaleDivisionsInput"
                enabled: root.rectangular
                editable: true
                unitType: UnitType.Plain
                viewPrecision: 0
                value: root.traceController ? root.traceController.scaleDivisions : 0
                nextValue: root.stepByOne
                onValueModified: value => root.traceController.scaleDivisions = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Active Trace")
            RowLayout {
                Dud.Button {
                    objectName: "autoscaleButton"
                    Layout.fillWidth: true
                    text: qsTr("Scale")
                    enabled: !!root.activeTrace
                    onClicked: root.activeTrace.autoscale()
                }
                Dud.Button {
                    objectName: "autoReferenceButton"
                    Layout.fillWidth: true
                    text: qsTr("Ref")
                    enabled: !!root.activeTrace
                    onClicked: root.activeTrace.autoReference()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("All Traces")
            RowLayout {
                Dud.Button {
                    objectName: "autoscaleAllButton"
                    Layout.fillWidth: true
                    text: qsTr("Scale All")
                    enabled: !!root.activeTrace
                    onClicked: root.traceController.autoscaleAll()
                }
                Dud.Button {
                    objectName: "autoReferenceAllButton"
                    Layout.fillWidth: true
                    text: qsTr("Ref All")
                    enabled: !!root.activeTrace
                    onClicked: root.traceController.autoReferenceAll()
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Electrical Delay")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Electrical Delay")
            UnitSpinBox {
                objectName: "electricalDelayInput"
                enabled: !!root.dataTrace
                editable: true
                unitType: UnitType.Second
                value: root.dataTrace ? root.dataTrace.electricalDelay : 0
                onValueModified: value => root.dataTrace.electricalDelay = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Distance")
            UnitSpinBox {
                objectName: "electricalDelayDistanceInput"
                enabled: !!root.dataTrace
                editable: true
                unitType: UnitType.Meter
                value: root.dataTrace ? root.dataTrace.electricalDelayDistance : 0
                onValueModified: value => root.dataTrace.electricalDelayDistance = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Velocity Factor")
            UnitSpinBox {
                objectName: "velocityFactorInput"
                enabled: !!root.dataTrace
                editable: true
                unitType: UnitType.Plain
                nextValue: (up, value) => Number((value + (up ? 0.1 : -0.1)).toFixed(15))
                value: root.dataTrace ? root.dataTrace.electricalDelayVelocityFactor : 0
                onValueModified: value => root.dataTrace.electricalDelayVelocityFactor = value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Media")
            Dud.ComboBox {
                objectName: "electricalDelayMediaComboBox"
                enabled: !!root.dataTrace
                textRole: "text"
                valueRole: "value"
                // ElectricalDelayMedia: Coaxial 0, Waveguide 1.
                model: [{ text: qsTr("Coax"), value: 0 }, { text: qsTr("Waveguide"), value: 1 }]
                currentIndex: root.dataTrace ? Number(root.dataTrace.electricalDelayMedia) : -1
                onActivated: index => root.dataTrace.electricalDelayMedia = valueAt(index)
            }
        }
        MenuRowLayout {
            labelText: qsTr("WG Cutoff")
            visible: !!root.dataTrace && Number(root.dataTrace.electricalDelayMedia) === 1
            UnitSpinBox {
                objectName: "waveguideCutoffInput"
                editable: true
                unitType: UnitType.Hertz
                value: root.dataTrace ? root.dataTrace.electricalDelayWGCutoff : 0
                onValueModified: value => root.dataTrace.electricalDelayWGCutoff = value
            }
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Phase Offset")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Phase Offset")
            UnitSpinBox {
                objectName: "phaseOffsetInput"
                enabled: !!root.dataTrace
                editable: true
                unitType: UnitType.Degree
                value: root.dataTrace ? root.dataTrace.phaseOffset : 0
                onValueModified: value => root.dataTrace.phaseOffset = value
            }
        }
    }
}
