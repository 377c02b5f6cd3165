import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material.impl as MaterialImpl
import dud.controls

T.ProgressBar {
    id: control
    DudControls.colorStyle: DudControls.Green
    readonly property bool _blue: DudControls.colorStyle === DudControls.Blue

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: MaterialImpl.ProgressBarImpl {
        implicitWidth: 100
        implicitHeight: 12
        scale: control.mirrored ? -1 : 1
        color: control._blue ? ColorsDUD.progressBar.foreground.blue : ColorsDUD.progressBar.foreground.green
        progress: control.position
        indeterminate: control.visible && control.indeterminate
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 12
        radius: 4
        color: control._blue ? ColorsDUD.progressBar.background.blue : ColorsDUD.progressBar.background.gray
    }
}
