// Passes on a value that changes often, at most once per delay, with the newest value.
import QtQuick

QtObject {
    id: root

    property int delayMs: 40
    property var _pending
    readonly property bool running: _timer.running

    signal triggered(var value)

    function trigger(value) {
        root._pending = value
        if (!root._timer.running)
            root._timer.start()
    }

    function flush() {
        if (!root._timer.running)
            return
        root._timer.stop()
        root.triggered(root._pending)
    }

    function cancel() {
        root._timer.stop()
    }

    readonly property Timer _timer: Timer {
        interval: root.delayMs
        repeat: false
        onTriggered: root.triggered(root._pending)
    }
}
