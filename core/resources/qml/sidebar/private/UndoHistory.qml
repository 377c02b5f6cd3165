// The undo history: one row per step; the current step is highlighted and tapping a row goes
// back or forward to it.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Frame {
    id: root
    objectName: "undoHistory"

    required property QtObject undoManager

    implicitWidth: 200
    implicitHeight: 200
    padding: 1

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: root.undoManager ? root.undoManager.model : null
        delegate: Rectangle {
            id: row
            required property string text
            required property bool active
            required property int index
            required property var model
            width: ListView.view.width
            height: 30
            color: row.active || hover.hovered ? Dud.ColorsDUD.general.fillBlueTransparency : "transparent"
            HoverHandler {
                id: hover
            }
            TapHandler {
                onTapped: row.model.active = true
            }
            Dud.Label {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: row.text
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
        }
    }
}
