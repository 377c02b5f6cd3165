// The functions in force on a trace, in brackets: the term corrector, de-embedding, embedding,
// port extension, electrical delay, smoothing, gating, power and receiver correction, impedance
// conversion, trace hold, the memory settings and math, and the memory buffer. The fixture labels
// and the buffer open a menu.
import QtQuick
import QtQuick.Controls
import dud.components.contextmenu as ContextMenu
import dud.controls as Dud
import dud.core as Core

Row {
    id: root

    required property QtObject trace
    // The channel's measurement, whose fixture functions the menus switch off.
    property QtObject measurement: null
    property color textColor: Dud.ColorsDUD.general.textPrimary
    property int pixelSize: 12
    property bool brackets: true

    readonly property int flags: root.trace ? root.trace.functionFlags : 0
    readonly property QtObject memoryController: root.trace ? root.trace.memoryTraceController : null
    // The labels' row itself always shows, so each label's visibility is its own condition.
    readonly property bool anyShown: {
        for (let i = 0; i < labels.children.length; ++i) {
            if (labels.children[i].visible)
                return true
        }
        return false
    }

    // The values of TraceView.FunctionFlag.
    readonly property var flag: ({ SmoothingApplied: 1, GatingApplied: 2, PowerCorrectionApplied: 4,
                                   ReceiverCorrectionApplied: 8, EmbeddingApplied: 16, DeembeddingApplied: 32,
                                   PortExtensionApplied: 64, Z0ConversionApplied: 128, ElectricalDelayApplied: 256 })

    function has(flag) {
        return (root.flags & flag) !== 0
    }

    spacing: root.anyShown ? 4 : 0

    component FunctionLabel: Dud.Label {
        property bool shown: false
        visible: shown
        font.pixelSize: root.pixelSize
        color: root.textColor
    }
    // A label whose menu has the one entry "Off". The menu is made at the first tap: every trace
    // row has these labels, and most are never opened.
    component SwitchOffLabel: FunctionLabel {
        id: label
        property var switchOff: () => {}
        property QtObject _menu: null
        TapHandler {
            onTapped: {
                if (!label._menu)
                    label._menu = offMenu.createObject(label)
                label._menu.popup()
            }
        }
        Component {
            id: offMenu
            ContextMenu.Menu {
                objectName: label.objectName + "Menu"
                width: 70
                ContextMenu.MenuItem {
                    objectName: label.objectName + "Off"
                    text: qsTr("Off")
                    onTriggered: label.switchOff()
                }
            }
        }
    }

    Dud.Label {
        objectName: "functionsOpeningBracket"
        visible: root.brackets && root.anyShown
        text: "["
        font.pixelSize: root.pixelSize
        color: root.textColor
    }
    Row {
        id: labels
        spacing: root.brackets ? 4 : 10

        FunctionLabel {
            objectName: "termCorrectorLabel"
            shown: !!root.trace && root.trace.appliedTermCorrector !== ""
            text: root.trace ? root.trace.appliedTermCorrector : ""
        }
        SwitchOffLabel {
            objectName: "deembeddingLabel"
            shown: root.has(root.flag.DeembeddingApplied)
            text: qsTr("Dmb")
            switchOff: () => { if (root.measurement) root.measurement.deembeddingManager.enabled = false }
        }
        SwitchOffLabel {
            objectName: "embeddingLabel"
            shown: root.has(root.flag.EmbeddingApplied)
            text: qsTr("Emb")
            switchOff: () => { if (root.measurement) root.measurement.embeddingManager.enabled = false }
        }
        SwitchOffLabel {
            objectName: "portExtensionLabel"
            shown: root.has(root.flag.PortExtensionApplied)
            text: qsTr("Pxt")
            switchOff: () => { if (root.measurement) root.measurement.portExtensionManager.enabled = false }
        }
        FunctionLabel {
            objectName: "electricalDelayLabel"
            shown: root.has(root.flag.ElectricalDelayApplied)
            text: qsTr("Del")
        }
        FunctionLabel {
            objectName: "smoothingLabel"
            shown: root.has(root.flag.SmoothingApplied)
            text: qsTr("Smo")
        }
        FunctionLabel {
            objectName: "gatingLabel"
            shown: root.has(root.flag.GatingApplied)
            text: qsTr("Gat")
        }
        FunctionLabel {
            objectName: "powerCorrectionLabel"
            shown: root.has(root.flag.PowerCorrectionApplied)
            text: root.trace && root.trace.appliedPowerCorrectionLabel !== "" ? root.trace.appliedPowerCorrectionLabel
                                                                             : qsTr("PC")
        }
        FunctionLabel {
            objectName: "receiverCorrectionLabel"
            shown: root.has(root.flag.ReceiverCorrectionApplied)
            text: root.trace && root.trace.appliedReceiverCorrectionLabel !== ""
                  ? root.trace.appliedReceiverCorrectionLabel : qsTr("RC")
        }
        SwitchOffLabel {
            objectName: "zConversionLabel"
            shown: root.has(root.flag.Z0ConversionApplied)
            text: qsTr("Z0")
            switchOff: () => { if (root.measurement) root.measurement.zconversionManagerView.enabled = false }
        }
        TraceHoldFunctionLabel {
            trace: root.trace
            font.pixelSize: root.pixelSize
            color: root.textColor
        }
        TraceMemorySettingsFunctionLabel {
            trace: root.trace
            font.pixelSize: root.pixelSize
            color: root.textColor
        }
        TraceMemoryMathFunctionLabel {
            trace: root.trace
            font.pixelSize: root.pixelSize
            color: root.textColor
        }
        Dud.Label {
            id: buffer
            objectName: "memoryBufferLabel"
            visible: !!root.memoryController && root.memoryController.memoryBufferEnabled
                     && root.memoryController.traces.size > 0
            text: qsTr("FIFO %1").arg(root.memoryController ? root.memoryController.activeTraceIndex + 1 : 0)
            font.pixelSize: root.pixelSize
            color: root.textColor
            // Made at the first tap, as the fixture labels' menus.
            property QtObject _menu: null
            TapHandler {
                onTapped: {
                    if (!buffer._menu)
                        buffer._menu = bufferMenu.createObject(buffer)
                    buffer._menu.popup()
                }
            }
            Component {
                id: bufferMenu
                ContextMenu.Menu {
                    id: menu
                    objectName: "memoryBufferMenu"
                    width: 150
                    Instantiator {
                        model: root.memoryController ? root.memoryController.traces : null
                        delegate: ContextMenu.MenuItem {
                            required property var model
                            required property int index
                            objectName: "memoryBufferEntry"
                            text: model.displayingName !== undefined ? model.displayingName : ""
                            checkable: true
                            checked: !!root.memoryController && root.memoryController.activeTraceIndex === index
                            onTriggered: root.memoryController.activateMemory(model.trace)
                        }
                        onObjectAdded: (index, object) => menu.insertItem(index, object)
                        onObjectRemoved: (index, object) => menu.removeItem(object)
                    }
                }
            }
        }
    }
    Dud.Label {
        visible: root.brackets && root.anyShown
        text: "]"
        font.pixelSize: root.pixelSize
        color: root.textColor
    }
}
