// The connection state of an analyzer as a text and a coloured dot.
import QtQuick
import dud.controls as Dud

StatusLabel {
    id: root

    // VnaBase.ConnectionState of the device layer.
    required property int connectionState
    readonly property var _entry: {
        switch (root.connectionState) {
        case 1:
            return [qsTr("Available"), Dud.ColorsDUD.yellow]
        case 2:
            return [qsTr("Connecting..."), Dud.ColorsDUD.blue1]
        case 5:
            return [qsTr("Occupied"), Dud.ColorsDUD.red1]
        case 3:
            return [qsTr("Connected"), Dud.ColorsDUD.green2]
        case 4:
            return [qsTr("Disconnecting..."), Dud.ColorsDUD.red1]
        }
        return [qsTr("Unavailable"), Dud.ColorsDUD.gray_8F8F8F]
    }
    text: root._entry[0]
    iconColor: root._entry[1]
}
