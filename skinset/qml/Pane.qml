import QtQuick
import QtQuick.Templates as T
import dud.controls

T.Pane {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 8

    background: Rectangle {
        color: ColorsDUD.form.fill
        border.width: 1
        border.color: ColorsDUD.form.borderGray
        radius: 6
    }
}
