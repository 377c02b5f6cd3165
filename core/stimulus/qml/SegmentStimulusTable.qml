// The segment table: a check column with a three-state header and one editable cell per column
// of the segment model.
import QtQuick
import QtQuick.Controls
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.stimulus
import dud.tables
import dud.units
import dud.utils

Item {
    id: root

    required property var segmentsTable
    property TableStyle style: TableStyle {}
    property bool interactive: true
    readonly property var selectedSegments: checkModel.checkedRows
    readonly property alias checkableModel: checkModel
    readonly property alias tableView: table
    readonly property real otherColumnWidth: (root.width - 84) / Math.max(1, root._columnCount - 2)
    property int _columnCount: 0

    function _countColumns() {
        root._columnCount = root.segmentsTable ? root.segmentsTable.columnCount() + 1 : 0
    }

    CheckableTableProxyModel {
        id: checkModel
        sourceModel: root.segmentsTable
        onColumnsInserted: root._countColumns()
        onColumnsRemoved: root._countColumns()
        onModelReset: root._countColumns()
    }
    onSegmentsTableChanged: _countColumns()
    Component.onCompleted: _countColumns()

    BaseTable {
        id: table
        objectName: "segmentTable"
        anchors.fill: parent
        model: checkModel
        style: root.style
        interactive: root.interactive
        columnsResizable: false

        TableColumn {
            width: 42
            headerDelegate: Component {
                Item {
                    Dud.CheckBox {
                        objectName: "checkAllBox"
                        anchors.centerIn: parent
                        tristate: true
                        readonly property int rows: table.rowCount
                        checkState: checkModel.checkedCount === 0 || rows === 0 ? Qt.Unchecked
                                  : checkModel.checkedCount >= rows ? Qt.Checked : Qt.PartiallyChecked
                        nextCheckState: function () {
                            return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
                        }
                        onClicked: {
                            if (checkModel.checkedCount >= rows && rows > 0)
                                checkModel.uncheckAll()
                            else
                                checkModel.checkAll()
                            checkState = Qt.binding(() => checkModel.checkedCount === 0 || rows === 0 ? Qt.Unchecked
                                                        : checkModel.checkedCount >= rows ? Qt.Checked : Qt.PartiallyChecked)
                        }
                    }
                }
            }
            delegate: Component {
                Item {
                    property int row: -1
                    property var cellModel
                    Dud.CheckBox {
                        objectName: "rowCheckBox"
                        anchors.centerIn: parent
                        checked: !!parent.cellModel && parent.cellModel.checkState === Qt.Checked
                        onToggled: checkModel.setChecked(parent.row, checked)
                    }
                }
            }
        }
    }

    // One column per model column after the check column; cells choose their editor by type.
    Instantiator {
        model: 7
        delegate: TableColumn {
            required property int index
            visible: index + 1 < root._columnCount
            width: index === 0 ? 42 : root.otherColumnWidth
            // A value wider than the column's share widens it; the table scrolls sideways.
            fitContent: true
            fillParent: true
            modelTitle: true
            delegate: cellComponent
        }
        onObjectAdded: (index, object) => {
            table.declaredColumns.push(object)
        }
    }

    Component {
        id: cellComponent
        Loader {
            id: cell
            property var cellModel
            readonly property int columnType: cell.cellModel && cell.cellModel.columnType !== undefined
                                              ? cell.cellModel.columnType : -1
            sourceComponent: {
                switch (cell.columnType) {
                case SegmentTableModel.Columns.Id:
                    return idCell
                case SegmentTableModel.Columns.StartOrCenter:
                case SegmentTableModel.Columns.StopOrSpan:
                    return frequencyCell
                case SegmentTableModel.Columns.PointsCount:
                    return pointsCell
                case SegmentTableModel.Columns.Ifbw:
                    return ifbwCell
                case SegmentTableModel.Columns.Power:
                    return powerCell
                case SegmentTableModel.Columns.Delay:
                    return delayCell
                }
                return null
            }
            function write(value) {
                cell.cellModel.value = value
            }

            Component {
                id: idCell
                CellLabel {
                    horizontalAlignment: Text.AlignHCenter
                    text: cell.cellModel.value !== undefined ? cell.cellModel.value : ""
                }
            }
            Component {
                id: frequencyCell
                ContextualUnitSpinBox {
                    objectName: "frequencyCellInput"
                    unitType: UnitType.Hertz
                    nextValue: MathUtils.nextValueRounded
                    spinBoxDelegate: Component {
                        Dud.SpinBox {
                            Dud.DudControls.style: Dud.DudControls.Flat
                        }
                    }
                    value: cell.cellModel.value !== undefined ? cell.cellModel.value : 0
                    onValueModified: value => cell.write(value)
                }
            }
            Component {
                id: pointsCell
                FlatIntSpinBox {
                    objectName: "pointsCellInput"
                    value: cell.cellModel.value !== undefined ? cell.cellModel.value : 0
                    onValueModified: value => cell.write(value)
                }
            }
            Component {
                id: ifbwCell
                IfbwInput {
                    objectName: "ifbwCellInput"
                    availableIfbw: cell.cellModel.availableValues || []
                    value: cell.cellModel.value !== undefined ? cell.cellModel.value : 0
                    spinBoxDelegate: Component {
                        Dud.SpinBox {
                            Dud.DudControls.style: Dud.DudControls.Flat
                        }
                    }
                    onValueModified: value => cell.write(value)
                }
            }
            Component {
                id: powerCell
                PowerInput {
                    objectName: "powerCellInput"
                    spinBoxDelegate: Component {
                        ContextualUnitSpinBox {
                            spinBoxDelegate: Component {
                                Dud.SpinBox {
                                    Dud.DudControls.style: Dud.DudControls.Flat
                                }
                            }
                        }
                    }
                    comboBoxDelegate: Component {
                        FlatComboBox {
                            indicatorVisible: false
                        }
                    }
                    value: cell.cellModel.value !== undefined ? cell.cellModel.value : 0
                    min: cell.cellModel.min !== undefined ? cell.cellModel.min : -Infinity
                    max: cell.cellModel.max !== undefined ? cell.cellModel.max : Infinity
                    availableValues: cell.cellModel.availableValues || []
                    onValueModified: value => cell.write(value)
                }
            }
            Component {
                id: delayCell
                ContextualUnitSpinBox {
                    objectName: "delayCellInput"
                    unitType: UnitType.Second
                    spinBoxDelegate: Component {
                        Dud.SpinBox {
                            Dud.DudControls.style: Dud.DudControls.Flat
                        }
                    }
                    nextValue: MathUtils.nextValueWithDiscreteStep(cell.cellModel.step || 1e-3)
                    min: cell.cellModel.min
                    max: cell.cellModel.max
                    value: cell.cellModel.value !== undefined ? cell.cellModel.value : 0
                    onValueModified: value => cell.write(value)
                }
            }
        }
    }
}
