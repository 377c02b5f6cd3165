import QtQuick
import Qt5Compat.GraphicalEffects

// A soft rectangular shadow (blur, spread, offset, corner radius), drawn without its shape. The
// one place that knows how shadows are made; it takes the size of the item it is anchored to.
Item {
    id: root
    property real blur: 0
    property real spread: 0
    property color color: "black"
    property point offset: Qt.point(0, 0)
    property real radius: 0

    RectangularGlow {
        x: root.offset.x - root.spread
        y: root.offset.y - root.spread
        width: root.width + 2 * root.spread
        height: root.height + 2 * root.spread
        glowRadius: root.blur
        spread: 0
        color: root.color
        cornerRadius: root.radius + root.blur
    }
}
