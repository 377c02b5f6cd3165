import QtQuick
import QtQuick.Templates as T
import dud.controls

T.RadioButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: 6
    padding: 0
    font.pixelSize: 13

    indicator: Rectangle {
        readonly property QtObject group: control.checked ? ColorsDUD.radioButton.background.blue
                                                          : ColorsDUD.radioButton.background.gray
        implicitWidth: 14
        implicitHeight: 14
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: !control.enabled ? group.disabled : control.hovered ? group.hover : group.main
        border.width: control.checked ? 0 : 1
        border.color: ColorsDUD.radioButton.border

        // A separate shape so that the colours do not blend.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: width / 2
            visible: control.checked
            color: control.enabled ? ColorsDUD.radioButton.foreground.white : ColorsDUD.radioButton.foreground.disabled
        }
        FocusRing { control: control }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? ColorsDUD.radioButton.foreground.primary : ColorsDUD.radioButton.foreground.disabled
        lineHeight: 16
        lineHeightMode: Text.FixedHeight
        maximumLineCount: 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
