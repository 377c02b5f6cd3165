// A label that shows its full text as a tooltip while hovered and elided.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Dud.Label {
    id: root
    elide: Text.ElideRight
    textFormat: Text.PlainText

    HoverHandler {
        id: hover
    }
    Dud.ToolTip {
        visible: hover.hovered && root.truncated
        text: root.text
        x: hover.point.position.x + 10
    }
}
