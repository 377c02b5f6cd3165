// The common power of a power selector.
import QtQuick
import dud.stimulus

Item {
    id: root

    required property var power
    property alias spinBoxDelegate: input.spinBoxDelegate
    property alias comboBoxDelegate: input.comboBoxDelegate

    implicitWidth: input.implicitWidth
    implicitHeight: input.implicitHeight

    PowerInput {
        id: input
        objectName: "powerInput"
        anchors.fill: parent
        enabled: !!root.power
        value: root.power ? root.power.value : 0
        min: root.power ? root.power.min : -Infinity
        max: root.power ? root.power.max : Infinity
        availableValues: root.power ? root.power.available : []
        onValueModified: value => root.power.value = value
    }
}
