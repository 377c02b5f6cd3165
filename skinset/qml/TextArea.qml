import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.TextArea {
    id: control

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 8
    font.pixelSize: 13
    color: control.enabled ? ColorsDUD.textField.foreground.primary : ColorsDUD.textField.foreground.disabled
    selectionColor: ColorsDUD.textField.selection
    selectedTextColor: ColorsDUD.textField.foreground.primary
    placeholderTextColor: control.enabled ? ColorsDUD.textField.foreground.secondary
                                          : ColorsDUD.textField.foreground.disabled

    ControlsImpl.PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        radius: 6
        border.width: 1
        border.color: control.activeFocus ? ColorsDUD.textField.border.activeFocus : ColorsDUD.textField.border.noFocus
        color: ColorsDUD.form.fill
    }
}
