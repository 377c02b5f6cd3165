import QtQuick
import QtQuick.Controls
import QtTest
import dud.core
import dud.settings

Item {
    id: scene
    width: 820
    height: 710

    Component {
        id: windowComponent
        SettingsWindow {
            deviceManager: _deviceManager
            deviceSelector: _deviceSelector
            externalDeviceList: null
            externalDevicesController: null
            automationControl: _automationControl
            connectorFunctionsHub: null
            notificationChannels: _notificationCenter.channels
            visible: true
        }
    }
    Component {
        id: requestComponent
        SettingsRequest {}
    }

    TestCase {
        id: test
        name: "SettingsWindow"
        when: windowShown

        property var window: null

        function init() {
            window = createTemporaryObject(windowComponent, scene)
            verify(window)
        }

        function page() {
            return window.pageLoader.item
        }

        // Turns to a page and lets it be drawn, so that clicks reach it.
        function openPage(index, name) {
            request(index)
            tryVerify(() => page() && page().objectName === name, 30000)
            settle(page())
        }

        // Waits until the item stands still in its window through a drawn frame: laid out, and
        // whatever brings it in has ended, so that a click aimed at it lands there.
        function settle(item) {
            let last = ""
            tryVerify(() => {
                item.Window.window.update()
                waitForRendering(item)
                const at = item.mapToItem(null, 0, 0)
                const place = [at.x, at.y, item.width, item.height].join(",")
                const still = place === last
                last = place
                return still
            }, 30000, "the item keeps moving")
        }

        function request(page) {
            const r = createTemporaryObject(requestComponent, scene, { selectPage: page })
            window.request = r
        }

        function test_aRequestSelectsItsPageOnce() {
            request(SettingsRequest.Notifications)
            compare(window.currentIndex, 3)
            compare(window.request, null)
            request(SettingsRequest.RemoteControl)
            compare(window.currentIndex, 5)
            request(SettingsRequest.RemoteControl)
            compare(window.currentIndex, 5)
            compare(window.request, null, "a second request for the same page works again")
            request(42)
            compare(window.currentIndex, 5, "an unknown page changes nothing")
            compare(window.title, "Settings")
        }

        function test_notificationSwitchesFollowTheRegistry() {
            openPage(SettingsRequest.Notifications, "notificationsPage")
            const registry = _notificationCenter.channels
            const devices = registry.channel ? null : null
            // The device-found switch of the "vna-devices" channel.
            const eventSwitch = findChild(page(), "eventSwitch_vna-devices_device-found")
            verify(eventSwitch)
            verify(eventSwitch.enabled)
            verify(eventSwitch.checked)
            mouseClick(eventSwitch)
            const channels = registry.channels
            let event = null
            for (let i = 0; i < channels.length; ++i)
                if (channels[i].id === "vna-devices")
                    event = channels[i].events[0]
            compare(event.id, "device-found")
            compare(event.enabled, false)
            event.enabled = true
            tryCompare(eventSwitch, "checked", true)

            // An event type that cannot be silenced: disabled and shown on.
            const fixed = findChild(page(), "eventSwitch_factory-corrections_invalid")
            verify(fixed)
            verify(!fixed.enabled)
            verify(fixed.checked)
            const channelSwitch = findChild(page(), "channelSwitch_factory-corrections")
            verify(!channelSwitch.enabled, "a channel without suppressible events cannot be switched off")
        }

        function test_unitsPageSetsTheMeasurementSystem() {
            openPage(SettingsRequest.Units, "unitsPage")
            const system = ApplicationSettings.measurementSystem
            const feet = findChild(page(), "distance_14")
            verify(feet)
            mouseClick(feet)
            compare(system.distanceUnitType.currentUnitType, 14)
            mouseClick(findChild(page(), "distance_9"))
            compare(system.distanceUnitType.currentUnitType, 9)
            system.generalDecimalPlaces.dB = 7
            mouseClick(findChild(page(), "resetGeneralButton"))
            compare(system.generalDecimalPlaces.dB, 4)
        }

        function test_remoteControlPortAndTheUsersListenFailure() {
            openPage(SettingsRequest.RemoteControl, "remoteControlPage")
            const control = _automationControl
            const busy = _testHelper.occupyPort()
            control.socketPort = busy
            const field = findChild(page(), "socketPortField")
            compare(field.text, String(busy))
            verify(field.enabled)
            const server = findChild(page(), "socketServerSwitch")
            mouseClick(server)
            verify(!control.socketEnabled)
            const dialog = findChild(page(), "remoteErrorDialog")
            tryVerify(() => dialog.opened)
            verify(dialog.message.indexOf(String(busy)) >= 0)
            dialog.close()
            tryVerify(() => !dialog.visible)

            // The reset button brings the default port back.
            mouseClick(findChild(page(), "socketPortResetButton"))
            compare(control.socketPort, 5025)
            // While the server listens the port cannot be changed.
            control.socketPort = 0
            const port = control.socketPort
            control.socketEnabled = true
            if (control.socketEnabled) {
                tryVerify(() => !field.enabled)
                verify(!findChild(page(), "socketPortResetButton").enabled)
                control.socketEnabled = false
                tryVerify(() => field.enabled)
            }
        }

        function test_appearanceThemeAndActionBar() {
            openPage(SettingsRequest.Appearance, "appearancePage")
            mouseClick(findChild(page(), "themeButton_Dark"))
            compare(ApplicationSettings.theme, AppTheme.Dark)
            mouseClick(findChild(page(), "themeButton_System"))
            compare(ApplicationSettings.theme, AppTheme.System)
            mouseClick(findChild(page(), "actionBarConfigButton"))
            tryVerify(() => findChild(page(), "actionBarPage") !== null, 30000)
            const channelSwitch = findChild(page(), "actionBarSwitch_channelVisible")
            settle(channelSwitch)
            verify(channelSwitch.checked)
            mouseClick(channelSwitch)
            compare(ApplicationSettings.actionBarSettings.channelVisible, false)
            ApplicationSettings.actionBarSettings.channelVisible = true
        }

        function test_aboutShowsTheApplicationAndTheAnalyzer() {
            openPage(SettingsRequest.AboutPage, "aboutPage")
            const device = findChild(findChild(page(), "deviceRow"), "value")
            compare(device.text, "hb6382")
        }
    }
}
