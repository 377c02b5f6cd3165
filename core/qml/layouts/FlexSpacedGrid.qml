// A grid that takes as many columns as its items fit into, at least one.
import QtQuick
import QtQuick.Layouts

GridLayout {
    id: root

    property int maxColumnCount: 0
    rowSpacing: 0
    columnSpacing: 5
    columns: 1

    function _visibleItems() {
        const list = []
        for (let i = 0; i < root.children.length; ++i) {
            const child = root.children[i]
            if (child.visible && child.width > 0 && !(child instanceof Repeater))
                list.push(child)
        }
        return list
    }

    function fits(items, count) {
        const widest = []
        for (let c = 0; c < count; ++c)
            widest.push(0)
        for (let i = 0; i < items.length; ++i) {
            const column = i % count
            widest[column] = Math.max(widest[column], items[i].implicitWidth > 0 ? items[i].implicitWidth : items[i].width)
        }
        let sum = (count - 1) * root.columnSpacing
        for (let c = 0; c < count; ++c)
            sum += widest[c]
        return sum <= root.width
    }

    function recalculate() {
        const items = _visibleItems()
        let limit = items.length
        if (root.maxColumnCount > 0)
            limit = Math.min(limit, root.maxColumnCount)
        let best = 1
        for (let count = 2; count <= limit; ++count) {
            if (fits(items, count))
                best = count
        }
        root.columns = best
    }

    // One recalculation on the next turn of the event loop. The timer belongs to the grid: a
    // request still pending when the grid goes dies with it, and none runs once its context has gone.
    function _request() {
        recalculateTimer.restart()
    }

    onWidthChanged: _request()
    onChildrenChanged: _request()
    onMaxColumnCountChanged: _request()
    Component.onCompleted: recalculate()

    Timer {
        id: recalculateTimer
        interval: 0
        onTriggered: root.recalculate()
    }
}
