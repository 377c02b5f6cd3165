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
    readonly property string _point: root.decimalPoint === "." ? "\\." : ","
    readonly property string _prefixes: "fpnu\u00b5\u03bcmkMGT"

    // A number being typed, then what may follow it as users write units: after a space anything
    // ("1 GHz", "-10 dBm"), and right after the number a unit ("-10dBm"). A prefix letter right after
    // the number does not continue the text, so "1.5G" is taken at once.
    textRegExp: new RegExp("^([+-]?(\\d+(" + root._point + "\\d*)?|" + root._point + "\\d+)?(e-?)?\\d*)"
                           + "(\\s.*|[^\\s\\d.,+\\-e" + root._prefixes + "].*|[" + root._prefixes + "]\\S.*)?$")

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

    // The unit written after the number and its prefix must be the one the box shows.
    function _unitFits(text) {
        const tail = text.replace(/^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*/, "")
        if (tail.length === 0)
            return true
        const unit = UnitFormatter.unitToString(root.resultUnitType)
        if (tail === unit)
            return true
        return root._prefixes.indexOf(tail.charAt(0)) >= 0
               && (tail.length === 1 || tail.substring(1).trim() === unit)
    }

    function trySetValueFromText(text) {
        const typed = String(text).trim()
        if (typed.length === 0)
            return
        const normalized = typed.replace(root.decimalPoint, ".")
        let value = UnitFormatter.valueFromString(normalized, root.editPrecision)
        if (isNaN(value)) {
            switch (UnitFormatter.parseError(normalized)) {
            case UnitFormatter.UnknownUnit:
                refuseText(qsTr("\"%1\": unknown unit").arg(typed))
                break
            case UnitFormatter.OutOfRange:
                refuseText(qsTr("\"%1\" is out of range").arg(typed))
                break
            default:
                refuseText(qsTr("\"%1\" is not a number").arg(typed))
                break
            }
            return
        }
        if (!root._unitFits(normalized)) {
            const unit = UnitFormatter.unitToString(root.resultUnitType)
            refuseText(unit.length > 0 ? qsTr("\"%1\": the unit here is %2").arg(typed).arg(unit)
                                       : qsTr("\"%1\": this value takes no unit").arg(typed))
            return
        }
        root.errorString = ""
        if (root.resultUnitType !== root.unitType)
            value = UnitsHelper.tryConvertUnitValue(value, root.resultUnitType, root.unitType)
        trySetValue(value)
    }
}
