import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.RoundButton {
    id: control
    DudControls.style: DudControls.Filled
    readonly property bool _filled: DudControls.style === DudControls.Filled

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    spacing: 0
    font.pixelSize: 10
    icon.width: 12
    icon.height: 12
    icon.color: !control.enabled ? ColorsDUD.roundButton.foreground.disabled
              : _filled || control.hovered ? ColorsDUD.roundButton.foreground.primary
              : ColorsDUD.roundButton.foreground.secondary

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
        implicitWidth: 16
        implicitHeight: 16
        radius: control.radius
        color: !control._filled ? "transparent"
             : !control.enabled ? ColorsDUD.roundButton.background.disabled
             : control.hovered ? ColorsDUD.roundButton.background.hovered : ColorsDUD.roundButton.background.main
        RaisedShadow {
            z: -1
            anchors.fill: parent
            visible: control.enabled && control._filled
            radius: control.radius
        }
        FocusRing {
            control: control
            extraWidth: 2
            extraHeight: 2
            radius: control.radius + 2
        }
    }
}
