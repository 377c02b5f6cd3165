// The content of a save or recall dialog kept within the window: a column of cards that scrolls
// (wheel, drag or its bar) when it is taller than the room the window leaves, the bar beside the
// cards rather than over their borders.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.menu

Flickable {
    id: root

    default property alias cards: column.data
    readonly property bool scrolls: root.contentHeight > root.height
    readonly property real barRoom: root.scrolls ? bar.width + 4 : 0

    implicitWidth: 306
    implicitHeight: column.implicitHeight
    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    interactive: root.scrolls
    ScrollBar.vertical: ScrollBar {
        id: bar
        objectName: "dialogScrollBar"
        policy: root.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    // The wheel scrolls by steps as far as either end: a flick stops short of the end, its last
    // few pixels too short a way to start one.
    SteppedWheel {
        flickable: root
    }

    ColumnLayout {
        id: column
        width: root.width - root.barRoom
        spacing: 8
    }
}
