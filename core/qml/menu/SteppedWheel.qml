// The mouse wheel over a list that scrolls (the side menu's lists, a dialog's cards): scrolls it by
// steps as far as either end (a flick stops short of the end, its last few pixels too short a way to
// start one), only while the list is taller than its room.
import QtQuick

WheelHandler {
    id: root

    required property Flickable flickable

    target: null
    enabled: root.flickable.contentHeight > root.flickable.height
    onWheel: event => {
        const list = root.flickable
        const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 40
        const last = list.originY + list.contentHeight - list.height
        list.contentY = Math.max(list.originY, Math.min(last, list.contentY - step))
        event.accepted = true
    }
}
