// A power sensor box connected to an analyzer port by a dashed line, with the port's label.
import QtQuick
import QtQuick.Shapes
import dud.controls as Dud

Item {
    id: root

    property int portNumber: -1
    property string sensorName
    readonly property int boxWidth: 106
    readonly property int boxHeight: 72
    readonly property int lineLength: 40

    implicitHeight: root.boxHeight
    implicitWidth: portLabel.implicitWidth + 8 + root.lineLength + root.boxWidth

    Row {
        anchors.centerIn: parent
        spacing: 0

        Dud.Label {
            id: portLabel
            objectName: "portLabel"
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 11
            text: root.portNumber > 0 ? qsTr("Port %1").arg(root.portNumber) : ""
        }
        Item {
            width: 8
            height: 1
        }
        Shape {
            objectName: "connectionLine"
            anchors.verticalCenter: parent.verticalCenter
            width: root.lineLength
            height: 1
            ShapePath {
                strokeColor: Dud.ColorsDUD.form.textPrimary
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [2, 2]
                fillColor: "transparent"
                startX: 0
                startY: 0.5
                PathLine {
                    x: root.lineLength
                    y: 0.5
                }
            }
        }
        Rectangle {
            objectName: "sensorBox"
            width: root.boxWidth
            height: root.boxHeight
            color: "transparent"
            radius: 4
            border.width: 1
            border.color: Dud.ColorsDUD.form.textPrimary
            Dud.Label {
                objectName: "sensorLabel"
                anchors.fill: parent
                anchors.margins: 6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                text: root.sensorName.length > 0 ? root.sensorName : qsTr("Power Sensor")
            }
        }
    }
}
