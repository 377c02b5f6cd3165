import QtQuick
import QtQuick.Controls.Material
import dud.controls

// Background of a control with a Material elevation: an overlay of white (dark) or black whose
// opacity follows the elevation.
Rectangle {
    id: root
    property int elevation: 0
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        visible: root.elevation > 0
        color: ColorsDW.theme === Material.Dark ? "white" : "black"
        opacity: ColorsDW.getOverlayFromElevation(root.elevation)
    }
}
