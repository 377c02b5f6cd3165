// The rows of a loss table, sortable by frequency or loss, with their selection: edit by double
// click or the row's menu, delete the selected rows together with the clicked one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import dud.controls as Dud
import dud.core
import dud.tables
import dud.units
import dud.utils

Item {
    id: root

    required property var lossCompensations
    readonly property alias sortModel: sortedTable
    readonly property alias selectionModel: rowSelection
    readonly property alias table: table
    // Rows of the sorted table that are selected.
    readonly property var selectedRows: rowSelection.selectedIndexes
                                        ? selectionRows.selectedRows(rowSelection.selection) : []
    readonly property bool hasEntries: root.lossCompensations !== null && root.lossCompensations.count > 0
    readonly property var columnWidths: ({ select: 36, frequency: 160, actions: 40 })

    signal editRequested(int sourceRow)

    // The model's row of a row of the sorted table.
    function sourceRow(row) {
        return sortedTable.mapRowToSource(row)
    }
    // Removes the selected rows and the clicked one (rows of the sorted table) in one call.
    function deleteRows(clickedRow) {
        const rows = []
        const add = row => {
            const source = root.sourceRow(row)
            if (source >= 0 && rows.indexOf(source) < 0)
                rows.push(source)
        }
        root.selectedRows.forEach(add)
        if (clickedRow >= 0)
            add(clickedRow)
        rowSelection.clear()
        if (rows.length > 0)
            root.lossCompensations.removeAtRows(rows)
    }
    function openMenu(row) {
        menu.row = row
        menu.popup()
    }

    ProxyListTableModel {
        id: listTable
        sourceModel: root.lossCompensations
        tableColumnCount: 4
    }
    ColumnSortProxyModel {
        id: sortedTable
        sourceModel: listTable
    }
    ItemSelectionModel {
        id: rowSelection
        model: sortedTable
    }
    SelectionHelper {
        id: selectionRows
        model: sortedTable
    }

    BaseTable {
        id: table
        objectName: "lossTable"
        anchors.fill: parent
        visible: root.hasEntries
        model: sortedTable
        columnsResizable: false
        onRowRightClicked: row => root.openMenu(row)
        onRowDoubleClicked: row => root.editRequested(root.sourceRow(row))

        TableColumn {
            width: root.columnWidths.select
            headerDelegate: Component {
                Item {
                    HeaderSelectionCheckBox {
                        objectName: "selectAll"
                        anchors.centerIn: parent
                        selectionModel: rowSelection
                        selectionHelper: selectionRows
                        selectedRows: root.selectedRows
                        rowCount: table.rowCount
                    }
                }
            }
            delegate: Component {
                Item {
                    property int row: -1
                    SelectionCheckBox {
                        objectName: "rowCheckBox"
                        anchors.centerIn: parent
                        selectionModel: rowSelection
                        rowIndex: parent.row
                    }
                }
            }
        }
        SortableTableColumn {
            objectName: "frequencyColumn"
            title: qsTr("Frequency")
            width: root.columnWidths.frequency
            sortModel: sortedTable
            sortRole: LossCompensationsModel.FrequencyRole
            delegate: Component {
                UnitCellLabel {
                    property var cellModel
                    objectName: "frequencyCell"
                    unitType: UnitType.Hertz
                    value: cellModel ? cellModel.frequency : 0
                }
            }
        }
        SortableTableColumn {
            objectName: "lossColumn"
            title: qsTr("Loss")
            // The rest of the width beside the actions.
            width: Math.max(80, table.width - root.columnWidths.select - root.columnWidths.frequency
                                - root.columnWidths.actions)
            sortModel: sortedTable
            sortRole: LossCompensationsModel.LossRole
            delegate: Component {
                UnitCellLabel {
                    property var cellModel
                    objectName: "lossCell"
                    unitType: UnitType.Decibel
                    value: cellModel ? cellModel.loss : 0
                }
            }
        }
        TableColumn {
            width: root.columnWidths.actions
            delegate: Component {
                Item {
                    property int row: -1
                    Dud.ToolButton {
                        objectName: "rowMenu"
                        anchors.centerIn: parent
                        text: "⋮"
                        visible: table.hoveredRowIndex === parent.row
                        onClicked: root.openMenu(parent.row)
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: !root.hasEntries
        Label { objectName: "noData"; Layout.alignment: Qt.AlignHCenter; text: qsTr("No data.") }
        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Add compensation to begin"); opacity: 0.6 }
    }

    Menu {
        id: menu
        objectName: "lossMenu"
        property int row: -1
        MenuItem { text: qsTr("Edit..."); onTriggered: root.editRequested(root.sourceRow(menu.row)) }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteRows"
            text: root.selectedRows.length > 0 ? qsTr("Delete Selected") : qsTr("Delete")
            onTriggered: root.deleteRows(menu.row)
        }
    }
}
