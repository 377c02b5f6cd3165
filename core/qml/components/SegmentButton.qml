// A button of a SegmentRow: checkable, drawn as a SegmentSwitch draws its buttons, the checked one
// raised on the row's ground and the others flat on it.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud

Button {
    id: button

    readonly property QtObject _colors: Dud.ColorsDUD.segmentSwitch.actionButton

    checkable: true
    background: Rectangle {
        implicitHeight: 24
        radius: 5
        color: !button.enabled ? (button.checked ? button._colors.background.active.disabled
                                                 : button._colors.background.inactive.disabled)
             : button.checked ? (button.hovered ? button._colors.background.active.hover
                                                : button._colors.background.active.main)
             : button.hovered ? button._colors.background.inactive.hover : button._colors.background.inactive.main
    }
}
