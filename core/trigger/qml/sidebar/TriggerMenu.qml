// The sidebar page for triggering: trigger mode of the active channel, restart, source and
// scope, manual trigger, the active trigger input and output ports, and the encoder.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls
import dud.core as Core
import dud.icons
import dud.menu as DudMenu
import dud.units as Units

DudMenu.Menu {
    id: root

    required property QtObject channelController
    required property Core.TriggerControlView trigger
    required property Core.TriggerInputPortController triggerInputPortController
    required property QtObject encoderView
    required property Core.TriggerOutputPortController triggerOutputPortController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property Core.TriggerOutputPort triggerOutputPort: root.triggerOutputPortController
                                                                ? root.triggerOutputPortController.activePort : null
    readonly property int triggerOutputFunctionType: root.triggerOutputPort ? root.triggerOutputPort.functionType
                                                                             : Core.TriggerOutputEnums.Hardware
    readonly property var availableFeatures: root.triggerOutputPort ? root.triggerOutputPort.availableFeatures : null

    // "Apply to All Ch": not saved.
    property bool applyToAllChannels: false

    readonly property var hardwareFunctions: [
        { text: qsTr("Before Setup"), value: Core.TriggerOutputEnums.BeforeSetup },
        { text: qsTr("Before Sampling"), value: Core.TriggerOutputEnums.BeforeSampling },
        { text: qsTr("After Sampling"), value: Core.TriggerOutputEnums.AfterSampling },
        { text: qsTr("Ready for Trig"), value: Core.TriggerOutputEnums.ExternalTriggerReady },
        { text: qsTr("Sweep End"), value: Core.TriggerOutputEnums.EndOfScan },
        { text: qsTr("Measurement"), value: Core.TriggerOutputEnums.EndOfMeasurement }
    ]
    readonly property var softwareFunctions: [
        { text: qsTr("Undefined"), value: Core.TriggerOutputEnums.Undefined },
        { text: qsTr("Peak Limits Fail"), value: Core.TriggerOutputEnums.PeakLimitFail },
        { text: qsTr("Peak Limits Pass"), value: Core.TriggerOutputEnums.PeakLimitPass }
    ]

    function hasFeature(feature) {
        return root.availableFeatures !== null && root.availableFeatures !== undefined
                && (root.availableFeatures & feature) !== 0
    }

    function indexIn(list, value) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i].value === value)
                return i
        }
        return -1
    }

    function applyMode(mode) {
        if (root.applyToAllChannels) {
            if (root.channelController)
                root.channelController.applyTriggerModeToAllChannels(mode)
        } else if (root.channel) {
            root.channel.mode = mode
        }
    }

    // A trigger input that the instrument switched off (its connector now drives a trigger
    // output) cannot trigger any more: fall back to the internal source. Checked after the
    // current event, so that switching the active port (which disables the others first)
    // does not count as losing it.
    function checkExternalInput() {
        const controller = root.triggerInputPortController
        const port = controller ? controller.activePort : null
        if (port && !port.enabled && root.trigger && root.trigger.source === Core.TriggerSourceView.External)
            root.trigger.source = Core.TriggerSourceView.Internal
    }

    DudMenu.MenuItem {
        DudMenu.MenuRootLayout {
            width: parent ? parent.width : implicitWidth

            DudMenu.MenuGroupBox {
                Layout.fillWidth: true

                ActiveChannelSelector {
                    objectName: "activeChannelSelector"
                    Layout.fillWidth: true
                    controller: root.channelController
                }
            }

            DudMenu.MenuGroupBox {
                Layout.fillWidth: true

                DudMenu.MenuRowLayout {
                    objectName: "modeRow"
                    labelText: qsTr("Mode")

                    SegmentSwitch {
                        objectName: "modeSwitch"
                        Action {
                            text: qsTr("Cont")
                            checkable: true
                            checked: root.channel !== null && root.channel.mode === Core.Triggerable.Continuous
                            onTriggered: root.applyMode(Core.Triggerable.Continuous)
                        }
                        Action {
                            text: qsTr("Single")
                            checkable: true
                            checked: root.channel !== null && root.channel.mode === Core.Triggerable.Single
                            onTriggered: root.applyMode(Core.Triggerable.Single)
                        }
                        Action {
                            text: qsTr("Hold")
                            checkable: true
                            checked: root.channel !== null && root.channel.mode === Core.Triggerable.Hold
                            onTriggered: root.applyMode(Core.Triggerable.Hold)
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "restartRow"
                    labelText: qsTr("Trigger Control")

                    Button {
                        objectName: "restartButton"
                        text: qsTr("Restart")
                        enabled: root.trigger !== null
                        onClicked: root.trigger.restart()
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "applyAllRow"
                    labelText: qsTr("Apply to All Ch")

                    SegmentSwitch {
                        objectName: "applyAllSwitch"
                        Action {
                            text: qsTr("Yes")
                            checkable: true
                            checked: root.applyToAllChannels
                            onTriggered: {
                                root.applyToAllChannels = true
                                if (root.channel && root.channelController)
                                    root.channelController.applyTriggerModeToAllChannels(root.channel.mode)
                            }
                        }
                        Action {
                            text: qsTr("No")
                            checkable: true
                            checked: !root.applyToAllChannels
                            onTriggered: root.applyToAllChannels = false
                        }
                    }
                }

                DudMenu.Separator {}

                DudMenu.MenuRowLayout {
                    objectName: "sourceRow"
                    labelText: qsTr("Source")

                    ComboBox {
                        objectName: "sourceComboBox"
                        model: root.trigger ? root.trigger.availableSources : null
                        textRole: "name"
                        valueRole: "value"
                        // size ties the selection to the list's changes as well.
                        currentIndex: root.trigger && root.trigger.availableSources.size >= 0
                                      ? root.trigger.availableSources.indexOf(root.trigger.source) : -1
                        onActivated: root.trigger.source = currentValue
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "manualTriggerRow"
                    labelText: qsTr("Manual Trigger")
                    visible: root.trigger !== null && root.trigger.source === Core.TriggerSourceView.Manual

                    Button {
                        objectName: "triggerNowButton"
                        text: qsTr("Trigger Now")
                        onClicked: root.trigger.trigger(Core.TriggerSourceView.Manual)
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "scopeRow"
                    labelText: qsTr("Trigger Scope")

                    EnumSegmentSwitch {
                        objectName: "scopeSwitch"
                        model: [
                            { text: qsTr("All Ch"), value: Core.TriggerControlView.AllChannels },
                            { text: qsTr("Active Ch"), value: Core.TriggerControlView.ActiveChannel }
                        ]
                        value: root.trigger ? root.trigger.scope : -1
                        onValueModified: (value) => {
                            if (root.trigger)
                                root.trigger.scope = value
                        }
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                id: externalGroup
                objectName: "externalTriggerGroup"
                Layout.fillWidth: true
                title: qsTr("External trigger")
                collapsed: false
                visible: root.triggerInputPortController !== null && root.triggerInputPortController.model.size !== 0

                readonly property Core.TriggerInputPort activePort: root.triggerInputPortController
                                                                    ? root.triggerInputPortController.activePort : null
                readonly property bool activePortEnabled: activePort ? activePort.enabled : false

                onActivePortEnabledChanged: Qt.callLater(root.checkExternalInput)

                DudMenu.MenuRowLayout {
                    objectName: "inputPortRow"
                    labelText: qsTr("Port")

                    ComboBox {
                        objectName: "inputPortComboBox"
                        model: root.triggerInputPortController ? root.triggerInputPortController.model : null
                        textRole: "displayingName"
                        valueRole: "value"
                        currentIndex: root.triggerInputPortController ? root.triggerInputPortController.activeIndex : -1
                        onActivated: (index) => root.triggerInputPortController.activateAt(index)
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "inputEventRow"
                    labelText: qsTr("Event")

                    EnumSegmentSwitch {
                        objectName: "inputEventSwitch"
                        model: [
                            { text: qsTr("On Sweep"), value: Core.TriggerInputEnums.OnSweep },
                            { text: qsTr("On Point"), value: Core.TriggerInputEnums.OnPoint }
                        ]
                        value: externalGroup.activePort ? externalGroup.activePort.triggerEvent : -1
                        onValueModified: (value) => {
                            if (externalGroup.activePort)
                                externalGroup.activePort.triggerEvent = value
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "inputPolarityRow"
                    labelText: qsTr("Polarity")

                    EnumSegmentSwitch {
                        objectName: "inputPolaritySwitch"
                        model: [
                            { text: qsTr("Positive"), value: Core.TriggerInputEnums.PositiveEdge },
                            { text: qsTr("Negative"), value: Core.TriggerInputEnums.NegativeEdge }
                        ]
                        value: externalGroup.activePort ? externalGroup.activePort.polarity : -1
                        onValueModified: (value) => {
                            if (externalGroup.activePort)
                                externalGroup.activePort.polarity = value
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "inputPositionRow"
                    labelText: qsTr("Position")

                    ComboBox {
                        id: positionBox
                        objectName: "inputPositionComboBox"
                        readonly property var entries: [
                            { text: qsTr("Before Sampling"), value: Core.TriggerInputEnums.BeforeSampl },
                            { text: qsTr("Before Setup"), value: Core.TriggerInputEnums.BeforeSetup }
                        ]
                        model: entries
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: externalGroup.activePort ? root.indexIn(entries, externalGroup.activePort.position)
                                                               : -1
                        onActivated: {
                            if (externalGroup.activePort)
                                externalGroup.activePort.position = currentValue
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "inputDelayRow"
                    labelText: qsTr("Delay")

                    UnitSpinBox {
                        objectName: "inputDelaySpinBox"
                        unitType: Units.UnitType.Second
                        value: externalGroup.activePort ? externalGroup.activePort.delaySeconds : 0
                        onValueModified: (value) => {
                            if (externalGroup.activePort)
                                externalGroup.activePort.delaySeconds = value
                        }
                    }
                }
            }

            DudMenu.MenuCollapsableGroupBox {
                id: outputGroup
                objectName: "triggerOutputGroup"
                Layout.fillWidth: true
                title: qsTr("Trigger Output")
                collapsed: false
                visible: root.triggerOutputPortController !== null && root.triggerOutputPortController.ports.size !== 0
                enabled: root.triggerOutputPortController !== null

                headerContent: Switch {
                    objectName: "outputEnabledSwitch"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    enabled: root.triggerOutputPort !== null
                    checked: root.triggerOutputPort ? root.triggerOutputPort.enabled : false
                    onToggled: {
                        if (root.triggerOutputPort)
                            root.triggerOutputPort.enabled = checked
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "outputPortRow"
                    labelText: qsTr("Port")

                    ComboBox {
                        objectName: "outputPortComboBox"
                        model: root.triggerOutputPortController ? root.triggerOutputPortController.ports : null
                        textRole: "display"
                        valueRole: "port"
                        currentIndex: root.triggerOutputPortController ? root.triggerOutputPortController.activeIndex : -1
                        onActivated: root.triggerOutputPortController.activePort = currentValue
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "outputTypeRow"
                    labelText: qsTr("Type")
                    visible: root.hasFeature(Core.TriggerOutputEnums.SoftwareTrigger)
                    enabled: visible

                    EnumSegmentSwitch {
                        objectName: "outputTypeSwitch"
                        model: [
                            { text: qsTr("Hardware"), value: Core.TriggerOutputEnums.Hardware },
                            { text: qsTr("Software"), value: Core.TriggerOutputEnums.Software }
                        ]
                        value: root.triggerOutputFunctionType
                        onValueModified: (value) => {
                            if (root.triggerOutputPort)
                                root.triggerOutputPort.functionType = value
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "outputFunctionRow"
                    labelText: qsTr("Function")

                    ComboBox {
                        id: functionBox
                        objectName: "outputFunctionComboBox"
                        readonly property bool software: root.triggerOutputFunctionType === Core.TriggerOutputEnums.Software
                        readonly property var entries: software ? root.softwareFunctions : root.hardwareFunctions
                        enabled: root.triggerOutputPort !== null
                        model: entries
                        textRole: "text"
                        valueRole: "value"
                        Component.onCompleted: currentIndex = Qt.binding(() => {
                            const port = root.triggerOutputPort
                            if (!port)
                                return -1
                            return root.indexIn(functionBox.entries,
                                                functionBox.software ? port.softwareFunction : port.hardwareFunction)
                        })
                        onActivated: {
                            if (!root.triggerOutputPort)
                                return
                            if (software)
                                root.triggerOutputPort.softwareFunction = currentValue
                            else
                                root.triggerOutputPort.hardwareFunction = currentValue
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "outputPolarityRow"
                    labelText: qsTr("Polarity")

                    ComboBox {
                        objectName: "outputPolarityComboBox"
                        model: [
                            { text: qsTr("Negative Edge"), value: Core.TriggerOutputEnums.NegativeEdge },
                            { text: qsTr("Positive Edge"), value: Core.TriggerOutputEnums.PositiveEdge }
                        ]
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: root.triggerOutputPort ? root.triggerOutputPort.polarity : -1
                        onActivated: {
                            if (root.triggerOutputPort)
                                root.triggerOutputPort.polarity = currentValue
                        }
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "outputManualTriggerRow"
                    labelText: qsTr("Manual Trigger")
                    visible: root.hasFeature(Core.TriggerOutputEnums.SoftwareTrigger)
                             && root.triggerOutputFunctionType === Core.TriggerOutputEnums.Software
                    enabled: visible

                    Button {
                        objectName: "immediateButton"
                        text: qsTr("Immediate")
                        onClicked: root.triggerOutputPortController.activateImmediateTrigger()
                    }
                }

                DudMenu.MenuRowLayout {
                    objectName: "pulseWidthRow"
                    labelText: qsTr("Pulse Width")
                    visible: root.hasFeature(Core.TriggerOutputEnums.PulseWidth)
                    enabled: visible

                    UnitSpinBox {
                        objectName: "pulseWidthSpinBox"
                        unitType: Units.UnitType.Second
                        value: root.triggerOutputPort ? root.triggerOutputPort.pulseWidth : 0
                        onValueModified: (value) => {
                            if (root.triggerOutputPort)
                                root.triggerOutputPort.pulseWidth = value
                        }
                    }
                }
            }

            Loader {
                objectName: "encoderLoader"
                Layout.fillWidth: true
                active: root.encoderView !== null && root.encoderView.isSupported === true
                visible: active

                sourceComponent: DudMenu.MenuCollapsableGroupBox {
                    title: qsTr("Encoder settings")
                    collapsed: false

                    DudMenu.MenuRowLayout {
                        labelText: qsTr("Start")

                        IntSpinBox {
                            objectName: "encoderStartSpinBox"
                            value: root.encoderView ? root.encoderView.start : 0
                            onValueModified: (value) => root.encoderView.start = value
                        }
                    }

                    DudMenu.MenuRowLayout {
                        labelText: qsTr("Step")

                        IntSpinBox {
                            objectName: "encoderStepSpinBox"
                            value: root.encoderView ? root.encoderView.step : 0
                            onValueModified: (value) => root.encoderView.step = value
                        }
                    }

                    DudMenu.MenuRowLayout {
                        labelText: qsTr("Count")

                        RowLayout {
                            TextField {
                                id: counterField
                                objectName: "encoderCounterField"
                                Layout.fillWidth: true
                                readOnly: true
                                text: "0"

                                Connections {
                                    target: root.encoderView
                                    function onCounterChanged() {
                                        counterField.text = root.encoderView ? root.encoderView.counter : 0
                                    }
                                }
                            }

                            Button {
                                id: refreshButton
                                objectName: "encoderRefreshButton"
                                icon.source: Icons.refresh
                                onPressed: {
                                    spin.start()
                                    counterField.text = root.encoderView ? root.encoderView.counter : 0
                                }

                                RotationAnimation {
                                    id: spin
                                    target: refreshButton.contentItem
                                    from: 0
                                    to: 360
                                    duration: 300
                                }
                            }
                        }
                    }

                    DudMenu.MenuRowLayout {
                        labelText: qsTr("Reset")

                        Button {
                            objectName: "encoderResetButton"
                            text: qsTr("Reset")
                            onClicked: root.encoderView.apply()
                        }
                    }
                }
            }
        }
    }
}
