import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.Button {
    id: control
    readonly property real buttonRadius: 6
    readonly property real contentButtonHeight: 16

    DudControls.style: DudControls.Filled
    DudControls.colorStyle: DudControls.Gray
    DudControls.size: DudControls.Large

    readonly property int _size: DudControls.size
    readonly property int _style: DudControls.style
    readonly property int _colorStyle: DudControls.colorStyle
    readonly property QtObject _hue: {
        const b = ColorsDUD.button.background
        switch (_colorStyle) {
        case DudControls.Blue: return b.blue
        case DudControls.Red: return b.red
        case DudControls.Green: return b.green
        default: return b.gray
        }
    }
    readonly property QtObject _fill: _style === DudControls.Filled ? _hue : ColorsDUD.button.background.gray

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    topPadding: _size === DudControls.ExtraSmall ? 1 : _size === DudControls.Small ? 3 : _size === DudControls.Medium ? 5 : 6
    bottomPadding: topPadding
    leftPadding: _size === DudControls.ExtraSmall ? 4 : _size === DudControls.Small ? 6 : 8
    rightPadding: leftPadding
    spacing: 2
    icon.width: 16
    icon.height: 16
    icon.color: !control.enabled ? ColorsDUD.button.foreground.disabled
              : (_style === DudControls.Filled && _colorStyle >= DudControls.Blue && _colorStyle <= DudControls.Green)
                ? ColorsDUD.button.foreground.white : ColorsDUD.button.foreground.primary
    font.pixelSize: 13
    font.styleName: "Normal"

    contentItem: ControlsImpl.IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.icon.color
    }

    background: Rectangle {
        implicitHeight: control.contentButtonHeight
        radius: control.buttonRadius
        color: !control.enabled ? control._fill.disabled : control.hovered ? control._fill.hover : control._fill.main
        border.width: control.enabled && control._style === DudControls.Outline ? 1 : 0
        border.color: control._hue.main

        RaisedShadow {
            z: -1
            anchors.fill: parent
            visible: control.enabled
            radius: control.buttonRadius - 1
        }
        FocusRing { control: control }
    }
}
