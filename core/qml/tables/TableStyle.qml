import QtQuick
import dud.controls as Dud

QtObject {
    property real headerHeight: 26
    property real rowHeight: 30
    property real headerSeparatorWidth: 1
    property real rowCellVerticalMargin: 7
    property real rowCellHorizontalMargin: 8
    property bool rowCellRounded: true
    property real rowCellRadius: 6
    property color mainRowColor: "transparent"
    property color subRowColor: Dud.ColorsDUD.table.fill
    property color headerBackgroundColor: Dud.ColorsDUD.table.fill
    property color alternativeRowColor: Dud.ColorsDUD.form.backgroundGray
    property real scrollBarWidth: 3
    property real hoveredScrollBarWidth: 4
    property color scrollBarColor: Dud.ColorsDUD.table.iconTertiary
    property real topHeaderRadius: 6
    property real bottomHeaderRadius: 6
}
