// A dialog's header: the title, a close button and a line along the bottom.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Item {
    id: root

    property string title

    signal closed

    implicitHeight: 40
    implicitWidth: titleLabel.implicitWidth + closeButton.implicitWidth + 24

    Dud.Label {
        id: titleLabel
        objectName: "popupTitle"
        anchors.left: parent.left
        anchors.leftMargin: 7
        anchors.right: closeButton.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.RichText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
    Dud.ToolButton {
        id: closeButton
        objectName: "popupCloseButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        icon.source: Icons.close
        icon.width: 18
        icon.height: 18
        onClicked: root.closed()
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Dud.ColorsDUD.general.dividerStroke
    }
}
