// The panel of the current menu: its label, a close button and its items.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Rectangle {
    id: root

    property string label
    property string labelInfoChain
    property var model: []

    signal requestToBeClosed

    radius: 8
    border.width: 1
    border.color: Dud.ColorsDUD.menu.panel.strokeBorder
    color: Dud.ColorsDW.backgroundColor
    clip: true

    Item {
        id: header
        width: parent.width
        height: 40
        Dud.Label {
            objectName: "menuPageLabel"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: root.labelInfoChain.length > 0 ? root.label + " " + root.labelInfoChain : root.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        Dud.ToolButton {
            id: closeButton
            objectName: "menuPageCloseButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon.source: Icons.close
            onClicked: root.requestToBeClosed()
        }
    }
    Separator {
        id: line
        anchors.top: header.bottom
        width: parent.width
    }
    ListView {
        id: list
        objectName: "menuPageList"
        anchors.top: line.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        // The items scroll under the header's line, never over the label.
        clip: true
        model: root.model
        interactive: contentHeight > height
        ScrollBar.vertical: Dud.ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        SteppedWheel {
            flickable: list
        }
        delegate: Loader {
            required property var modelData
            width: ListView.view.width
            sourceComponent: modelData.delegate
        }
    }
}
