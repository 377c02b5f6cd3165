// The content of the main window: the quick-area bar (the remote-mode bar while the analyzer is
// operated remotely), the side menu, the workspace of channels and the status bar; undo and redo
// keys and the shortcuts.
import QtQuick
import QtQuick.Layouts
import dud.core as Core
import dud.settings as Settings
import "sidebar"

GridLayout {
    id: root
    objectName: "mainContent"

    required property QtObject applicationState
    required property QtObject cableCorrectionsManager
    required property QtObject channelController
    required property QtObject connectorFunctionsHub
    required property QtObject csvManager
    required property QtObject deviceSelector
    required property QtObject encoderView
    required property var footerComponents
    required property QtObject notificationCenter
    required property QtObject pluginsModel
    required property QtObject qmlComponentSelector
    required property QtObject reportManager
    required property QtObject sweepTimer
    required property QtObject systemImpedanceView
    required property QtObject touchstoneManager
    required property QtObject triggerControlView
    required property QtObject triggerInputPortController
    required property QtObject triggerOutputPortController
    required property QtObject undoManager

    readonly property bool localMode: Core.ApplicationSettings.operationMode === Core.ApplicationSettings.Local

    columns: 2
    rows: 3
    columnSpacing: 0
    rowSpacing: 0

    // Clipped, the bars also keep Qt's hover check, which runs through every hover-aware item of
    // the window with each frame drawn (a sweeping diagram draws many), out of their controls
    // while the pointer is elsewhere.
    QuickAreaBar {
        objectName: "QuickAreaBar"
        clip: true
        Layout.row: 0
        Layout.column: 0
        Layout.columnSpan: 2
        Layout.fillWidth: true
        visible: root.localMode
        settings: Core.ApplicationSettings.actionBarSettings
        applicationState: root.applicationState
        channelController: root.channelController
        reportManager: root.reportManager
        undoManager: root.undoManager
        compactView: sidebar.compactView
        onToggleCompactView: sidebar.compactView = !sidebar.compactView
    }
    Settings.RemoteModeStatus {
        objectName: "remoteModeStatus"
        Layout.row: 0
        Layout.column: 0
        Layout.columnSpan: 2
        Layout.fillWidth: true
        visible: !root.localMode
    }

    Sidebar {
        id: sidebar
        Layout.row: 1
        Layout.column: 0
        Layout.fillHeight: true
        enabled: root.localMode
        applicationState: root.applicationState
        notificationCenter: root.notificationCenter
        cableCorrectionsManager: root.cableCorrectionsManager
        channelController: root.channelController
        csvManager: root.csvManager
        deviceSelector: root.deviceSelector
        encoderView: root.encoderView
        footerComponents: root.footerComponents
        pluginsModel: root.pluginsModel
        qmlComponentSelector: root.qmlComponentSelector
        reportManager: root.reportManager
        systemImpedanceView: root.systemImpedanceView
        touchstoneManager: root.touchstoneManager
        triggerControlView: root.triggerControlView
        triggerInputPortController: root.triggerInputPortController
        triggerOutputPortController: root.triggerOutputPortController
        undoManager: root.undoManager
    }

    WorkspaceArea {
        Layout.row: 1
        Layout.column: 1
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        enabled: root.localMode
        channelController: root.channelController
        qmlComponentSelector: root.qmlComponentSelector
        notificationCenter: root.notificationCenter
    }

    StatusBar {
        clip: true
        Layout.row: 2
        Layout.column: 0
        Layout.columnSpan: 2
        Layout.fillWidth: true
        Layout.topMargin: 4
        enabled: root.localMode
        deviceSelector: root.deviceSelector
        connectorFunctionsHub: root.connectorFunctionsHub
        sweepTimer: root.sweepTimer
        csvManager: root.csvManager
        touchstoneManager: root.touchstoneManager
        notificationCenter: root.notificationCenter
    }

    Shortcut {
        sequence: "Ctrl+Z"
        enabled: root.localMode && !!root.undoManager
        onActivated: root.undoManager.undo()
    }
    Shortcut {
        sequence: "Ctrl+Shift+Z"
        enabled: root.localMode && !!root.undoManager
        onActivated: root.undoManager.redo()
    }

    Loader {
        visible: false
        enabled: root.localMode
        sourceComponent: Shortcuts {
            applicationState: root.applicationState
            channelController: root.channelController
        }
    }
}
