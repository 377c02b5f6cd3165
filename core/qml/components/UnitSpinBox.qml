// A number box with a unit, shown in the user's decimal places.
import QtQuick
import dud.coreutils
import dud.units

BaseSpinBox {
    id: root

    property int unitType: UnitType.Plain
    property int measurementViewType: UnitsHelper.generalView
    property int editPrecision: 12
    property var viewPrecision
    property int formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
    readonly property int effectiveViewPrecision: root.viewPrecision !== undefined && root.viewPrecision !== null
                                                  ? root.viewPrecision
                                                  : UnitsHelper.getPrecisionForUnitType(root.unitType,
                                                                                         root.measurementViewType)
    readonly property int resultUnitType: adapter.resultUnitType

    // The text is told anew once the adapter has taken a new unit, decimal places or format (its
    // own properties' changes, not the box's: told from the box's, the adapter could still hold
    // the places before, and a box going from nine decimal places to one kept nine).
    valueAdapter: UnitValueAdapter {
        id: adapter
        unitType: root.unitType
        editPrecision: root.editPrecision
        viewPrecision: root.effectiveViewPrecision
        formatType: root.formatType
        onUnitTypeChanged: if (!root.editMode) root.refreshText()
        onResultUnitTypeChanged: if (!root.editMode) root.refreshText()
        onViewPrecisionChanged: if (!root.editMode) root.refreshText()
        onFormatTypeChanged: if (!root.editMode) root.refreshText()
    }
}
