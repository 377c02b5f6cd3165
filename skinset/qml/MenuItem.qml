import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls
import dud.controls.icons

T.MenuItem {
    id: control
    readonly property color _fg: control.enabled ? ColorsDUD.menuItem.foreground.primary
                                                 : ColorsDUD.menuItem.foreground.disabled

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 6
    rightPadding: 6
    topPadding: 4
    bottomPadding: 4
    spacing: 4
    font.pixelSize: 13
    icon.width: 16
    icon.height: 16
    icon.color: _fg

    contentItem: ControlsImpl.IconLabel {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checked && control.indicator ? control.indicator.width + control.spacing : 0
        leftPadding: !control.mirrored ? indicatorPadding : arrowPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft
        icon: control.icon
        text: control.text
        font: control.font
        color: control._fg
    }

    arrow: ColorImage {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 12; height: 12
        sourceSize: Qt.size(12, 12)
        visible: control.subMenu
        mirror: control.mirrored
        source: Icons.chevronSmallRight
        color: control._fg
    }

    indicator: ColorImage {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16; height: 16
        sourceSize: Qt.size(16, 16)
        visible: control.checked
        source: Icons.check
        color: control._fg
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 4
        color: control.hovered ? ColorsDUD.menuItem.background.hovered : ColorsDUD.menuItem.background.main
    }
}
