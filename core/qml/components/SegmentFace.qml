// The face of a segmented switch's button: the chosen one raised on the switch's ground, the others
// flat on it, each lighter under the pointer and dimmed while disabled.
import QtQuick
import dud.controls as Dud

Rectangle {
    required property Item control
    property bool chosen: false

    readonly property QtObject _colors: Dud.ColorsDUD.segmentSwitch.actionButton

    radius: 5
    color: !control.enabled ? (chosen ? _colors.background.active.disabled : _colors.background.inactive.disabled)
         : chosen ? (control.hovered ? _colors.background.active.hover : _colors.background.active.main)
         : control.hovered ? _colors.background.inactive.hover : _colors.background.inactive.main
}
