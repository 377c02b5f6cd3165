// The keyboard shortcuts of the main window, registered with their descriptions. They act on the
// active channel, its traces and the active trace's markers.
import QtQuick
import dud.preset
import dud.shortcuts

Item {
    id: root

    required property QtObject applicationState
    required property QtObject channelController

    readonly property QtObject channel: root.channelController ? root.channelController.activeChannel : null
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject markers: root.activeTrace ? root.activeTrace.markers : null

    function register(shortcut) {
        ShortcutManager.registerShortcut(shortcut)
    }

    PresetDialog {
        id: presetDialog
        onAccepted: {
            if (root.applicationState)
                root.applicationState.presetWhenIdle()
        }
    }

    ShortcutWithDescription {
        objectName: "presetShortcut"
        sequence: "Ctrl+P"
        description: qsTr("Make Preset")
        onActivated: presetDialog.open()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+R"
        description: qsTr("Add channel")
        onActivated: root.channelController.addChannel()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+Shift+R"
        description: qsTr("Delete Active Channel")
        onActivated: root.channelController.removeActiveChannel()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+T"
        description: qsTr("Add Trace")
        enabled: !!root.traceController
        onActivated: root.traceController.addTrace()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+Shift+T"
        description: qsTr("Delete Active Trace")
        enabled: !!root.traceController
        onActivated: root.traceController.removeActiveTrace()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+A"
        description: qsTr("Autoscale for All traces in Active Channel")
        enabled: !!root.traceController
        onActivated: root.traceController.autoscaleAll()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+Shift+A"
        description: qsTr("Autoscale for All traces")
        onActivated: root.channelController.autoscaleAllChannels()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+Left"
        description: qsTr("Activate Previous Channel")
        onActivated: root.channelController.activatePrevChannel()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+Right"
        description: qsTr("Activate Next Channel")
        onActivated: root.channelController.activateNextChannel()
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+0"
        description: qsTr("Delete All Markers on Active Trace")
        enabled: !!root.markers
        onActivated: root.markers.removeAllMarkers()
        Component.onCompleted: root.register(this)
    }
    // Ctrl and a digit from 1 to 9 adds that many markers.
    ShortcutWithDescription {
        sequence: "Ctrl+1"
        description: qsTr("Add %1 Markers").arg(1)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(1)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+2"
        description: qsTr("Add %1 Markers").arg(2)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(2)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+3"
        description: qsTr("Add %1 Markers").arg(3)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(3)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+4"
        description: qsTr("Add %1 Markers").arg(4)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(4)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+5"
        description: qsTr("Add %1 Markers").arg(5)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(5)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+6"
        description: qsTr("Add %1 Markers").arg(6)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(6)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+7"
        description: qsTr("Add %1 Markers").arg(7)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(7)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+8"
        description: qsTr("Add %1 Markers").arg(8)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(8)
        Component.onCompleted: root.register(this)
    }
    ShortcutWithDescription {
        sequence: "Ctrl+9"
        description: qsTr("Add %1 Markers").arg(9)
        enabled: !!root.markers
        onActivated: root.markers.addMarkers(9)
        Component.onCompleted: root.register(this)
    }
}
