// Offers a list of numbers in columns of at most maxElementsInColumn, filled column by column;
// Escape closes it with the choice as it was.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud
import dud.units
import dud.icons

Popup {
    id: root

    property var listProperty: []
    property int unitType: UnitType.Plain
    property int precision: 0
    property int formatTypes: UnitFormatter.WithSpace
    property int maxElementsInColumn: 9
    property int activeIndex: -1
    readonly property int columnCount: Math.ceil(root.listProperty.length / root.maxElementsInColumn)

    parent: Overlay.overlay
    padding: 4
    // It takes the keyboard from the control that opened it, so that Escape closes it.
    focus: true

    contentItem: Grid {
        id: grid
        flow: Grid.TopToBottom
        rows: Math.min(root.maxElementsInColumn, Math.max(1, root.listProperty.length))
        columns: root.columnCount
        spacing: 2

        Repeater {
            model: root.listProperty
            delegate: Dud.ItemDelegate {
                required property int index
                required property var modelData
                objectName: "gridEntry" + index
                width: 110
                height: 28
                text: UnitFormatter.normalize(modelData, root.unitType, root.precision, root.formatTypes)
                icon.source: index === root.activeIndex ? Icons.checkmark : Icons.emptySpace
                highlighted: index === root.activeIndex
                onClicked: {
                    root.activeIndex = index
                    root.close()
                }
            }
        }
    }
}
