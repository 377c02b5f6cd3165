import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Dud.Dialog {
    id: root
    property real from: 0
    property real to: 1
    property real value: 0
    modal: true
    width: 338
    height: 98
    parent: Overlay.overlay
    anchors.centerIn: parent

    contentItem: Item {
        Dud.ProgressBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 12
            from: root.from
            to: root.to
            value: root.value
        }
    }
}
