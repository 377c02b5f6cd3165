// A two-port module: port A on the left, port B on the right.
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
    implicitHeight: 72

    Rectangle {
        id: body
        objectName: "acmBody"
        width: 106
        height: 72
        radius: 4
        color: "transparent"
        border.color: root.color
    }
    Repeater {
        model: 2
        delegate: AcmPortView {
            required property int index
            objectName: "acmPort" + index
            leftOriented: index === 0
            x: leftOriented ? body.x - width : body.x + body.width
            y: body.y + body.height / 2 - height / 2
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
