import QtQuick
import dud.controls

// Header of a group of entries in a combo-box popup.
Label {
    required property string section
    text: section
    topPadding: 4
    leftPadding: 6
    leftInset: 2
    rightInset: 2
    color: ColorsDUD.combobox.popupItems.foreground.secondary
    font.pixelSize: 12
    font.weight: Font.Medium
    elide: Text.ElideRight
}
