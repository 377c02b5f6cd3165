import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import dud.controls

T.ToolBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    Material.elevation: 2
    Material.foreground: Material.toolTextColor
    spacing: 16

    background: Item {
        implicitHeight: control.Material.touchTarget
    }
}
