// The channel grid: its children laid out in rows by layout type (or automatically by count).
import QtQuick
import dud.layouts

Item {
    id: root

    property int layoutType: LayoutConstants.Auto
    property real spacing: 0
    readonly property var rows: LayoutHelper.rowStructure(root.layoutType, root._items.length)
    property var _items: []

    // Places `item` at `index` among the items. Given `rowOf` (an item's row in the model that makes
    // the items), `index` is the item's row and it goes after the placed items of the rows before
    // it: a view whose items are incubated asynchronously makes them in another order than their
    // rows.
    function insertItem(index, item, rowOf) {
        const list = root._items.filter(existing => existing !== item)
        let at = Math.max(0, Math.min(index, list.length))
        if (rowOf) {
            at = 0
            for (let i = 0; i < list.length; ++i) {
                if (rowOf(list[i]) < index)
                    ++at
            }
        }
        list.splice(at, 0, item)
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

    // Keeps the order of the items already placed; new children go to the end. A new child that
    // comes last (a repeater making its items one by one) is appended, and nothing is made where
    // every child is placed already (insertItem placed it): building many diagrams leaves the script
    // engine's heap no sets and lists for each. Other changes are sorted out in sets, in a pass each.
    function _collectChildren() {
        const all = root.children
        const count = all.length
        const repeater = Repeater
        let items = 0
        for (let i = 0; i < count; ++i) {
            if (!(all[i] instanceof repeater))
                ++items
        }
        const kept = root._items.every(item => !!item && item.parent === root)
        if (kept && items === root._items.length)
            return
        // One child more, the last (a repeater's new item, before insertItem places it): appended.
        const last = count > 0 ? all[count - 1] : null
        if (kept && items === root._items.length + 1 && !(last instanceof repeater) && root._items.indexOf(last) < 0) {
            root._items = root._items.concat([last])
            return
        }
        const children = new Set()
        for (let i = 0; i < count; ++i) {
            if (!(all[i] instanceof repeater))
                children.add(all[i])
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
