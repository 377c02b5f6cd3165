// The limit lines of a trace as an editable table: selection, number, type, stimulus and response
// of each line. Edits go through the collection's roles, so the lines' own rules apply.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import dud.components
import dud.controls as Dud
import dud.core
import dud.icons
import dud.tables
import dud.units
import dud.utils

Item {
    id: root

    required property var limitLineController
    required property var activeTrace
    readonly property var itemSelectionModel: root.limitLineController ? root.limitLineController.limitSelection : null
    readonly property alias table: table
    readonly property int stimulusUnit: root.activeTrace ? root.activeTrace.abscissaUnitType : UnitType.Plain
    readonly property int responseUnit: root.activeTrace ? root.activeTrace.dataUnitType : UnitType.Plain
    readonly property var _lines: root.limitLineController ? root.limitLineController.limitLineCollection : null

    ProxyListTableModel {
        id: tableModel
        sourceModel: root._lines
        tableColumnCount: 8
    }

    // An added or drawn line becomes the only selected row. Lines put in otherwise (a remote command, a
    // file, a recalled state) select nothing: a selected line is out of the test, and only the user takes
    // a line out of it.
    Connections {
        target: root.limitLineController
        function onLimitAdded(row) {
            if (!root.itemSelectionModel || !root._lines)
                return
            root.itemSelectionModel.select(root._lines.index(row, 0),
                                           ItemSelectionModel.ClearAndSelect | ItemSelectionModel.Rows)
        }
    }

    BaseTable {
        id: table
        objectName: "limitTable"
        anchors.fill: parent
        model: tableModel

        TableColumn {
            width: 36
            resizable: false
            delegate: Component {
                Item {
                    property int row: -1
                    SelectionCheckBox {
                        objectName: "rowSelectionCheckBox"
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
                Item {
                    id: idCell
                    property int row: -1
                    property var cellModel
                    // A line selected here is selected on the diagram too, where it is edited: it is
                    // left out of the test meanwhile, and its number says so.
                    readonly property bool outOfTest: !!idCell.cellModel && idCell.cellModel.editMode === true

                    Row {
                        anchors.centerIn: parent
                        spacing: 3

                        Dud.ColorImage {
                            objectName: "lineOutOfTestSign"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            sourceSize.width: 12
                            sourceSize.height: 12
                            visible: idCell.outOfTest
                            source: Icons.warning12
                            color: Dud.ColorsDUD.yellow

                            HoverHandler {
                                id: signHover
                            }
                            Dud.ToolTip {
                                objectName: "lineOutOfTestTip"
                                visible: signHover.hovered
                                text: qsTr("Not tested while selected")
                            }
                        }
                        CellLabel {
                            objectName: "lineNumberLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            isPrimary: !idCell.outOfTest
                            text: idCell.row + 1
                        }
                    }
                }
            }
        }
        TableColumn {
            title: qsTr("Type")
            width: 110
            delegate: Component {
                FlatComboBox {
                    objectName: "typeBox"
                    property var cellModel
                    model: [qsTr("Off"), qsTr("Max"), qsTr("Min"), qsTr("Single")]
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
                    objectName: "stimulusStartBox"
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
                    objectName: "stimulusStopBox"
                    property var cellModel
                    visible: !!cellModel && cellModel.type !== TraceLimitEnums.TraceLimitType.Single
                    unitType: root.stimulusUnit
                    value: cellModel ? cellModel.stimulusStop : 0
                    onValueModified: value => cellModel.stimulusStop = value
                }
            }
        }
        TableColumn {
            title: qsTr("Start Response")
            width: 130
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "responseStartBox"
                    property var cellModel
                    unitType: root.responseUnit
                    value: cellModel ? cellModel.responseStart : 0
                    onValueModified: value => cellModel.responseStart = value
                }
            }
        }
        TableColumn {
            title: qsTr("Stop Response")
            width: 130
            resizable: false
            delegate: Component {
                FlatUnitSpinBox {
                    objectName: "responseStopBox"
                    property var cellModel
                    unitType: root.responseUnit
                    value: cellModel ? cellModel.responseStop : 0
                    onValueModified: value => cellModel.responseStop = value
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
