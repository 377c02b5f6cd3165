// A row of left, centre and right items that hides, from the first one that does not fit,
// every later item.
import QtQuick

Item {
    id: root

    property list<Item> leftSide
    property list<Item> center
    property list<Item> rightSide
    property Item alwaysVisibleItem: null
    property real leftPadding: 0
    property real rightPadding: 0
    readonly property real gap: 15

    implicitHeight: {
        let h = 0
        const lists = [leftSide, center, rightSide]
        for (let l = 0; l < lists.length; ++l)
            for (let i = 0; i < lists[l].length; ++i)
                h = Math.max(h, lists[l][i].implicitHeight)
        return h
    }

    function _isHidden(item) {
        return item.hidden === true && item !== root.alwaysVisibleItem
    }

    function relayout() {
        let left = root.leftPadding
        let right = root.width - root.rightPadding
        let failed = false
        const place = (item, x) => {
            item.parent = root
            item.x = x
            item.y = (root.height - item.height) / 2
            item.visible = true
        }
        const hide = item => {
            item.parent = root
            item.visible = item === root.alwaysVisibleItem
        }
        for (let i = 0; i < root.leftSide.length; ++i) {
            const item = root.leftSide[i]
            if (_isHidden(item)) {
                hide(item)
                continue
            }
            if (!failed && left + item.width <= right) {
                place(item, left)
                left += item.width + root.gap
            } else {
                failed = true
                hide(item)
            }
        }
        for (let j = root.rightSide.length - 1; j >= 0; --j) {
            const item = root.rightSide[j]
            if (_isHidden(item)) {
                hide(item)
                continue
            }
            if (!failed && right - item.width >= left) {
                place(item, right - item.width)
                right -= item.width + root.gap
            } else {
                failed = true
                hide(item)
            }
        }
        let total = 0
        let count = 0
        for (let k = 0; k < root.center.length; ++k) {
            if (!_isHidden(root.center[k])) {
                total += root.center[k].width
                ++count
            }
        }
        const delta = Math.max(4, (right - left - total) / (count + 3))
        left += 2 * delta
        for (let m = 0; m < root.center.length; ++m) {
            const item = root.center[m]
            if (_isHidden(item)) {
                hide(item)
                continue
            }
            if (!failed && left + item.width <= right) {
                place(item, left)
                left += item.width + delta
            } else {
                failed = true
                hide(item)
            }
        }
    }

    // One relayout on the next turn of the event loop. The timer belongs to the panel: a request
    // still pending when the panel goes dies with it, and none runs once its context has gone.
    function _request() {
        relayoutTimer.restart()
    }

    onWidthChanged: _request()
    onHeightChanged: _request()
    onLeftSideChanged: _request()
    onCenterChanged: _request()
    onRightSideChanged: _request()
    onAlwaysVisibleItemChanged: _request()
    Component.onCompleted: relayout()

    Timer {
        id: relayoutTimer
        interval: 0
        onTriggered: root.relayout()
    }

    // Items report changes of their size and hidden flag.
    Repeater {
        model: [].concat(Array.from(root.leftSide), Array.from(root.center), Array.from(root.rightSide))
        delegate: Item {
            required property Item modelData
            Connections {
                target: modelData
                ignoreUnknownSignals: true
                function onHiddenChanged() {
                    root._request()
                }
                function onWidthChanged() {
                    root._request()
                }
                function onImplicitWidthChanged() {
                    root._request()
                }
            }
        }
    }
}
