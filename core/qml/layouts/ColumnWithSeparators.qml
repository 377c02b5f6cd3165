// A column whose items stand with a separator between each two visible neighbours.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: root

    required property Component separatorComponent
    default property list<Item> items
    property var _separators: []

    function _rebuild() {
        const needed = Math.max(0, root.items.length - 1)
        const separators = root._separators.slice()
        while (separators.length < needed) {
            const separator = root.separatorComponent.createObject(null)
            if (!separator) {
                console.warn("Failed to create a separator object")
                separators.push(null)
                continue
            }
            separators.push(separator)
        }
        while (separators.length > needed) {
            const surplus = separators.pop()
            if (surplus)
                surplus.destroy()
        }
        root._separators = separators
        const order = []
        for (let i = 0; i < root.items.length; ++i) {
            order.push(root.items[i])
            if (i < needed && separators[i])
                order.push(separators[i])
        }
        for (let j = 0; j < order.length; ++j)
            order[j].parent = null
        for (let k = 0; k < order.length; ++k)
            order[k].parent = root
        _updateVisibility()
    }

    function _updateVisibility() {
        for (let i = 0; i < root._separators.length; ++i) {
            const separator = root._separators[i]
            if (!separator)
                continue
            let later = false
            for (let j = i + 1; j < root.items.length; ++j)
                later = later || root.items[j].visible
            separator.visible = root.items[i].visible && later
        }
    }

    onItemsChanged: _rebuild()
    Component.onCompleted: _rebuild()

    resources: [
        Instantiator {
            model: root.items
            delegate: Connections {
                required property Item modelData
                target: modelData
                function onVisibleChanged() {
                    root._updateVisibility()
                }
            }
        }
    ]
}
