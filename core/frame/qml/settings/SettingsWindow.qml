// The settings window: its pages in a menu on the left, the chosen page on the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.menu as M
import dud.settings.devices as Devices

StyledWindow {
    id: root

    required property var deviceManager
    required property var deviceSelector
    required property var externalDeviceList
    required property var externalDevicesController
    required property var automationControl
    required property var connectorFunctionsHub
    required property var notificationChannels
    // A one-shot request: the window turns to the page it names and lets it go.
    property SettingsRequest request: null
    readonly property alias currentIndex: menuBar.currentIndex
    readonly property alias pageLoader: pageLoader

    function applyRequest() {
        if (!root.request)
            return
        const page = root.request.selectPage
        if (page >= SettingsRequest.VnaDevices && page <= SettingsRequest.AboutPage && root._pages[page].enabled)
            menuBar.currentIndex = page
        root.request = null
    }

    // The pages in menu order.
    readonly property var _pages: [
        { name: qsTr("VNA Devices"), component: vnaDevicesPage, enabled: true },
        { name: qsTr("External Devices"), component: externalDevicesPage, enabled: true },
        { name: qsTr("Appearance"), component: appearancePage, enabled: true },
        { name: qsTr("Notifications"), component: notificationsPage, enabled: true },
        { name: qsTr("Measurement Units"), component: unitsPage, enabled: true },
        { name: qsTr("Remote Control"), component: remoteControlPage, enabled: true },
        { name: qsTr("Shortcuts"), component: shortcutsPage, enabled: true },
        { name: qsTr("About"), component: aboutPage, enabled: true }
    ]

    objectName: "settingsWindow"
    title: qsTr("Settings")
    minimumWidth: 820
    minimumHeight: 710
    maximumWidth: 820
    // The pages are built once the window has been shown, and kept from then on.
    property bool _shown: false

    onRequestChanged: root.applyRequest()
    onVisibleChanged: {
        if (root.visible)
            root._shown = true
    }
    Component.onCompleted: {
        root._shown = root.visible
        root.applyRequest()
    }

    // The menu entries made so far: built by incubation, they may come after the count.
    property int _entriesMade: 0

    Instantiator {
        id: entries
        model: root._pages
        onObjectAdded: ++root._entriesMade
        delegate: M.Menu {
            required property var modelData
            name: modelData.name
            enabled: modelData.enabled
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        M.MenuBar {
            id: menuBar
            objectName: "settingsMenuBar"
            Layout.fillHeight: true
            indexResetable: false
            currentIndex: SettingsRequest.Appearance
            menus: {
                const list = []
                for (let i = 0; i < root._entriesMade && i < entries.count; ++i) {
                    if (entries.objectAt(i))
                        list.push(entries.objectAt(i))
                }
                return list
            }
        }
        Loader {
            id: pageLoader
            objectName: "settingsPageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root._shown
            sourceComponent: menuBar.currentIndex >= 0 && menuBar.currentIndex < root._pages.length
                             ? root._pages[menuBar.currentIndex].component : null
        }
    }

    Component {
        id: vnaDevicesPage
        Devices.VnaDevicesPage {
            objectName: "vnaDevicesPage"
            deviceManager: root.deviceManager
            deviceSelector: root.deviceSelector
            connectorFunctionsHub: root.connectorFunctionsHub
        }
    }
    Component {
        id: externalDevicesPage
        Devices.ExternalDevicesPage {
            objectName: "externalDevicesPage"
            deviceManager: root.deviceManager
            deviceSelector: root.deviceSelector
            externalDeviceList: root.externalDeviceList
            externalDevicesController: root.externalDevicesController
        }
    }
    Component {
        id: appearancePage
        AppearancePage {}
    }
    Component {
        id: notificationsPage
        NotificationsPage {
            notificationChannels: root.notificationChannels
        }
    }
    Component {
        id: unitsPage
        UnitsPage {}
    }
    Component {
        id: remoteControlPage
        RemoteControlPage {
            automationControl: root.automationControl
        }
    }
    Component {
        id: shortcutsPage
        ShortcutsPage {}
    }
    Component {
        id: aboutPage
        AboutPage {
            vna: root.deviceSelector ? root.deviceSelector.selectedVna : null
        }
    }
}
