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

    // Keeps the order of the items already placed; new children go to the end.
    function _collectChildren() {
        const children = []
        for (let i = 0; i < root.children.length; ++i) {
            if (!(root.children[i] instanceof Repeater))
                children.push(root.children[i])
        }
        const list = root._items.filter(item => children.indexOf(item) >= 0)
        for (let j = 0; j < children.length; ++j) {
            if (list.indexOf(children[j]) < 0)
                list.push(children[j])
        }
        root._items = list
    }

    onChildrenChanged: _collectChildren()
    on_ItemsChanged: _checkTimer.restart()
    onLayoutTypeChanged: relayout()
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    onSpacingChanged: relayout()
    onRowsChanged: relayout()

    Timer {
        id: _checkTimer
        interval: 0
        onTriggered: {
            root.layoutType = LayoutHelper.fittingType(root.layoutType, root._items.length)
            root.relayout()
        }
    }
}
