import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.ItemDelegate {
    id: control
    property color iconLabelColor: control.highlighted ? ColorsDUD.menu.sidebar.tabTextWhitePrimary
                                                       : ColorsDUD.menu.sidebar.tabTextPrimary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    spacing: 8
    font.pixelSize: 13
    icon.width: 16
    icon.height: 16

    contentItem: ControlsImpl.IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: control.display === T.AbstractButton.IconOnly || control.display === T.AbstractButton.TextUnderIcon
                   ? Qt.AlignCenter : Qt.AlignLeft
        icon: control.icon
        text: control.text
        font: control.font
        color: control.iconLabelColor
    }

    background: Rectangle {
        radius: 4
        color: {
            const s = ColorsDUD.menu.sidebar
            if (control.highlighted)
                return control.hovered ? s.tabFillActiveHover : s.tabFillActive
            return control.hovered ? s.tabFillHover : s.tabFill
        }
        Behavior on color { ColorAnimation { duration: 100 } }
    }
}
