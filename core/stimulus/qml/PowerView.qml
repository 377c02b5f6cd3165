// The common power of a power selector.
import QtQuick

Item {
    id: root

    required property var power
    required property Component spinBoxDelegate
    required property Component comboBoxDelegate

    implicitWidth: input.implicitWidth
    implicitHeight: input.implicitHeight

    PowerInput {
        id: input
        objectName: "powerInput"
        anchors.fill: parent
        spinBoxDelegate: root.spinBoxDelegate
        comboBoxDelegate: root.comboBoxDelegate
        enabled: !!root.power
        value: root.power ? root.power.value : 0
        min: root.power ? root.power.min : -Infinity
        max: root.power ? root.power.max : Infinity
        availableValues: root.power ? root.power.available : []
        onValueModified: value => root.power.value = value
    }
}
