// The time-domain page of the side bar for the active trace of the active channel: the
// transform, its window and cable correction, the gate, and the unit and reflection type both
// share.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.coreutils
import dud.framekeeper
import dud.menu
import dud.units
import dud.vna as Vna

MenuRootLayout {
    id: root
    objectName: "timeDomainMenu"

    required property QtObject channelController
    required property QtObject cableCorrectionsManager

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject traceView: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.traceView ? root.traceView.dataTrace : null
    readonly property QtObject cableSettings: root.channel ? root.channel.cableCorrectionSettings : null
    readonly property QtObject cableModel: root.cableCorrectionsManager
                                           ? root.cableCorrectionsManager.cableCorrectionsModel : null
    readonly property QtObject stimulusKeeper: root.channel ? root.channel.stimulusKeeper : null
    // Only a linear sweep can be put in harmonic order.
    readonly property QtObject linearStimulus: {
        const stimulus = root.stimulusKeeper ? root.stimulusKeeper.currentStimulus : null
        return stimulus && stimulus.frequenciesInHarmonicOrder !== undefined ? stimulus : null
    }
    readonly property int unit: root.dataTrace ? root.dataTrace.timeDomainUnit : Vna.VnaConstants.Time
    readonly property int valueUnitType: root.unit === Vna.VnaConstants.Time ? UnitType.Second
                                         : root.unit === Vna.VnaConstants.Distance ? UnitType.Meter : UnitType.Plain
    readonly property int windowType: root.dataTrace ? root.dataTrace.timeDomainWindowType
                                                     : Core.TraceConstants.Bandpass
    readonly property bool lowpass: root.windowType !== Core.TraceConstants.Bandpass

    readonly property var windowTypes: [
        { text: qsTr("Bandpass"), value: Core.TraceConstants.Bandpass },
        { text: qsTr("Lowpass Step"), value: Core.TraceConstants.LowpassStep },
        { text: qsTr("Lowpass Impulse"), value: Core.TraceConstants.LowpassImpulse }
    ]
    readonly property var windowShapes: [
        { text: qsTr("Normal"), value: Core.TraceConstants.Normal },
        { text: qsTr("Maximum"), value: Core.TraceConstants.Maximum },
        { text: qsTr("Minimum"), value: Core.TraceConstants.Minimum },
        { text: qsTr("User Defined"), value: Core.TraceConstants.UserDefined }
    ]
    readonly property var gateShapes: [
        { text: qsTr("Minimum"), value: Vna.VnaConstants.Minimum },
        { text: qsTr("Normal"), value: Vna.VnaConstants.Normal },
        { text: qsTr("Wide"), value: Vna.VnaConstants.Wide },
        { text: qsTr("Maximum"), value: Vna.VnaConstants.Maximum }
    ]
    readonly property var units: [
        { text: qsTr("Time"), value: Vna.VnaConstants.Time },
        { text: qsTr("Distance"), value: Vna.VnaConstants.Distance }
    ]

    MenuGroupBox {
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ActiveChannelSelector {
                objectName: "activeChannelSelector"
                Layout.fillWidth: true
                controller: root.channelController
            }
            TraceSelector {
                objectName: "traceSelector"
                Layout.fillWidth: true
                controller: root.traceController
                enabled: !!root.dataTrace
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "timeDomainGroup"
        title: qsTr("Time Domain")
        collapsed: false
        headerContent: Dud.Switch {
            objectName: "timeDomainSwitch"
            enabled: !!root.dataTrace && root.dataTrace.timeDomainAvailable
            checked: !!root.dataTrace && root.dataTrace.timeDomainModeEnabled
            onToggled: root.dataTrace.timeDomainModeEnabled = checked
        }

        RangeSelector {
            objectName: "timeDomainRange"
            enabled: !!root.dataTrace
            unitType: root.valueUnitType
            start: root.dataTrace ? root.dataTrace.timeDomainStart : 0
            stop: root.dataTrace ? root.dataTrace.timeDomainStop : 0
            center: root.dataTrace ? root.dataTrace.timeDomainCenter : 0
            span: root.dataTrace ? root.dataTrace.timeDomainSpan : 0
            onStartValueChanged: value => root.dataTrace.timeDomainStart = value
            onStopValueChanged: value => root.dataTrace.timeDomainStop = value
            onCenterValueChanged: value => root.dataTrace.timeDomainCenter = value
            onSpanValueChanged: value => root.dataTrace.timeDomainSpan = value
        }

        MenuGroupBox {
            title: qsTr("Transform Mode")
            Layout.leftMargin: -12
            Layout.rightMargin: -12
            MenuRowLayout {
                labelText: qsTr("Type")
                Dud.ComboBox {
                    objectName: "windowTypeComboBox"
                    enabled: !!root.dataTrace
                    model: root.windowTypes
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: ModelAliasesHelper.indexOfValue(root.windowTypes, root.windowType)
                    onActivated: index => root.dataTrace.timeDomainWindowType = root.windowTypes[index].value
                }
            }
            MenuRowLayout {
                objectName: "frequencyGridRow"
                labelText: qsTr("Frequency Grid")
                visible: root.lowpass
                Dud.Button {
                    objectName: "lowPassFrequenciesButton"
                    text: qsTr("Low Pass Frequencies")
                    enabled: !!root.linearStimulus && !root.linearStimulus.frequenciesInHarmonicOrder
                    onClicked: root.linearStimulus.requestSetFrequenciesInHarmonicOrder()
                }
            }
            MenuRowLayout {
                objectName: "extrapolateDcRow"
                labelText: qsTr("Extrapolate DC")
                visible: root.lowpass
                BoolSegmentSwitch {
                    objectName: "extrapolateDcSwitch"
                    state: !!root.dataTrace && root.dataTrace.DCEnabled
                    onStateModified: state => root.dataTrace.DCEnabled = state
                }
            }
            MenuRowLayout {
                objectName: "dcValueRow"
                labelText: qsTr("DC Value")
                visible: root.lowpass && !!root.dataTrace && !root.dataTrace.DCEnabled
                UnitSpinBox {
                    objectName: "dcValueInput"
                    unitType: UnitType.Plain
                    suffix: " U"
                    value: root.dataTrace ? root.dataTrace.DCManualValue : 0
                    onValueModified: value => root.dataTrace.DCManualValue = value
                }
            }
        }

        MenuGroupBox {
            title: qsTr("Windowing")
            Layout.leftMargin: -12
            Layout.rightMargin: -12
            MenuRowLayout {
                labelText: qsTr("Window")
                Dud.ComboBox {
                    objectName: "windowShapeComboBox"
                    enabled: !!root.dataTrace
                    model: root.windowShapes
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: root.dataTrace ? ModelAliasesHelper.indexOfValue(root.windowShapes,
                                                                     root.dataTrace.timeDomainWindowShape) : -1
                    onActivated: index => root.dataTrace.timeDomainWindowShape = root.windowShapes[index].value
                }
            }
            MenuRowLayout {
                objectName: "impulseWidthRow"
                labelText: root.windowType === Core.TraceConstants.LowpassStep ? qsTr("Step Rise")
                                                                               : qsTr("Impulse Width")
                visible: !!root.dataTrace && root.dataTrace.timeDomainWindowShape === Core.TraceConstants.UserDefined
                UnitSpinBox {
                    objectName: "impulseWidthInput"
                    unitType: UnitType.Second
                    value: root.dataTrace ? root.dataTrace.timeDomainImpulseWidth : 0
                    onValueModified: value => root.dataTrace.timeDomainImpulseWidth = value
                }
            }
            MenuRowLayout {
                objectName: "kaiserBetaRow"
                labelText: qsTr("Kaiser Beta")
                visible: !!root.dataTrace && root.dataTrace.timeDomainWindowShape === Core.TraceConstants.UserDefined
                UnitSpinBox {
                    objectName: "kaiserBetaInput"
                    unitType: UnitType.Plain
                    nextValue: MathUtils.nextValueWithDiscreteStep(0.25)
                    value: root.dataTrace ? root.dataTrace.timeDomainKaiserBeta : 0
                    onValueModified: value => root.dataTrace.timeDomainKaiserBeta = value
                }
            }
        }

        MenuGroupBox {
            title: qsTr("Cable Correction")
            Layout.leftMargin: -12
            Layout.rightMargin: -12
            MenuRowLayout {
                labelText: qsTr("Correction")
                BoolSegmentSwitch {
                    objectName: "cableCorrectionSwitch"
                    // The correction acts on the active trace's time-domain data.
                    enabled: !!root.cableSettings && !!root.dataTrace
                    state: !!root.cableSettings && root.cableSettings.isEnabled
                    onStateModified: state => root.cableSettings.isEnabled = state
                }
            }
            MenuRowLayout {
                labelText: qsTr("Cable Type")
                RowLayout {
                    spacing: 4
                    Dud.ComboBox {
                        objectName: "cableTypeComboBox"
                        Layout.fillWidth: true
                        enabled: !!root.cableSettings && !!root.cableModel
                        model: root.cableModel
                        textRole: "type"
                        valueRole: "cable"
                        // The setting's type name; a setting that names no cable record says so.
                        displayText: root.cableSettings && root.cableSettings.typeName !== "" ? root.cableSettings.typeName
                                                                                               : qsTr("None")
                        currentIndex: root.cableModel && root.cableSettings
                                      ? root.cableModel.indexForValueAndRole(root.cableSettings.typeName, 257) : -1
                        onActivated: index => {
                            const cable = root.cableModel.data(root.cableModel.index(index, 0), 256)
                            if (!cable || !root.cableSettings)
                                return
                            root.cableSettings.typeName = cable.typeName
                            root.cableSettings.frequency = cable.frequency
                            root.cableSettings.loss = cable.loss
                            root.cableSettings.velocityFactor = cable.velocityFactor
                        }
                    }
                    // The cable library window.
                    Dud.ToolButton {
                        objectName: "cableSettingsButton"
                        text: "⚙"
                        onClicked: Framekeeper.show(Core.CoreWindowIds.cableCorrections)
                    }
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "gatingGroup"
        title: qsTr("Gating")
        collapsed: false
        headerContent: Dud.Switch {
            objectName: "gatingSwitch"
            enabled: !!root.dataTrace && root.dataTrace.gatingAvailable
            checked: !!root.dataTrace && root.dataTrace.gatingModeEnabled
            onToggled: root.dataTrace.gatingModeEnabled = checked
        }

        RangeSelector {
            objectName: "gatingRange"
            enabled: !!root.dataTrace
            unitType: root.valueUnitType
            start: root.dataTrace ? root.dataTrace.gatingStart : 0
            stop: root.dataTrace ? root.dataTrace.gatingStop : 0
            center: root.dataTrace ? root.dataTrace.gatingCenter : 0
            span: root.dataTrace ? root.dataTrace.gatingSpan : 0
            onStartValueChanged: value => root.dataTrace.gatingStart = value
            onStopValueChanged: value => root.dataTrace.gatingStop = value
            onCenterValueChanged: value => root.dataTrace.gatingCenter = value
            onSpanValueChanged: value => root.dataTrace.gatingSpan = value
        }

        MenuGroupBox {
            title: qsTr("Gate Parameters")
            Layout.leftMargin: -12
            Layout.rightMargin: -12
            MenuRowLayout {
                labelText: qsTr("Shape")
                Dud.ComboBox {
                    objectName: "gateShapeComboBox"
                    enabled: !!root.dataTrace
                    model: root.gateShapes
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: root.dataTrace ? ModelAliasesHelper.indexOfValue(root.gateShapes, root.dataTrace.gatingShape) : -1
                    onActivated: index => root.dataTrace.gatingShape = root.gateShapes[index].value
                }
            }
            MenuRowLayout {
                labelText: qsTr("Type")
                EnumSegmentSwitch {
                    objectName: "gateTypeSwitch"
                    enabled: !!root.dataTrace
                    model: [
                        { text: qsTr("Bandpass"), value: Vna.VnaConstants.Bandpass },
                        { text: qsTr("Notch"), value: Vna.VnaConstants.Notch }
                    ]
                    value: root.dataTrace ? root.dataTrace.gatingType : -1
                    onValueModified: value => root.dataTrace.gatingType = value
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        objectName: "settingsGroup"
        title: qsTr("Settings")
        collapsed: false
        MenuRowLayout {
            labelText: qsTr("Unit")
            Dud.ComboBox {
                objectName: "unitComboBox"
                enabled: !!root.dataTrace
                model: root.units
                textRole: "text"
                valueRole: "value"
                currentIndex: ModelAliasesHelper.indexOfValue(root.units, root.unit)
                onActivated: index => root.dataTrace.timeDomainUnit = root.units[index].value
            }
        }
        MenuRowLayout {
            labelText: qsTr("Reflection Type")
            EnumSegmentSwitch {
                objectName: "reflectionTypeSwitch"
                enabled: !!root.dataTrace
                model: [
                    { text: qsTr("One Way"), value: Vna.VnaConstants.OneWay },
                    { text: qsTr("Round"), value: Vna.VnaConstants.RoundTrip }
                ]
                value: root.dataTrace ? root.dataTrace.reflectionType : -1
                onValueModified: value => root.dataTrace.reflectionType = value
            }
        }
    }
}
