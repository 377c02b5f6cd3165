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

    signal activated()
    signal positionModified(int newPosition)

    // The position drawn: it moves to a new position in a short animation, while a change of the
    // parent's size moves the caret at once (a diagram that grows does not animate every caret).
    property real shownPosition: position
    Behavior on shownPosition {
        enabled: !area.drag.active
        NumberAnimation { easing.type: Easing.InQuad; duration: 150 }
    }
    // Where the caret's middle stands on the parent's height. (It reads the caret's own properties
    // without its id: the id's read would keep a guard too.)
    function boundY() {
        const holder = parent
        const divisions = gridDivisions
        return holder && divisions > 0 ? holder.height * (1 - shownPosition / divisions) : 0
    }

    // A diagram holds two carets for every trace: its size and its parts' places are plain values,
    // the pointer's place is looked at by the one binding that needs it, and each binding reads
    // each property once (each read keeps a guard of the engine's while the binding lives).
    objectName: "referencePositionMarker"
    width: 12
    height: 12
    y: boundY() - 6

    Dud.ColorImage {
        x: 2
        width: 10
        height: 12
        source: Icons.caretRight
        sourceSize: Qt.size(12, 12)
        color: root.color
    }

    MouseArea {
        id: area
        width: 12
        height: 12
        cursorShape: {
            if (pressed)
                return Qt.SizeVerCursor
            const pointer = root.pointerPosition
            const x = root.x
            const y = root.y
            return pointer.x >= x && pointer.x <= x + 12 && pointer.y >= y && pointer.y <= y + 12 ? Qt.SizeVerCursor
                                                                                                : undefined
        }
        drag.target: root
        drag.axis: Drag.YAxis
        // The drag's bounds, given as it starts: the parent's height then.
        onPressed: {
            drag.minimumY = -6
            drag.maximumY = root.parent ? root.parent.height - 6 : 0
            root.activated()
        }
        onPositionChanged: {
            if (!drag.active || !root.parent || root.parent.height <= 0)
                return
            const centre = root.y + root.height / 2
            const next = Math.round(root.gridDivisions * (1 - centre / root.parent.height))
            if (next !== root.position)
                root.positionModified(next)
        }
        // Back to the bound place.
        onReleased: root.y = Qt.binding(() => root.boundY() - 6)
    }
}
