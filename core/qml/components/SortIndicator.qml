// Two stacked arrows; the one of the sort direction is lit.
import QtQuick
import dud.controls as Dud
import dud.icons

Column {
    id: root
    property bool arrowUp: false
    property bool arrowDown: false
    property color selectedColor: Dud.ColorsDUD.general.textPrimary
    property color indicatorColor: Dud.ColorsDUD.general.textDisabled
    spacing: -2

    Dud.ColorImage {
        objectName: "upArrow"
        source: Icons.chevronUpSmall
        sourceSize.width: 12
        sourceSize.height: 8
        color: root.arrowUp ? root.selectedColor : root.indicatorColor
    }
    Dud.ColorImage {
        objectName: "downArrow"
        source: Icons.chevronUpSmall
        rotation: 180
        sourceSize.width: 12
        sourceSize.height: 8
        color: root.arrowDown ? root.selectedColor : root.indicatorColor
    }
}
