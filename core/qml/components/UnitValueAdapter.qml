// A number with a unit: shown with prefix and unit in the user's decimal places, edited as a
// number that may carry a prefix.
import QtQuick
import dud.coreutils
import dud.units

DoubleValueAdapter {
    id: root

    property int unitType: UnitType.Plain
    property int editPrecision: 12
    property int viewPrecision: 6
    property int formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
    readonly property int resultUnitType: UnitsHelper.viewUnitType(root.unitType)

    function _shown() {
        return root.resultUnitType !== root.unitType
                ? UnitsHelper.tryConvertUnitValue(root.value, root.unitType, root.resultUnitType) : root.value
    }

    function viewModeText() {
        if (root.value === undefined || root.value === null)
            return ""
        return UnitFormatter.normalize(_shown(), root.resultUnitType, root.viewPrecision, root.formatType)
    }

    function editModeText() {
        if (root.value === undefined || root.value === null)
            return ""
        return UnitFormatter.normalize(_shown(), UnitType.Plain, root.editPrecision, 0)
    }

    function trySetValueFromText(text) {
        if (String(text).trim().length === 0)
            return
        let value = UnitFormatter.valueFromString(String(text).replace(root.decimalPoint, "."), root.editPrecision)
        if (isNaN(value))
            return
        if (root.resultUnitType !== root.unitType)
            value = UnitsHelper.tryConvertUnitValue(value, root.resultUnitType, root.unitType)
        trySetValue(value)
    }
}
