// A message with two equally wide buttons; the accept button takes the focus.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Dud.Dialog {
    id: root

    property string message
    property string confirmActionText: qsTr("Ok")
    property string rejectActionText: qsTr("Cancel")

    modal: true
    width: 288
    parent: Overlay.overlay
    anchors.centerIn: parent
    onOpened: acceptButton.forceActiveFocus()

    contentItem: Dud.Label {
        objectName: "messageLabel"
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: 100
        font.pixelSize: 12
    }

    footer: RowLayout {
        spacing: 8
        Dud.Button {
            objectName: "rejectButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            text: root.rejectActionText
            onClicked: root.reject()
        }
        Dud.Button {
            id: acceptButton
            objectName: "acceptButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: root.confirmActionText
            Dud.DudControls.colorStyle: Dud.DudControls.Blue
            onClicked: root.accept()
        }
    }
}
