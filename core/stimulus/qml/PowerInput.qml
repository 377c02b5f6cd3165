// A power input: a number for a continuous range, a "Low"/"High" choice for two discrete powers.
import QtQuick
import QtQuick.Controls
import dud.stimulus

Loader {
    id: root

    required property real value
    property real min: -Infinity
    property real max: Infinity
    property var availableValues: []
    readonly property bool rangeDistribution: !availableValues || availableValues.length === 0
    property Component spinBoxDelegate: NumberField {}
    property Component comboBoxDelegate: ComboBox {}
    signal valueModified(real value)

    sourceComponent: {
        if (!enabled)
            return null
        if (rangeDistribution || availableValues.length === 1)
            return spinBoxDelegate
        if (availableValues.length === 2)
            return comboBoxDelegate
        console.warn("Unsupported number of available power values: " + availableValues.length)
        return null
    }

    onLoaded: {
        if (rangeDistribution || availableValues.length === 1) {
            item.value = Qt.binding(() => root.value)
            item.min = Qt.binding(() => isNaN(root.min) ? -Infinity : root.min)
            item.max = Qt.binding(() => isNaN(root.max) ? Infinity : root.max)
            item.enabled = rangeDistribution
            item.valueModified.connect(v => root.valueModified(v))
        } else {
            item.textRole = "text"
            item.valueRole = "value"
            item.model = [{ text: qsTr("Low"), value: availableValues[0] },
                          { text: qsTr("High"), value: availableValues[availableValues.length - 1] }]
            item.currentIndex = Qt.binding(() => root.availableValues.indexOf(root.value))
            item.activated.connect(index => root.valueModified(index === 0 ? root.availableValues[0]
                                                                           : root.availableValues[root.availableValues.length - 1]))
        }
    }
}
