// Common power, coupling and slope of a power selector.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.stimulus

ColumnLayout {
    id: root

    required property var power
    property string titleText: qsTr("Source Power")
    readonly property bool perPortPowerUi: !!power && power.portsCount > 1 && power.rangeDistribution
    readonly property bool uncoupled: !!power && !power.portCoupled
    readonly property bool slopeUi: !!power && power.rangeDistribution

    PowerSettingsPopup {
        id: powerSettingsPopup
        power: root.power
    }
    Label {
        text: root.titleText
        font.bold: true
    }
    MenuRow {
        visible: root.perPortPowerUi
        labelText: qsTr("Coupled")
        Switch {
            objectName: "coupledSwitch"
            checked: root.power ? root.power.portCoupled : true
            onToggled: root.power.portCoupled = checked
        }
    }
    MenuRow {
        visible: !root.perPortPowerUi || !root.uncoupled
        labelText: qsTr("Power Value")
        PowerView {
            objectName: "powerView"
            power: root.power
        }
    }
    MenuRow {
        visible: root.slopeUi && (!root.perPortPowerUi || !root.uncoupled)
        labelText: qsTr("Power Slope")
        Switch {
            objectName: "slopeSwitch"
            checked: root.power ? root.power.slopeEnabled : false
            onToggled: root.power.slopeEnabled = checked
        }
    }
    MenuRow {
        visible: root.slopeUi && (!root.perPortPowerUi || !root.uncoupled)
        labelText: qsTr("Slope Value")
        NumberField {
            objectName: "slopeInput"
            enabled: !!root.power && root.power.slopeEnabled
            value: root.power ? root.power.slope : 0
            min: root.power ? root.power.minSlope : -2
            max: root.power ? root.power.maxSlope : 2
            onValueModified: value => root.power.slope = value
        }
    }
    MenuRow {
        visible: root.perPortPowerUi && root.uncoupled
        labelText: qsTr("Power Table")
        Button {
            text: qsTr("Edit Power...")
            enabled: !!root.power
            onClicked: powerSettingsPopup.openNear(this)
        }
    }
}
