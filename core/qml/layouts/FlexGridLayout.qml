// The channel grid: its children laid out in rows by layout type (or automatically by count).
import QtQuick
import dud.layouts

Item {
    id: root

    property int layoutType: LayoutConstants.Auto
    property real spacing: 0
    readonly property var rows: LayoutHelper.rowStructure(root.layoutType, root._items.length)
    property var _items: []

    function insertItem(index, item) {
        const list = root._items.filter(existing => existing !== item)
        list.splice(Math.max(0, Math.min(index, list.length)), 0, item)
        root._items = list
        item.parent = root
    }

    function removeItem(item) {
        const list = root._items.slice()
        const index = list.indexOf(item)
        if (index < 0)
            return
        list.splice(index, 1)
        root._items = list
    }

    function relayout() {
        const rows = root.rows
        const rowCount = rows.length
        if (rowCount === 0)
            return
        const height = Math.floor((root.height - (rowCount - 1) * root.spacing) / rowCount)
        let index = 0
        for (let r = 0; r < rowCount; ++r) {
            const columns = rows[r]
            const width = Math.floor((root.width - (columns - 1) * root.spacing) / columns)
            for (let c = 0; c < columns && index < root._items.length; ++c, ++index) {
                const item = root._items[index]
                item.x = c * (width + root.spacing)
                item.y = r * (height + root.spacing)
                item.width = width
                item.height = height
            }
        }
    }

    // Places the items now, as the end of a burst would: for what must follow their new sizes at
    // once.
    function settle() {
        _checkTimer.stop()
        root.layoutType = LayoutHelper.fittingType(root.layoutType, root._items.length)
        root.relayout()
    }

    // Keeps the order of the items already placed; new children go to the end. In sets, so that
    // many children (a repeater making its items one by one) cost no more than a pass each.
    function _collectChildren() {
        const children = new Set()
        for (let i = 0; i < root.children.length; ++i) {
            if (!(root.children[i] instanceof Repeater))
                children.add(root.children[i])
        }
        const list = root._items.filter(item => children.has(item))
        if (list.length === root._items.length && list.length === children.size)
            return
        const placed = new Set(list)
        for (const child of children) {
            if (!placed.has(child))
                list.push(child)
        }
        root._items = list
    }

    onChildrenChanged: _collectChildren()
    on_ItemsChanged: _checkTimer.restart()
    onLayoutTypeChanged: relayout()
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    onSpacingChanged: relayout()
    // Items come and go in bursts: they are placed once the burst is over.
    onRowsChanged: Qt.callLater(root.relayout)

    Timer {
        id: _checkTimer
        interval: 0
        onTriggered: root.settle()
    }
}
