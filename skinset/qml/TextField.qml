import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl as ControlsImpl
import dud.controls

T.TextField {
    id: control
    DudControls.style: DudControls.Filled
    DudControls.size: DudControls.Large

    readonly property int _style: DudControls.style
    readonly property bool _flat: _style === DudControls.Flat

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    leftPadding: _flat ? 0 : 8
    rightPadding: _flat ? 0 : 8
    topPadding: _flat ? 0 : DudControls.size === DudControls.Medium ? 5 : 6
    bottomPadding: topPadding

    font.pixelSize: 13
    font.underline: _flat && control.enabled && control.hovered && !control.activeFocus
    color: control.enabled ? ColorsDUD.textField.foreground.primary : ColorsDUD.textField.foreground.disabled
    selectionColor: ColorsDUD.textField.selection
    selectedTextColor: ColorsDUD.textField.foreground.primary
    placeholderTextColor: control.enabled ? ColorsDUD.textField.foreground.secondary
                                          : ColorsDUD.textField.foreground.disabled
    horizontalAlignment: TextInput.AlignLeft
    verticalAlignment: TextInput.AlignVCenter

    ControlsImpl.PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        maximumLineCount: 1
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitHeight: 16
        radius: 6
        border.width: 1
        color: {
            if (control._style !== DudControls.Filled)
                return "transparent"
            const b = ColorsDUD.textField.background
            return !control.enabled ? b.disabled : control.activeFocus ? b.main : control.hovered ? b.hovered : b.main
        }
        border.color: {
            const b = ColorsDUD.textField.border
            if (control._flat)
                return "transparent"
            if (control._style === DudControls.Filled && !control.enabled)
                return "transparent"
            return control.activeFocus ? b.activeFocus : b.noFocus
        }
        // Flat fields draw their focus ring outside themselves.
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 6
            height: parent.height + 6
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: ColorsDUD.textField.border.activeFocus
            visible: control._flat && control.activeFocus
        }
    }
}
