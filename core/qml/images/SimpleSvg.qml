// A vector image, drawn as is or, with a colour, in that colour with the image's alpha.
import QtQuick
import QtQuick.Controls.impl as ControlsImpl

Item {
    id: root

    property url source
    property color color: "transparent"
    property real iconRotation: 0

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    ControlsImpl.ColorImage {
        id: image
        anchors.fill: parent
        source: root.source
        sourceSize: Qt.size(root.width, root.height)
        color: root.color.a > 0 ? root.color : "transparent"
        rotation: root.iconRotation
        fillMode: Image.PreserveAspectFit
    }
}
