// A combo box of numbers shown with their unit.
import QtQuick
import dud.controls as Dud
import dud.coreutils
import dud.units

Dud.ComboBox {
    id: root

    property int unitType: UnitType.Plain
    property int measurementViewType: UnitsHelper.generalView
    property var viewPrecision
    property int formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace
    readonly property int _precision: root.viewPrecision !== undefined && root.viewPrecision !== null
                                      ? root.viewPrecision
                                      : UnitsHelper.getPrecisionForUnitType(root.unitType, root.measurementViewType)

    function formatNumber(value) {
        const shown = UnitsHelper.viewUnitType(root.unitType)
        return UnitFormatter.normalize(UnitsHelper.tryConvertUnitValue(value, root.unitType, shown), shown,
                                       root._precision, root.formatType)
    }

    displayText: root.currentIndex >= 0 && root.currentIndex < root.count ? formatNumber(root.valueAt(root.currentIndex)) : ""
    delegate: Dud.ItemDelegate {
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: root.formatNumber(modelData)
        highlighted: root.highlightedIndex === index
    }
}
