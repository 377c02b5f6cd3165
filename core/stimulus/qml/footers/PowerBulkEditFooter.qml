// The power and slope of every selected port at once; shown with two or more selected rows.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.stimulus
import dud.units

Rectangle {
    id: root

    required property var power
    required property var columnWidths
    required property var state
    readonly property bool shown: root.state.selectedCount >= 2

    signal powerModified(real value)
    signal slopeModified(real value)

    visible: root.shown
    radius: 6
    color: "transparent"
    border.width: 1
    border.color: Dud.ColorsDUD.table.blue

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Item {
            Layout.preferredWidth: root.columnWidths.select + root.columnWidths.port
        }
        PowerInput {
            objectName: "bulkPowerInput"
            Layout.preferredWidth: root.columnWidths.power
            Layout.fillHeight: true
            enabled: !!root.power
            spinBoxDelegate: Component {
                FlatUnitSpinBox {}
            }
            comboBoxDelegate: Component {
                FlatComboBox {
                    indicatorVisible: false
                }
            }
            value: root.state.currentPower
            min: root.power ? root.power.min : -Infinity
            max: root.power ? root.power.max : Infinity
            availableValues: root.power ? root.power.available : []
            onValueModified: value => root.powerModified(value)
        }
        FlatUnitSpinBox {
            objectName: "bulkSlopeInput"
            Layout.preferredWidth: root.columnWidths.slope
            Layout.fillHeight: true
            visible: root.state.slopeUiEnabled
            enabled: !!root.power && root.power.slopeEnabled
            unitType: UnitType.DbPerGigahertz
            formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace | UnitFormatter.WithoutPrefix
            nextValue: MathUtils.nextValueWithDiscreteStep(0.1)
            min: root.power ? root.power.minSlope : -2
            max: root.power ? root.power.maxSlope : 2
            value: root.state.currentSlope
            onValueModified: value => root.slopeModified(value)
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
