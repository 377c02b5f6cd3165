// The caret of a trace's scale reference position, dragged vertically between grid divisions.
// The drag cursor shows only while the pointer rests on the caret (told by the diagram's one hover
// handler): an item with a cursor of its own is visited by Qt's hover walk of every frame.
import QtQuick
import dud.controls as Dud
import dud.icons

Item {
    id: root

    required property int position
    required property int gridDivisions
    required property color color
    // Where the pointer rests, in the parent's coordinates ((-1, -1) while it is elsewhere).
    property point pointerPosition: Qt.point(-1, -1)
    readonly property bool pointerOn: root.pointerPosition.x >= root.x && root.pointerPosition.x <= root.x + root.width
                                      && root.pointerPosition.y >= root.y
                                      && root.pointerPosition.y <= root.y + root.height

    signal activated()
    signal positionModified(int newPosition)

    // The position drawn: it moves to a new position in a short animation, while a change of the
    // parent's size moves the caret at once (a diagram that grows does not animate every caret).
    property real shownPosition: root.position
    Behavior on shownPosition {
        enabled: !area.drag.active
        NumberAnimation { easing.type: Easing.InQuad; duration: 150 }
    }
    readonly property real boundY: root.parent && root.gridDivisions > 0
                                   ? root.parent.height * (1 - root.shownPosition / root.gridDivisions) : 0

    objectName: "referencePositionMarker"
    width: 12
    height: 12
    y: root.boundY - root.height / 2

    Dud.ColorImage {
        anchors.fill: parent
        anchors.leftMargin: 2
        source: Icons.caretRight
        sourceSize: Qt.size(12, 12)
        color: root.color
    }

    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: area.pressed || root.pointerOn ? Qt.SizeVerCursor : undefined
        drag.target: root
        drag.axis: Drag.YAxis
        drag.minimumY: -root.height / 2
        drag.maximumY: root.parent ? root.parent.height - root.height / 2 : 0
        onPressed: root.activated()
        onPositionChanged: {
            if (!drag.active || !root.parent || root.parent.height <= 0)
                return
            const centre = root.y + root.height / 2
            const next = Math.round(root.gridDivisions * (1 - centre / root.parent.height))
            if (next !== root.position)
                root.positionModified(next)
        }
        // Back to the bound place.
        onReleased: root.y = Qt.binding(() => root.boundY - root.height / 2)
    }
}
