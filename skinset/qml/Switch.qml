import QtQuick
import QtQuick.Templates as T
import dud.controls

T.Switch {
    id: control
    readonly property real switchIndicatorCornerRadius: 11
    readonly property real switchIndicatorHeight: 16
    readonly property real switchIndicatorWidth: 26
    readonly property real internalCirclePadding: 2

    DudControls.colorStyle: DudControls.Blue

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: control.text ? 6 : 0
    padding: 0
    font.pixelSize: 13

    indicator: Rectangle {
        readonly property QtObject group: !control.checked ? ColorsDUD.switchBox.background.gray
                                        : control.DudControls.colorStyle === DudControls.Green
                                          ? ColorsDUD.switchBox.background.green : ColorsDUD.switchBox.background.blue
        implicitWidth: control.switchIndicatorWidth
        implicitHeight: control.switchIndicatorHeight
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: control.switchIndicatorCornerRadius
        color: !control.enabled ? group.disabled : control.hovered ? group.hover : group.main
        border.width: control.enabled && !control.checked ? 1 : 0
        border.color: ColorsDUD.switchBox.border

        Rectangle {
            objectName: "knob"
            readonly property real diameter: control.switchIndicatorHeight - 2 * control.internalCirclePadding
            width: diameter
            height: diameter
            radius: diameter / 2
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - diameter - control.internalCirclePadding : control.internalCirclePadding
            color: control.enabled ? ColorsDUD.switchBox.foreground.circleIconDefault
                                   : ColorsDUD.switchBox.foreground.circleIconDisabled
            Behavior on x { NumberAnimation { duration: 100 } }
        }
        FocusRing { control: control }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? ColorsDUD.switchBox.foreground.textPrimary : ColorsDUD.switchBox.foreground.textDisabled
        lineHeight: 16
        lineHeightMode: Text.FixedHeight
        maximumLineCount: 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
