import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.ToolButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    spacing: 2
    font.pixelSize: 13
    icon.width: 16
    icon.height: 16
    icon.color: ColorsDUD.toolbutton.foreground.secondary

    contentItem: ControlsImpl.IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon.name: control.icon.name
        icon.source: control.icon.source
        icon.width: control.icon.width
        icon.height: control.icon.height
        icon.cache: control.icon.cache
        icon.color: !control.enabled ? ColorsDUD.toolbutton.foreground.disabled
                  : control.hovered || control.checked ? ColorsDUD.toolbutton.foreground.primary
                  : control.icon.color
        text: control.text
        font: control.font
        color: control.icon.color
    }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        radius: 5
        color: !control.enabled ? "transparent"
             : control.hovered ? ColorsDUD.toolbutton.background.hover
             : control.checked ? ColorsDUD.toolbutton.background.checked : "transparent"
    }
}
