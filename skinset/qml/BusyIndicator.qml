import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material.impl as MaterialImpl
import dud.controls

T.BusyIndicator {
    id: control
    DudControls.size: DudControls.Medium
    DudControls.colorStyle: DudControls.Gray

    readonly property int _size: DudControls.size
    readonly property real _diameter: _size === DudControls.ExtraSmall ? 16 : _size === DudControls.Small ? 22
                                    : _size === DudControls.Medium ? 26 : 28
    readonly property QtObject _group: {
        const b = ColorsDUD.busyIndicator.background
        if (DudControls.style !== DudControls.Filled)
            return b.gray
        switch (DudControls.colorStyle) {
        case DudControls.Blue: return b.blue
        case DudControls.Red: return b.red
        case DudControls.Green: return b.green
        default: return b.gray
        }
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6

    contentItem: MaterialImpl.BusyIndicatorImpl {
        implicitWidth: control._diameter
        implicitHeight: control._diameter
        color: control.enabled ? control._group.main : control._group.disabled
        running: control.running
        opacity: control.running ? 1 : 0
        Behavior on opacity { OpacityAnimator { duration: 250 } }
    }
}
