import QtQuick

QtObject {
    id: root
    required property Item table
    required property int targetRow
    onTargetRowChanged: {
        if (root.targetRow >= 0)
            root.table.positionAtRow(root.targetRow)
    }
}
