// A combo box without background, underlined while hovered.
import QtQuick
import dud.controls as Dud

Dud.ComboBox {
    id: root
    property bool indicatorVisible: true
    Dud.DudControls.style: Dud.DudControls.Flat
    indicator.visible: root.indicatorVisible
}
