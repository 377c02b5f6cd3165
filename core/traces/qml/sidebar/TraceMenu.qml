// The trace page: the active trace of the active channel, what it measures and in which format,
// its smoothing, trace hold, visibility and colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.coreutils
import dud.menu
import dud.units
import "../dud/tracemanager" as TraceManager

MenuRootLayout {
    id: root
    objectName: "traceMenu"

    required property QtObject channelController
    required property QtObject qmlComponentSelector

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject dataTrace: root.activeTrace ? root.activeTrace.dataTrace : null
    readonly property bool holdable: !!root.dataTrace && root.dataTrace.traceHoldMode !== undefined

    // The popup is a window of its own, not an item of the page.
    readonly property TraceManager.MeasuringTypePopup measuringTypePopup: TraceManager.MeasuringTypePopup {
        channel: root.channel
        qmlComponentSelector: root.qmlComponentSelector
    }

    MenuGroupBox {
        ActiveChannelSelector {
            objectName: "activeChannelSelector"
            Layout.fillWidth: true
            controller: root.channelController
        }
        TraceSelector {
            objectName: "traceSelector"
            Layout.fillWidth: true
            enabled: !!root.dataTrace
            controller: root.traceController
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Measurement")
        collapsed: false

        Dud.CheckBox {
            id: applyToAll
            visible: false
            checked: false
            text: qsTr("Apply format to all traces")
        }
        MenuRowLayout {
            labelText: qsTr("Trace")
            Dud.Button {
                id: measurementButton
                objectName: "measurementLabel"
                text: root.dataTrace ? root.dataTrace.traceConfigurationDisplayingName : ""
                enabled: !!root.activeTrace && root.activeTrace.dataTraceIsChangable
                onClicked: {
                    const at = measurementButton.mapToGlobal(measurementButton.pressX, measurementButton.pressY)
                    root.measuringTypePopup.openAt(at.x, at.y, measurementButton.height)
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Format")
            Dud.ComboBox {
                objectName: "formatComboBox"
                enabled: !!root.dataTrace
                model: root.activeTrace ? root.activeTrace.availableFormats : null
                textRole: "text"
                valueRole: "value"
                // The entry of the trace's format, also after the list of formats changed.
                currentIndex: {
                    const format = root.activeTrace ? root.activeTrace.format : -1
                    for (let i = 0; i < count; ++i) {
                        if (valueAt(i) == format)
                            return i
                    }
                    return -1
                }
                onActivated: index => {
                    if (applyToAll.checked)
                        root.traceController.applyToAll(valueAt(index))
                    else if (root.activeTrace)
                        root.activeTrace.format = valueAt(index)
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Smoothing")
        collapsed: false

        headerContent: Dud.Switch {
            objectName: "smoothingSwitch"
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            enabled: !!root.dataTrace
            checked: !!root.dataTrace && root.dataTrace.smoothingModeEnabled
            onToggled: root.dataTrace.smoothingModeEnabled = checked
        }

        MenuRowLayout {
            labelText: qsTr("Aperture")
            UnitSpinBox {
                objectName: "smoothingAperture"
                enabled: !!root.dataTrace
                editable: true
                suffix: " %"
                value: root.dataTrace ? root.dataTrace.smoothingAperture : 0
                nextValue: (up, value) => value + (up ? 0.1 : -0.1)
                onValueModified: value => root.dataTrace.smoothingAperture = value
            }
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Trace Hold")
        collapsed: false
        enabled: root.holdable

        MenuRowLayout {
            labelText: qsTr("Value")
            RowLayout {
                Repeater {
                    model: [{ text: qsTr("Max"), mode: Core.TraceHoldConstants.Max },
                            { text: qsTr("Min"), mode: Core.TraceHoldConstants.Min },
                            { text: qsTr("Off"), mode: Core.TraceHoldConstants.Off }]
                    delegate: Dud.Button {
                        required property var modelData
                        Layout.fillWidth: true
                        objectName: "traceHold" + modelData.text
                        text: modelData.text
                        checkable: true
                        checked: root.holdable && root.dataTrace.traceHoldMode === modelData.mode
                        onClicked: root.dataTrace.traceHoldMode = modelData.mode
                    }
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        Layout.fillWidth: true
        title: qsTr("Settings")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Visible")
            Dud.Switch {
                objectName: "visibleSwitch"
                enabled: !!root.dataTrace
                checked: !!root.activeTrace && root.activeTrace.visible
                onToggled: root.activeTrace.visible = checked
            }
        }
        ColorGrid {
            objectName: "traceColorGrid"
            Layout.fillWidth: true
            model: root.activeTrace ? root.activeTrace.palette.paletteColors : []
            colorIndex: root.activeTrace ? root.activeTrace.palette.colorIndex : -1
            onActivated: index => {
                if (index >= 0 && root.activeTrace)
                    root.activeTrace.palette.colorIndex = index
            }
        }
    }
}
