import QtQuick
import dud.controls

// The displayed text of a combo box (shared with the application's own combo-box variants).
Label {
    required property Item rootControl
    text: rootControl.displayText
    color: rootControl.enabled ? ColorsDUD.combobox.foreground.main : ColorsDUD.combobox.foreground.disabled
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignLeft
}
