import QtQuick
import dud.controls

// Caption drawn above its neighbours in a control's top-left corner.
Label {
    readonly property real bottomSpacing: 4
    z: 1
    textFormat: Text.RichText
    font.pixelSize: 11
    lineHeight: 14
}
