// The main window's content while the window's content is switched off: a label only.
import QtQuick
import dud.controls as Dud

Item {
    Dud.Label {
        objectName: "remoteControlLabel"
        anchors.centerIn: parent
        text: qsTr("Remote Control")
        font.pixelSize: 18
    }
}
