import QtQuick
import QtQuick.Templates as T
import dud.controls

T.Frame {
    id: control
    readonly property real borderWidth: 1
    readonly property real internalPadding: 8

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: internalPadding + borderWidth

    background: Rectangle {
        color: "transparent"
        border.width: control.borderWidth
        border.color: ColorsDUD.form.borderGray
        radius: 6
    }
}
