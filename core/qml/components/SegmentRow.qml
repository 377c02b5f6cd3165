// SegmentButtons side by side on the ground of a segmented switch, for a switch whose buttons are
// made by the caller (each with its own name, state and action).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Control {
    id: root

    default property alias buttons: row.data

    topPadding: 5
    bottomPadding: 5
    leftPadding: 2
    rightPadding: 2

    background: Rectangle {
        radius: 6
        color: Dud.ColorsDUD.segmentSwitch.background
        border.width: 1
        border.color: Dud.ColorsDUD.segmentSwitch.border
    }

    contentItem: RowLayout {
        id: row
        spacing: 0
    }
}
