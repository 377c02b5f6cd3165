// One module port: its letter by the body, a dashed lead, and the VNA port cabled to it.
import QtQuick
import QtQuick.Shapes
import dud.controls as Dud
import dud.components

Item {
    id: root

    required property var vnaPort
    required property string acmPort
    required property color enabledColor
    required property color disabledColor
    property bool leftOriented: false
    property bool active: false
    property bool shimmerAvailable: false
    property bool problem: false
    property color problemColor: Dud.ColorsDUD.red1
    property bool unresolved: false
    readonly property bool portEnabled: vnaPort !== undefined
    readonly property color portColor: portEnabled ? enabledColor : disabledColor
    readonly property string labelText: unresolved ? qsTr("Port", "unmapped port placeholder")
                                                   : portEnabled ? qsTr("Port %1").arg(vnaPort) : ""

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, 20)
    width: implicitWidth
    height: implicitHeight

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        layoutDirection: root.leftOriented ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 0

        Item {
            width: 8
            height: 1
        }
        Dud.Label {
            objectName: "acmPortLetter"
            anchors.verticalCenter: parent.verticalCenter
            text: root.acmPort
            font.pixelSize: 11
            color: root.portColor
        }
        // The lead starts clear of the letter: its dashes end a gap before it on either side.
        Item {
            width: 3
            height: 1
        }
        Shape {
            objectName: "acmPortLead"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 1
            ShapePath {
                strokeColor: root.portColor
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [2, 2]
                startX: root.leftOriented ? 0 : 2
                startY: 0.5
                PathLine {
                    x: root.leftOriented ? 38 : 40
                    y: 0.5
                }
            }
        }
        Item {
            width: 4
            height: 1
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: vnaLabel.implicitWidth
            height: vnaLabel.implicitHeight

            Dud.Label {
                id: vnaLabel
                objectName: "vnaPortLabel"
                textFormat: Text.PlainText
                text: root.labelText
                font.pixelSize: root.active ? 13 : 11
                color: root.unresolved || root.problem ? root.problemColor : root.portColor
                visible: !root.shimmerAvailable
                layer.enabled: root.shimmerAvailable
            }
            Loader {
                anchors.fill: vnaLabel
                active: root.shimmerAvailable
                sourceComponent: ShimmerEffect {
                    source: vnaLabel
                    active: root.active
                }
            }
        }
    }
}
