// The ports of the power settings popup: a selection box, the port, its power and its slope;
// the port, power and slope columns sort.
import QtQuick
import QtQuick.Controls
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.stimulus
import dud.tables
import dud.units
import dud.utils

Rectangle {
    id: root

    required property var model
    required property var selectionState
    required property var viewState
    // The power and slope columns hold their inputs' widest values whole (the lowest power
    // "-60.0000 dBm", a slope "-2.0000 dB/GHz") beside the inputs' step buttons.
    readonly property var columnWidths: ({ select: 28, port: 74, power: 124, slope: 132 })
    readonly property var _power: root.viewState ? root.viewState.power : null
    readonly property bool _slopeUi: !!root.viewState && root.viewState.slopeUiEnabled
    readonly property real _rowHeight: root.viewState ? root.viewState.tableRowHeight : 32
    readonly property var _selection: root.selectionState ? root.selectionState : ({})
    readonly property alias table: table

    signal powerModified(int port, real value)
    signal slopeModified(int port, real value)

    function roleOf(name) {
        return root.model ? QmlUtils.roleOf(root.model, name) : -1
    }

    function columnWidthProvider(column) {
        switch (column) {
        case 0:
            return root.columnWidths.select
        case 1:
            return root.columnWidths.port
        case 2:
            return root.columnWidths.power
        case 3:
            return root.columnWidths.slope
        }
        return 0
    }

    radius: 6
    color: "transparent"
    border.width: 1
    border.color: Dud.ColorsDUD.table.strokeSeparatorDefault

    BaseTable {
        id: table
        objectName: "powerPortsTable"
        anchors.fill: parent
        anchors.margins: 1
        model: root.model
        columnsResizable: false
        style: TableStyle {
            rowHeight: root._rowHeight
        }
        Component.onCompleted: table.horizontalScrollBar.policy = ScrollBar.AlwaysOff

        TableColumn {
            width: root.columnWidths.select
            headerDelegate: Component {
                Item {
                    HeaderSelectionCheckBox {
                        objectName: "selectAllCheckBox"
                        anchors.centerIn: parent
                        selectionModel: root._selection.itemSelectionModel
                        selectionHelper: root._selection.selectionHelper
                        selectedRows: root._selection.selectedRowsIndexes
                        rowCount: table.rowCount
                    }
                }
            }
            delegate: Component {
                Item {
                    property int row: -1
                    SelectionCheckBox {
                        objectName: "rowSelectionCheckBox"
                        anchors.centerIn: parent
                        selectionModel: root._selection.itemSelectionModel
                        rowIndex: parent.row
                    }
                }
            }
        }
        SortableTableColumn {
            title: qsTr("Port")
            width: root.columnWidths.port
            sortModel: root.model
            sortRole: () => root.roleOf("port")
            delegate: Component {
                CellLabel {
                    property var cellModel
                    horizontalAlignment: Text.AlignHCenter
                    text: cellModel ? cellModel.port : ""
                }
            }
        }
        SortableTableColumn {
            title: qsTr("Power")
            width: root.columnWidths.power
            sortModel: root.model
            sortRole: () => root.roleOf("power")
            delegate: Component {
                Item {
                    id: powerCell
                    property var cellModel
                    PowerInput {
                        objectName: "portPowerInput"
                        anchors.fill: parent
                        enabled: !!root._power
                        spinBoxDelegate: Component {
                            FlatUnitSpinBox {}
                        }
                        comboBoxDelegate: Component {
                            FlatComboBox {
                                indicatorVisible: false
                            }
                        }
                        value: powerCell.cellModel ? powerCell.cellModel.power : 0
                        min: root._power ? root._power.min : -Infinity
                        max: root._power ? root._power.max : Infinity
                        availableValues: root._power ? root._power.available : []
                        onValueModified: value => root.powerModified(powerCell.cellModel.port, value)
                    }
                }
            }
        }
        SortableTableColumn {
            title: qsTr("Slope")
            visible: root._slopeUi
            sortModel: root.model
            sortRole: () => root.roleOf("slope")
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "portSlopeInput"
                    property var cellModel
                    unitType: UnitType.DbPerGigahertz
                    formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace | UnitFormatter.WithoutPrefix
                    nextValue: MathUtils.nextValueWithDiscreteStep(0.1)
                    enabled: !!root._power && root._power.slopeEnabled
                    min: root._power ? root._power.minSlope : -2
                    max: root._power ? root._power.maxSlope : 2
                    value: cellModel ? cellModel.slope : 0
                    onValueModified: value => root.slopeModified(cellModel.port, value)
                }
            }
        }
    }
}
