import QtQuick
import dud.controls
import "." as Impl

// Popups and menus: two shadows, the first background colour, and over it the second with a
// border. `group` is the palette group (popup or menuControl).
Item {
    id: root
    property QtObject group: ColorsDUD.popup
    property real radius: 6
    property real borderWidth: 1

    Impl.RectangularShadow {
        anchors.fill: parent
        blur: 10; offset: Qt.point(0, 4)
        color: ColorsDUD.black_20
        radius: root.radius
    }
    Impl.RectangularShadow {
        anchors.fill: parent
        blur: 3
        color: ColorsDUD.black_10
        radius: root.radius
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.group.background.first
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.group.background.second
        border.width: root.borderWidth
        border.color: root.group.border
    }
}
