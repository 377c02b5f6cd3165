import QtQuick
import QtQuick.Templates as T
import dud.controls
import dud.controls.impl

T.Popup {
    id: control
    readonly property real popupBorderWidth: 1
    readonly property real popupRadius: 6

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2 + popupBorderWidth
    margins: 12

    enter: GrowEnter {}
    exit: GrowExit {}

    background: FloatingSurface {
        group: ColorsDUD.popup
        radius: control.popupRadius
        borderWidth: control.popupBorderWidth
    }

    T.Overlay.modal: Rectangle {
        color: ColorsDUD.popup.blackout
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    T.Overlay.modeless: Rectangle {
        color: ColorsDUD.popup.blackout
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
