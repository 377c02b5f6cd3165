// A text-only button, underlined while hovered.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

AbstractButton {
    id: root
    font.pixelSize: 13
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    padding: 2
    focusPolicy: Qt.StrongFocus

    contentItem: Dud.Label {
        id: label
        text: root.text
        font.pixelSize: root.font.pixelSize
        font.underline: root.hovered
        color: root.enabled ? Dud.ColorsDUD.textButton.foreground.primary : Dud.ColorsDUD.general.textDisabled
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: "transparent"
        radius: 4
        border.width: root.visualFocus ? 1 : 0
        border.color: Dud.ColorsDUD.general.borderBlueStroke
    }
}
