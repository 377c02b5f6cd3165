// The "External Devices" page: automatic connection of new devices and the list of calibration
// modules, power sensors and amplifier units with their state and a Connect / Disconnect button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.components.form
import dud.components.pages
import dud.core as Core

StackPage {
    id: root

    required property var deviceManager
    required property var deviceSelector
    required property var externalDeviceList
    required property var externalDevicesController
    // Pages pushed for a row: the power-sensor page for a power sensor, the ACM page for a module; an
    // amplifier unit has no page of its own.
    property Component powerSensorPage: Component {
        PowerSensorPage {}
    }
    property Component acmPage: Component {
        AcmPage {}
    }

    readonly property int deviceCount: root.externalDeviceList ? root.externalDeviceList.size : 0

    title: qsTr("External Devices")

    initialElement: ColumnLayout {
        spacing: 16

        TitledCard {
            Layout.fillWidth: true
            LabeledRow {
                title: qsTr("Auto-connect new devices")
                subtitle: qsTr("Automatically connect when a new device is discovered")
                Dud.Switch {
                    objectName: "autoConnectSwitch"
                    checked: !!root.externalDevicesController && root.externalDevicesController.connectDevicesOnAdded
                    onToggled: root.externalDevicesController.connectDevicesOnAdded = checked
                }
            }
        }

        TitledCard {
            objectName: "devicesCard"
            Layout.fillWidth: true
            visible: root.deviceCount > 0
            ListView {
                id: deviceRows
                objectName: "deviceRows"
                Layout.fillWidth: true
                implicitHeight: contentHeight
                interactive: false
                model: root.externalDeviceList
                delegate: ExternalDeviceRow {
                    width: ListView.view.width
                    first: index === 0
                    last: index === ListView.view.count - 1
                    onOpenRequested: root.openDevice(deviceItem)
                }
            }
        }

        Dud.Label {
            objectName: "noDevicesLabel"
            Layout.alignment: Qt.AlignHCenter
            visible: root.deviceCount === 0
            text: qsTr("No external devices detected")
        }
    }

    function openDevice(item) {
        // By the kind of the device, never by its (translated) type name.
        if (!item || item instanceof Core.LnaDeviceItem)
            return null
        const isSensor = item instanceof Core.PowerSensorDeviceItem
        const page = isSensor ? root.powerSensorPage : root.acmPage
        if (!page)
            return null
        const properties = isSensor
            ? {sensorDevice: item, vna: root.deviceSelector ? root.deviceSelector.selectedVna : null}
            : {acmDevice: item}
        const pushed = root.pushPage(page, properties)
        if (pushed && pushed.closeRequested)
            pushed.closeRequested.connect(root.popPage)
        return pushed
    }
}
