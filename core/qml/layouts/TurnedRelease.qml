import QtQuick

// Releases the items handed to it (sets their `released`) in the window's turns, oldest first, each
// turn at most about a display frame long, so that many items coming at once never hold the window
// for all of them.
Timer {
    id: root

    // The items still waiting for their turn, oldest first.
    property var _waiting: []

    function add(item) {
        root._waiting.push(item)
        root.start()
    }
    // An item that went before its turn.
    function forget(item) {
        const waiting = root._waiting.indexOf(item)
        if (waiting >= 0)
            root._waiting.splice(waiting, 1)
    }
    function hasWaiting() {
        return root._waiting.length > 0
    }

    interval: 1
    repeat: true
    running: false
    onTriggered: {
        const started = Date.now()
        while (root._waiting.length > 0 && Date.now() - started < 16) {
            const item = root._waiting.shift()
            if (item && !item.released)
                item.released = true
        }
        if (root._waiting.length === 0)
            root.stop()
    }
}
