// Common power, coupling and slope of a power selector.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.coreutils
import dud.controls as Dud
import dud.menu
import dud.stimulus
import dud.units

MenuCollapsableGroupBox {
    id: root

    required property var power
    property string titleText: qsTr("Source Power")
    readonly property bool perPortPowerUi: !!root.power && root.power.portsCount > 1 && root.power.rangeDistribution
    readonly property bool uncoupled: !!root.power && !root.power.portCoupled
    readonly property bool slopeUi: !!root.power && root.power.rangeDistribution
    readonly property bool commonPowerShown: !root.perPortPowerUi || !root.uncoupled
    readonly property alias powerSettingsPopup: popup

    title: root.titleText
    collapsed: false

    PowerSettingsPopup {
        id: popup
        objectName: "powerSettingsPopup"
        power: root.power
    }
    MenuRowLayout {
        objectName: "coupledRow"
        visible: root.perPortPowerUi
        labelText: qsTr("Coupled")
        BoolSegmentSwitch {
            objectName: "coupledSwitch"
            textMode: BoolSegmentSwitch.YesNo
            state: root.power ? root.power.portCoupled : true
            onStateModified: state => root.power.portCoupled = state
        }
    }
    MenuRowLayout {
        visible: root.commonPowerShown
        labelText: qsTr("Power Value")
        PowerView {
            objectName: "powerView"
            power: root.power
            spinBoxDelegate: Component {
                ContextualUnitSpinBox {}
            }
            comboBoxDelegate: Component {
                ComboBox {}
            }
        }
    }
    MenuRowLayout {
        visible: root.slopeUi && root.commonPowerShown
        labelText: qsTr("Power Slope")
        Dud.Switch {
            objectName: "slopeSwitch"
            checked: root.power ? root.power.slopeEnabled : false
            onToggled: root.power.slopeEnabled = checked
        }
    }
    MenuRowLayout {
        visible: root.slopeUi && root.commonPowerShown
        labelText: qsTr("Slope Value")
        UnitSpinBox {
            objectName: "slopeInput"
            unitType: UnitType.DbPerGigahertz
            nextValue: MathUtils.nextValueWithDiscreteStep(0.1)
            enabled: !!root.power && root.power.slopeEnabled
            value: root.power ? root.power.slope : 0
            min: root.power ? root.power.minSlope : -2
            max: root.power ? root.power.maxSlope : 2
            onValueModified: value => root.power.slope = value
        }
    }
    MenuRowLayout {
        visible: root.perPortPowerUi && root.uncoupled
        labelText: qsTr("Power Table")
        Dud.Button {
            id: editButton
            objectName: "editPowerButton"
            text: qsTr("Edit Power...")
            enabled: !!root.power
            onClicked: popup.openNear(editButton)
        }
    }
}
