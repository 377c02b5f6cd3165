// A four-port module: ports A and C on the left, B and D on the right.
import QtQuick
import dud.controls as Dud

Item {
    id: root

    required property var portsMap
    required property color color
    required property color unusedPortColor
    property var activePorts: []
    property bool shimmerAvailable: false
    property var problemPorts: []
    property color problemColor: Dud.ColorsDUD.red1
    property var unresolvedPorts: []

    implicitWidth: 106
    implicitHeight: 136

    Rectangle {
        id: body
        objectName: "acmBody"
        width: 106
        height: 98
        y: (root.implicitHeight - height) / 2
        radius: 4
        color: "transparent"
        border.color: root.color
    }
    Repeater {
        model: 4
        delegate: AcmPortView {
            required property int index
            objectName: "acmPort" + index
            leftOriented: index % 2 === 0
            x: leftOriented ? body.x - width : body.x + body.width
            y: body.y + body.height / 2 + (index < 2 ? -1 : 1) * body.height / 4 - height / 2
            acmPort: AcmPortNaming.portName(index)
            vnaPort: root.portsMap["acm" + index]
            enabledColor: root.color
            disabledColor: root.unusedPortColor
            active: root.activePorts.indexOf(index) >= 0
            shimmerAvailable: root.shimmerAvailable
            problem: vnaPort !== undefined && root.problemPorts.indexOf(vnaPort) >= 0
            problemColor: root.problemColor
            unresolved: root.unresolvedPorts.indexOf(index) >= 0
        }
    }
}
