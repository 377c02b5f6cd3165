// A square handle on an end of a selected line: while pressed, every move gives the pointer's
// place in values to the master function, or to the slave one after the ends swapped roles.
import QtQuick
import dud.controls as Dud
import dud.coreutils

Rectangle {
    id: root

    required property var geometry
    required property point position
    property var master: null
    property var slave: null
    property bool slaveMode: false

    x: root.position.x - width / 2
    y: root.position.y - height / 2
    width: 12
    height: 12
    radius: 3
    color: Dud.ColorsDUD.limitPointDragHandler
    opacity: root.position.x >= -1 && root.position.x <= root.geometry.width + 1 && root.position.y > 0
             && root.position.y < root.geometry.height ? 1 : 0

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const p = mapToItem(root.parent, mouse.x, mouse.y)
            const value = Qt.point(DomainUtils.toDomainX(root.geometry, p.x), DomainUtils.toDomainY(root.geometry, p.y))
            const call = root.slaveMode ? root.slave : root.master
            if (call)
                call(value)
        }
        onReleased: root.slaveMode = false
    }
}
