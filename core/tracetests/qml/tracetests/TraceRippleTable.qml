// The ripple bands of a trace as an editable table: selection, number, type, stimulus band and
// ripple limit. Edits go through the collection's roles, so the bands' own rules apply.
import QtQuick
import QtQml.Models
import dud.components
import dud.controls as Dud
import dud.core
import dud.tables
import dud.units
import dud.utils

Item {
    id: root

    required property var rippleLineController
    required property var activeTrace
    readonly property var itemSelectionModel: root.rippleLineController ? root.rippleLineController.rippleSelection : null
    readonly property alias table: table
    readonly property int stimulusUnit: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Plain
    readonly property int responseUnit: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
    readonly property var _lines: root.rippleLineController ? root.rippleLineController.rippleLineCollection : null

    ProxyListTableModel {
        id: tableModel
        sourceModel: root._lines
        tableColumnCount: 7
    }

    // An added band becomes the only selected row.
    Connections {
        target: root._lines
        function onRowsInserted(parent, first, last) {
            if (root.itemSelectionModel)
                root.itemSelectionModel.select(root._lines.index(last, 0),
                                               ItemSelectionModel.ClearAndSelect | ItemSelectionModel.Rows)
        }
    }

    BaseTable {
        id: table
        objectName: "rippleTable"
        anchors.fill: parent
        model: tableModel

        TableColumn {
            width: 36
            resizable: false
            delegate: Component {
                Item {
                    property int row: -1
                    SelectionCheckBox {
                        anchors.centerIn: parent
                        visible: !!root.itemSelectionModel
                        selectionModel: root.itemSelectionModel
                        rowIndex: parent.row
                    }
                }
            }
        }
        TableColumn {
            title: qsTr("ID")
            width: 48
            delegate: Component {
                CellLabel {
                    property int row: -1
                    horizontalAlignment: Text.AlignHCenter
                    color: Dud.ColorsDUD.table.textPrimary
                    text: row + 1
                }
            }
        }
        TableColumn {
            title: qsTr("Type")
            width: 100
            delegate: Component {
                FlatComboBox {
                    objectName: "rippleTypeBox"
                    property var cellModel
                    model: [qsTr("Off"), qsTr("On")]
                    currentIndex: cellModel ? cellModel.type : 0
                    onActivated: index => cellModel.type = index
                }
            }
        }
        TableColumn {
            title: qsTr("Start Stimulus")
            width: 140
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "rippleStartBox"
                    property var cellModel
                    unitType: root.stimulusUnit
                    value: cellModel ? cellModel.stimulusStart : 0
                    onValueModified: value => cellModel.stimulusStart = value
                }
            }
        }
        TableColumn {
            title: qsTr("Stop Stimulus")
            width: 140
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "rippleStopBox"
                    property var cellModel
                    unitType: root.stimulusUnit
                    value: cellModel ? cellModel.stimulusStop : 0
                    onValueModified: value => cellModel.stimulusStop = value
                }
            }
        }
        TableColumn {
            title: qsTr("Ripple Limit")
            width: 130
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "rippleLimitBox"
                    property var cellModel
                    unitType: root.responseUnit
                    value: cellModel ? cellModel.rippleLimit : 0
                    onValueModified: value => cellModel.rippleLimit = value
                }
            }
        }
        TableColumn {
            fillParent: true
            delegate: Component {
                Item {}
            }
        }
    }
}
