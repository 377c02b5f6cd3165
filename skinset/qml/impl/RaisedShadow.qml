import QtQuick
import dud.controls
import "." as Impl

// The two shadows under a pressable surface; only while the control is enabled.
Item {
    id: root
    property real radius: 0

    Impl.RectangularShadow {
        anchors.fill: parent
        blur: 2; spread: 1; offset: Qt.point(0, 1)
        color: ColorsDUD.black_20
        radius: root.radius
    }
    Impl.RectangularShadow {
        anchors.fill: parent
        blur: 1; spread: 1
        color: ColorsDUD.black_10
        radius: root.radius
    }
}
