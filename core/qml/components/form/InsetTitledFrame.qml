import QtQuick
import QtQuick.Controls
import dud.controls as Dud

GroupBox {
    id: root
    padding: 9
    topPadding: titleLabel.implicitHeight + 18
    // The style's group box has none: the content would stand on the frame's lower border.
    bottomPadding: 9

    label: Dud.Label {
        id: titleLabel
        x: 9
        y: 9
        text: root.title
        font.pixelSize: 13
    }
    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Dud.ColorsDUD.form.strokeBorder
    }
}
