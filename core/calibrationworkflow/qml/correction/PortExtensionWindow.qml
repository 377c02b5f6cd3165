// The port extension of the active channel: per port the delay, the loss compensation mode and
// its losses and frequencies (the modes: 0 none, 1 one loss, 2 two losses).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.tables
import dud.units
import dud.utils

ApplicationWindow {
    id: root

    required property var channelController
    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var measurement: root.channel ? root.channel.measurement : null
    readonly property var manager: root.measurement && root.measurement.portExtensionManager !== undefined
                                   ? root.measurement.portExtensionManager : null

    objectName: "portExtensionWindow"
    title: qsTr("Port Extension Settings")
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 600
    width: 900
    height: 600
    color: Dud.ColorsDW.backgroundColor

    ProxyListTableModel {
        id: listTable
        sourceModel: root.manager
        tableColumnCount: 8
    }

    // A number cell writing one role of the row: a flat box without step buttons, as in the other
    // tables, so that the whole value fits the column.
    component ValueCell: Item {
        id: cell
        property var cellModel
        property string role
        property int unitType: UnitType.Plain
        property real step: 0
        property bool editable: true
        FlatUnitSpinBox {
            objectName: cell.role + "Input"
            anchors.fill: parent
            enabled: cell.editable
            unitType: cell.unitType
            nextValue: cell.step > 0 ? MathUtils.nextValueWithDiscreteStep(cell.step) : MathUtils.nextScale
            value: cell.cellModel ? cell.cellModel[cell.role] : 0
            onValueModified: value => cell.cellModel[cell.role] = value
        }
    }

    BaseTable {
        id: table
        objectName: "portExtensionTable"
        anchors.fill: parent
        anchors.margins: 12
        model: listTable
        columnsResizable: false
        // The boxes take most of the row's height: their texts (and the loss mode's frame) fit. No
        // column gets narrower than its value: where the window is narrower (a small screen) the
        // table scrolls instead of squashing the last column.
        style: TableStyle { rowCellVerticalMargin: 3 }

        TableColumn {
            title: qsTr("Port")
            width: 50
            minWidth: 50
            delegate: Component {
                CellLabel {
                    property var cellModel
                    text: cellModel ? cellModel.portIndex + 1 : ""
                }
            }
        }
        TableColumn {
            title: qsTr("Delay")
            width: 120
            minWidth: 120
            delegate: Component {
                ValueCell { role: "delay"; unitType: UnitType.Second }
            }
        }
        TableColumn {
            title: qsTr("Loss mode")
            width: 110
            minWidth: 110
            delegate: Component {
                FlatComboBox {
                    objectName: "lossModeInput"
                    property var cellModel
                    model: [qsTr("None"), qsTr("Loss 1"), qsTr("Loss 2")]
                    currentIndex: cellModel ? Number(cellModel.lossCompensationMode) : 0
                    onActivated: index => cellModel.lossCompensationMode = index
                }
            }
        }
        TableColumn {
            title: qsTr("Loss 1")
            width: 110
            minWidth: 110
            delegate: Component {
                ValueCell {
                    role: "loss1"; unitType: UnitType.Decibel; step: 0.1
                    editable: !!cellModel && Number(cellModel.lossCompensationMode) !== 0
                }
            }
        }
        TableColumn {
            title: qsTr("Freq 1")
            width: 130
            minWidth: 130
            delegate: Component {
                ValueCell {
                    role: "freq1"; unitType: UnitType.Hertz
                    editable: !!cellModel && Number(cellModel.lossCompensationMode) !== 0
                }
            }
        }
        TableColumn {
            title: qsTr("Loss 2")
            width: 110
            minWidth: 110
            delegate: Component {
                ValueCell {
                    role: "loss2"; unitType: UnitType.Decibel; step: 0.1
                    editable: !!cellModel && Number(cellModel.lossCompensationMode) === 2
                }
            }
        }
        TableColumn {
            title: qsTr("Freq 2")
            width: 130
            minWidth: 130
            delegate: Component {
                ValueCell {
                    role: "freq2"; unitType: UnitType.Hertz
                    editable: !!cellModel && Number(cellModel.lossCompensationMode) === 2
                }
            }
        }
        TableColumn {
            title: qsTr("DC Loss")
            width: 110
            minWidth: 110
            delegate: Component {
                ValueCell {
                    role: "lossAtDc"; unitType: UnitType.Decibel; step: 0.1
                    editable: !!cellModel && Number(cellModel.lossCompensationMode) !== 0
                }
            }
        }
    }
}
