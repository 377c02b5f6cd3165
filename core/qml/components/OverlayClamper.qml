// Keeps a target inside its bounds when either changes size, keeping its relative position.
import QtQuick

Item {
    id: root

    property Item target: parent
    property Item bounds: root.target ? root.target.parent : null
    readonly property bool operational: root.enabled && !!root.target && !!root.bounds
    readonly property real availableWidth: root.bounds && root.target ? Math.max(0, root.bounds.width - root.target.width) : 0
    readonly property real availableHeight: root.bounds && root.target ? Math.max(0, root.bounds.height - root.target.height) : 0
    property real _previousWidth: -1
    property real _previousHeight: -1

    function _axis(position, available, previous) {
        if (available > 0 && previous > 0)
            return Math.min(1, Math.max(0, position / previous)) * available
        return Math.min(Math.max(position, 0), available)
    }

    function reposition() {
        if (!root.operational)
            return
        if (root.bounds.width > 0) {
            const available = root.availableWidth
            root.target.x = _axis(root.target.x, available, root._previousWidth)
            root._previousWidth = available
        }
        if (root.bounds.height > 0) {
            const available = root.availableHeight
            root.target.y = _axis(root.target.y, available, root._previousHeight)
            root._previousHeight = available
        }
    }

    onOperationalChanged: reposition()
    Component.onCompleted: reposition()

    Connections {
        target: root.bounds
        function onWidthChanged() {
            root.reposition()
        }
        function onHeightChanged() {
            root.reposition()
        }
    }
    Connections {
        target: root.target
        function onWidthChanged() {
            root.reposition()
        }
        function onHeightChanged() {
            root.reposition()
        }
    }
}
