// A message with one "Close" button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Dud.Dialog {
    id: root

    property string message
    property string textButton: qsTr("Close")

    modal: true
    width: 338
    parent: Overlay.overlay
    anchors.centerIn: parent
    onOpened: closeButton.forceActiveFocus()

    contentItem: Dud.Label {
        objectName: "messageLabel"
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: 100
        font.pixelSize: 12
    }

    footer: RowLayout {
        Dud.Button {
            id: closeButton
            objectName: "acceptButton"
            Layout.fillWidth: true
            Layout.margins: 12
            text: root.textButton
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
