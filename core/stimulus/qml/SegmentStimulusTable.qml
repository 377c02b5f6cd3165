// The segment table: a header and one editable cell per visible column of the model.
import QtQuick
import QtQuick.Controls
import dud.core
import dud.stimulus

Item {
    id: root

    required property var segmentsTable
    property bool interactive: true

    HorizontalHeaderView {
        id: header
        syncView: table
        anchors.left: table.left
        model: root.segmentsTable
        textRole: "display"
    }

    TableView {
        id: table
        objectName: "segmentTableView"
        anchors.fill: parent
        anchors.topMargin: header.height
        clip: true
        interactive: root.interactive
        model: root.segmentsTable
        columnWidthProvider: column => Math.max(60, (root.width - 42) / Math.max(1, table.columns - 1))
        rowHeightProvider: () => 30

        delegate: Item {
            id: cell
            required property var model
            required property int row
            required property int column
            required property var columnType
            required property var value
            implicitWidth: 60
            implicitHeight: 30

            Label {
                anchors.centerIn: parent
                visible: cell.columnType === SegmentTableModel.Columns.Id
                text: cell.value !== undefined ? cell.value : ""
            }
            NumberField {
                anchors.fill: parent
                visible: cell.columnType !== SegmentTableModel.Columns.Id
                value: cell.value !== undefined ? cell.value : 0
                onValueModified: v => cell.model.value = v
            }
        }
    }
}
