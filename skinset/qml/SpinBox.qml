import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.icons

T.SpinBox {
    id: control
    DudControls.colorStyle: DudControls.Primary
    DudControls.style: DudControls.Filled

    readonly property bool _flat: DudControls.style === DudControls.Flat
    readonly property real _indicatorWidth: 16
    readonly property QtObject _fg: ColorsDUD.spinbox.foreground

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 28)

    spacing: 0
    topPadding: _flat ? 0 : 5
    bottomPadding: topPadding
    leftPadding: _flat ? 0 : 8
    rightPadding: _flat ? _indicatorWidth : Math.max(8, _indicatorWidth + 4)
    font.pixelSize: 13

    validator: IntValidator {
        locale: control.locale.name
        bottom: Math.min(control.from, control.to)
        top: Math.max(control.from, control.to)
    }

    contentItem: TextInput {
        text: control.displayText
        font.pixelSize: control.font.pixelSize
        font.underline: control._flat && control.enabled && control.hovered
        color: !control.enabled ? control._fg.disabled
             : control.DudControls.colorStyle === DudControls.Secondary ? control._fg.secondary : control._fg.primary
        selectionColor: control._fg.selection
        selectedTextColor: control._fg.primary
        horizontalAlignment: Qt.AlignLeft
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
        selectByMouse: true
        clip: width < implicitWidth
    }

    up.indicator: ColorImage {
        x: control.mirrored ? (control._flat ? 0 : 4) : control.width - width - (control._flat ? 0 : 4)
        y: control.topPadding
        width: 16; height: 8
        sourceSize: Qt.size(16, 8)
        source: Icons.chevronSmallUp
        color: control.up.hovered ? control._fg.primary : control._fg.secondary
        opacity: control.enabled && control.hovered ? 1 : 0
    }

    down.indicator: ColorImage {
        x: control.mirrored ? (control._flat ? 0 : 4) : control.width - width - (control._flat ? 0 : 4)
        y: control.height - height - control.bottomPadding
        width: 16; height: 8
        sourceSize: Qt.size(16, 8)
        source: Icons.chevronSmallDown
        color: control.down.hovered ? control._fg.primary : control._fg.secondary
        opacity: control.enabled && control.hovered ? 1 : 0
    }

    background: Rectangle {
        implicitWidth: 80
        radius: 6
        color: control._flat ? "transparent"
             : !control.enabled ? ColorsDUD.spinbox.background.disabled
             : control.hovered ? ColorsDUD.spinbox.background.hovered : ColorsDUD.spinbox.background.main
        border.width: !control._flat && control.enabled ? 1 : 0
        border.color: ColorsDUD.spinbox.border
        FocusRing { control: control }
    }
}
