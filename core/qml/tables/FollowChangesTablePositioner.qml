// Scrolls a table to where its model changed.
import QtQuick

Connections {
    id: root
    required property Item table
    target: root.table ? root.table.model : null
    ignoreUnknownSignals: true

    function onModelReset() {
        root.table.positionAtRow(0)
    }
    function onRowsInserted(parent, first, last) {
        root.table.positionAtRow(last)
    }
    function onRowsRemoved(parent, first, last) {
        root.table.positionAtRow(first)
    }
}
