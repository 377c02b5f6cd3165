// One row of the external-device list: "model #serial", its state and, while hovered, a
// Connect or Disconnect button.
import QtQuick
import QtQuick.Layouts
import dud.controls as Dud
import dud.components
import dud.icons

Item {
    id: row

    required property var deviceItem
    required property int index
    property bool first: false
    property bool last: false
    readonly property int state_: row.deviceItem ? row.deviceItem.connectionState : 0
    readonly property bool connected: row.state_ === 3
    readonly property var _status: {
        switch (row.state_) {
        case 3:
            return [qsTr("Connected"), Dud.ColorsDUD.green2]
        case 4:
            return [qsTr("Occupied"), Dud.ColorsDUD.red1]
        case 1:
            return [qsTr("Available"), Dud.ColorsDUD.yellow]
        case 2:
            return [qsTr("Connecting..."), Dud.ColorsDUD.blue1]
        }
        return [qsTr("Unavailable"), Dud.ColorsDUD.red1]
    }

    signal openRequested()

    implicitHeight: 56

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        visible: !row.first
        color: Dud.ColorsDUD.gray_8F8F8F
        opacity: 0.3
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.openRequested()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Image {
            objectName: "deviceIcon"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            sourceSize.width: 32
            sourceSize.height: 32
            fillMode: Image.PreserveAspectFit
            source: DeviceIcons.iconForModel(row.deviceItem ? row.deviceItem.deviceModel : "")
        }
        ColumnLayout {
            spacing: 2
            Dud.Label {
                objectName: "deviceTitle"
                text: qsTr("%1 #%2").arg(row.deviceItem ? row.deviceItem.deviceModel : "")
                                    .arg(row.deviceItem ? row.deviceItem.deviceSerial : "")
                font.pixelSize: 13
            }
            StatusLabel {
                objectName: "deviceStatus"
                text: row._status[0]
                iconColor: row._status[1]
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Dud.Button {
            objectName: "connectButton"
            visible: hover.containsMouse || hovered
            enabled: row.state_ === 1 || row.connected
            text: row.connected ? qsTr("Disconnect") : qsTr("Connect")
            onClicked: row.connected ? row.deviceItem.disconnectFromDevice() : row.deviceItem.connectToDevice()
        }
    }
}
