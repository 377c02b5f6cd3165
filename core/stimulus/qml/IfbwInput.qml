// The IF bandwidth: typed, stepped along the analyzer's list, or chosen from a grid (right click).
import QtQuick
import dud.components
import dud.coreutils
import dud.units

UnitSpinBox {
    id: root

    required property var availableIfbw
    property GridSelectorPopup gridPopup: null

    // As wide as its text, so that the unit always shows.
    implicitWidth: Math.max(70, spinBoxItem ? spinBoxItem.contentItem.implicitWidth + spinBoxItem.leftInset
                                              + spinBoxItem.rightInset + spinBoxItem.leftPadding
                                              + spinBoxItem.rightPadding : 0)
    unitType: UnitType.Hertz
    measurementViewType: UnitsHelper.generalView
    nextValue: (up, value) => MathUtils.nextScale(up, value, root.availableIfbw)

    function openGrid() {
        root.forceActiveFocus()
        if (root.gridPopup)
            return
        const list = root.availableIfbw || []
        const popup = gridComponent.createObject(root, { listProperty: list,
                                                         activeIndex: list.indexOf(root.value) })
        popup.activeIndexChanged.connect(() => {
            if (popup.activeIndex >= 0 && popup.activeIndex < list.length)
                root.valueModified(list[popup.activeIndex])
        })
        popup.closed.connect(() => {
            // The input may be gone by the time a closing transition ends.
            if (root)
                root.gridPopup = null
            popup.destroy()
        })
        root.gridPopup = popup
        PopupUtils.tryToPositionPopupBellowCaller(popup, root)
        popup.open()
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.openGrid()
    }

    Component {
        id: gridComponent
        GridSelectorPopup {
            objectName: "ifbwGridPopup"
            unitType: root.unitType
            precision: UnitsHelper.getPrecisionForUnitType(root.unitType, root.measurementViewType)
        }
    }
}
