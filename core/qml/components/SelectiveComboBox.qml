// A combo box with a fixed label that opens a grid of square buttons, three per row.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.icons

Dud.ComboBox {
    id: root

    property string comboboxLabel
    property real buttonsWidth: 36
    property real buttonsHeight: 36
    property bool isToolTipNeeded: false

    valueRole: "value"
    displayText: root.comboboxLabel

    popup: Dud.Popup {
        objectName: "selectivePopup"
        y: root.height
        width: Math.min(root.count, 3) * root.buttonsWidth + 8
        height: Math.ceil(root.count / 3) * root.buttonsHeight + 8
        padding: 4
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
        }
        contentItem: Grid {
            columns: 3
            Repeater {
                model: root.delegateModel
            }
        }
    }

    delegate: AbstractButton {
        id: button
        required property int index
        required property var model
        width: root.buttonsWidth
        height: root.buttonsHeight
        text: button.model[root.textRole] !== undefined ? button.model[root.textRole] : ""
        hoverEnabled: true
        Dud.ToolTip.visible: root.isToolTipNeeded && button.hovered
        Dud.ToolTip.text: button.text
        background: Rectangle {
            radius: 4
            color: button.index === root.currentIndex ? Dud.ColorsDUD.blue1 : Dud.ColorsDUD.gray_8F8F8F
        }
        contentItem: Dud.Label {
            text: button.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onClicked: {
            root.currentIndex = button.index
            root.activated(button.index)
            root.popup.close()
        }
    }
}
