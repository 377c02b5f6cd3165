// A value shown with its unit in the user's decimal places.
import QtQuick
import dud.controls as Dud
import dud.coreutils
import dud.units

Dud.Label {
    id: root

    property real value: 0
    property int unitType: UnitType.Plain
    property var precision
    property int measurementViewType: UnitsHelper.generalView
    property int formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
    readonly property int resultUnitType: UnitsHelper.viewUnitType(root.unitType)

    textFormat: Text.PlainText
    text: UnitFormatter.normalize(UnitsHelper.tryConvertUnitValue(root.value, root.unitType, root.resultUnitType),
                                  root.resultUnitType,
                                  root.precision !== undefined && root.precision !== null
                                  ? root.precision
                                  : UnitsHelper.getPrecisionForUnitType(root.unitType, root.measurementViewType),
                                  root.formatType)
}
