// A menu item showing its shortcut text on the right.
import QtQuick
import dud.controls as Dud

Dud.MenuItem {
    id: root
    property string textShortcut
    arrow: null

    Dud.Label {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.textShortcut
        color: Dud.ColorsDUD.general.textSecondary
    }
}
