// A modal dialog with a title, a bordered content area and "Done" / "Cancel" buttons.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

Dud.Dialog {
    id: root

    property string confirmActionText: qsTr("Done")
    property string rejectActionText: qsTr("Cancel")
    property bool acceptButtonHightlight: true
    property bool acceptButtonEnabled: true
    property int confirmActionColor: Dud.DudControls.Blue
    property Component content

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    padding: 17
    topPadding: 0
    bottomPadding: 0
    onOpened: acceptButton.forceActiveFocus()

    header: Dud.Label {
        visible: root.title.length > 0
        text: root.title
        padding: 17
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    contentItem: Rectangle {
        implicitWidth: loader.implicitWidth + 18
        implicitHeight: loader.implicitHeight
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Dud.ColorsDUD.form.strokeBorder
        Loader {
            id: loader
            anchors.fill: parent
            anchors.leftMargin: 9
            anchors.rightMargin: 9
            sourceComponent: root.content
        }
    }

    footer: RowLayout {
        spacing: 16
        Item {
            Layout.fillWidth: true
        }
        Dud.Button {
            objectName: "rejectButton"
            Layout.preferredWidth: 56
            text: root.rejectActionText
            onClicked: root.reject()
        }
        Dud.Button {
            id: acceptButton
            objectName: "acceptButton"
            Layout.preferredWidth: 56
            Layout.rightMargin: 17
            Layout.bottomMargin: 17
            text: root.confirmActionText
            enabled: root.acceptButtonEnabled
            Dud.DudControls.colorStyle: root.acceptButtonHightlight ? root.confirmActionColor : Dud.DudControls.Gray
            onClicked: root.accept()
        }
    }
}
