// A power input: a spin box for a continuous range, a "Low"/"High" choice for two discrete powers.
import QtQuick
import dud.coreutils
import dud.units

Loader {
    id: root

    required property Component spinBoxDelegate
    required property Component comboBoxDelegate
    required property real value
    property real min: -Infinity
    property real max: Infinity
    property var availableValues: []
    readonly property bool rangeDistribution: !root.availableValues || root.availableValues.length === 0

    signal valueModified(real value)

    sourceComponent: {
        if (!root.enabled)
            return null
        if (root.rangeDistribution || root.availableValues.length === 1)
            return root.spinBoxDelegate
        if (root.availableValues.length === 2)
            return root.comboBoxDelegate
        console.warn("Unsupported number of available power values: " + root.availableValues.length)
        return null
    }

    onLoaded: {
        const item = root.item
        if (root.rangeDistribution || root.availableValues.length === 1) {
            item.nextValue = MathUtils.nextValueWithDiscreteStep(1)
            item.unitType = UnitType.DecibelMilliwatt
            item.value = Qt.binding(() => root.value)
            item.min = Qt.binding(() => isNaN(root.min) ? -Infinity : root.min)
            item.max = Qt.binding(() => isNaN(root.max) ? Infinity : root.max)
            item.enabled = root.rangeDistribution
            // The text takes the unit's form at once (without a pass through edit mode, which
            // would take the focus while loading).
            item.refreshText()
            item.valueModified.connect(v => root.valueModified(v))
        } else {
            const values = root.availableValues
            item.textRole = "text"
            item.valueRole = "value"
            item.model = [{ text: qsTr("Low"), value: values[0] }, { text: qsTr("High"), value: values[values.length - 1] }]
            item.currentIndex = Qt.binding(() => {
                const index = root.availableValues.indexOf(root.value)
                return index === 0 ? 0 : index === root.availableValues.length - 1 ? 1 : -1
            })
            item.activated.connect(index => root.valueModified(index === 0 ? values[0] : values[values.length - 1]))
        }
    }
}
