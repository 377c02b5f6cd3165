import QtQuick
import QtQuick.Controls
import dud.controls as Dud

ScrollBar {
    id: root
    property TableStyle style: TableStyle {}
    readonly property bool needed: root.policy === ScrollBar.AlwaysOn || root.size < 1
    opacity: root.needed ? 0.75 : 0
    visible: root.needed
    contentItem: Rectangle {
        implicitWidth: root.hovered || root.pressed ? root.style.hoveredScrollBarWidth : root.style.scrollBarWidth
        implicitHeight: implicitWidth
        radius: 6
        color: root.style.scrollBarColor
    }
}
