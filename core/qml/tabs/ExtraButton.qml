// An icon-only tool button with its text as tooltip.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Dud.ToolButton {
    id: root
    display: AbstractButton.IconOnly
    icon.width: 16
    icon.height: 16
    Dud.ToolTip.visible: root.hovered && root.text.length > 0
    Dud.ToolTip.text: root.text
}
