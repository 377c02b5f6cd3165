// The calibration set of a channel: every S-parameter, power and receiver corrector that corrects
// its data, each switched on or off, saved to a file, copied to another channel or deleted; and
// the recall of a corrector file.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.tables
import dud.utils

ApplicationWindow {
    id: root

    required property var channelController
    // The channel chosen in the selector; it starts on the active channel.
    property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var measurement: root.channel ? root.channel.measurement : null
    readonly property var calibrationSetModel: root.measurement && root.measurement.calibrationSetModel !== undefined
                                               ? root.measurement.calibrationSetModel : null
    readonly property bool hasRows: root.calibrationSetModel !== null && root.calibrationSetModel.size > 0
    readonly property alias sortModel: sortedTable
    property int menuRow: -1
    // The entry types of the calibration set (calibrationset::EntryType): a lower-case name is no
    // type name QML can reach, so their values stand here.
    readonly property int powerEntry: 1
    readonly property int receiverEntry: 2

    objectName: "calibrationSetWindow"
    title: qsTr("Calibration Set")
    minimumWidth: 608
    minimumHeight: 342
    width: 900
    height: 600
    color: Dud.ColorsDW.backgroundColor

    // The model row of a row of the sorted table.
    function sourceRow(row) {
        return sortedTable.mapRowToSource(row)
    }
    function entryAt(row, role) {
        return root.calibrationSetModel.data(root.calibrationSetModel.index(row, 0), role)
    }
    function openMenu(row) {
        root.menuRow = root.sourceRow(row)
        // After the click that asks for it has ended (its release would close the menu again); a
        // click reaches the row through both of the table's handlers: one menu.
        Qt.callLater(() => { if (!rowMenu.visible) rowMenu.popup() })
    }
    function recall(path) {
        if (!root.measurement)
            return
        const lower = path.toLowerCase()
        if (lower.endsWith(".pcor"))
            root.measurement.powerCorrectionManager.loadPowerCorrector(path)
        else if (lower.endsWith(".rcor"))
            root.measurement.receiverCorrectionManager.loadReceiverCorrector(path)
        else
            root.measurement.correctionManager.loadCorrector(path, true)
    }
    function saveRow(row, path) {
        const type = root.entryAt(row, CalibrationSetModel.EntryTypeRole)
        // The measurement finds the record behind the row, whatever records the calibration set
        // does not list (a power calibration's record while it runs).
        if (type === root.powerEntry)
            root.measurement.savePowerCorrector(path, row)
        else if (type === root.receiverEntry)
            root.measurement.saveReceiverCorrector(path, row)
        else
            root.measurement.saveCorrector(path, root.entryAt(row, CalibrationSetModel.CorrectorRole))
    }
    function chooseSave(row) {
        const type = root.entryAt(row, CalibrationSetModel.EntryTypeRole)
        const chooser = type === root.powerEntry ? powerSaveChooser
                      : type === root.receiverEntry ? receiverSaveChooser : correctorSaveChooser
        chooser.chooseSave(path => root.saveRow(row, path))
    }
    function duplicateTo(row, target) {
        const targetMeasurement = target ? target.measurement : null
        if (!targetMeasurement || !root.measurement)
            return
        const type = root.entryAt(row, CalibrationSetModel.EntryTypeRole)
        if (type === root.powerEntry)
            targetMeasurement.powerCorrectionManager.duplicatePowerCorrectorFrom(
                root.measurement.powerCorrectionManager, root.entryAt(row, CalibrationSetModel.PowerCorrectorIdRole))
        else if (type === root.receiverEntry)
            targetMeasurement.receiverCorrectionManager.duplicateReceiverCorrectorFrom(
                root.measurement.receiverCorrectionManager,
                root.entryAt(row, CalibrationSetModel.ReceiverCorrectorIdRole))
        else
            targetMeasurement.correctionManager.duplicateCorrectorFrom(
                root.entryAt(row, CalibrationSetModel.CorrectorRole))
    }

    ProxyListTableModel {
        id: listTable
        sourceModel: root.calibrationSetModel
        tableColumnCount: 5
    }
    ColumnSortProxyModel {
        id: sortedTable
        sourceModel: listTable
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            ChannelSelector {
                objectName: "calibrationSetChannel"
                Layout.preferredWidth: 160
                controller: root.channelController
                followedValue: root.channel
                onActivated: index => root.channel = valueAt(index)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "recallCalibration"
                text: qsTr("Recall Calibration")
                enabled: root.measurement !== null
                onClicked: recallChooser.chooseOpen(path => root.recall(path))
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BaseTable {
                id: table
                objectName: "calibrationSetTable"
                anchors.fill: parent
                visible: root.hasRows
                model: sortedTable
                columnsResizable: false
                onRowRightClicked: row => root.openMenu(row)

                SortableTableColumn {
                    title: qsTr("Enabled")
                    width: 90
                    sortModel: sortedTable
                    sortRole: CalibrationSetModel.EnabledRole
                    delegate: Component {
                        Item {
                            property var cellModel
                            property int row: -1
                            Dud.Switch {
                                objectName: "calibrationSetEnabled"
                                anchors.centerIn: parent
                                enabled: !!parent.cellModel && parent.cellModel.enableable
                                checked: !!parent.cellModel && parent.cellModel.enabled
                                onToggled: {
                                    const wanted = checked
                                    // The row shows the measurement's state: it follows when the
                                    // corrector changed.
                                    checked = Qt.binding(() => !!parent.cellModel && parent.cellModel.enabled)
                                    const model = root.calibrationSetModel
                                    model.setData(model.index(root.sourceRow(parent.row), 0), wanted,
                                                  CalibrationSetModel.EnabledRole)
                                }
                            }
                        }
                    }
                }
                SortableTableColumn {
                    title: qsTr("Calibration Type")
                    width: 260
                    sortModel: sortedTable
                    sortRole: CalibrationSetModel.CalibrationTypeRole
                    delegate: Component {
                        CellLabel {
                            property var cellModel
                            objectName: "calibrationSetType"
                            text: cellModel ? cellModel.calibrationType : ""
                        }
                    }
                }
                SortableTableColumn {
                    title: qsTr("Ports")
                    width: 140
                    sortModel: sortedTable
                    sortRole: CalibrationSetModel.PortsRole
                    delegate: Component {
                        CellLabel {
                            property var cellModel
                            objectName: "calibrationSetPorts"
                            text: cellModel ? cellModel.ports : ""
                        }
                    }
                }
                SortableTableColumn {
                    title: qsTr("Date")
                    width: Math.max(140, table.width - 90 - 260 - 140 - 40)
                    sortModel: sortedTable
                    sortRole: CalibrationSetModel.DateRole
                    delegate: Component {
                        CellLabel {
                            property var cellModel
                            objectName: "calibrationSetDate"
                            text: cellModel && cellModel.date && !isNaN(cellModel.date.getTime())
                                  ? Qt.formatDateTime(cellModel.date, "dd.MM.yyyy, HH:mm") : ""
                        }
                    }
                }
                TableColumn {
                    width: 40
                    delegate: Component {
                        Item {
                            property int row: -1
                            Dud.ToolButton {
                                objectName: "calibrationSetRowMenu"
                                anchors.centerIn: parent
                                text: "⋯"
                                onClicked: root.openMenu(parent.row)
                            }
                        }
                    }
                }
            }

            Dud.Label {
                objectName: "noCalibrations"
                anchors.centerIn: parent
                visible: !root.hasRows
                text: qsTr("No calibrations applied to this channel")
            }
        }
    }

    Menu {
        id: rowMenu
        objectName: "calibrationSetMenu"
        MenuItem {
            objectName: "saveToFile"
            text: qsTr("Save To File")
            onTriggered: root.chooseSave(root.menuRow)
        }
        Menu {
            id: duplicateMenu
            objectName: "duplicateTo"
            title: qsTr("Duplicate to")
            Instantiator {
                model: root.channelController ? root.channelController.channels : null
                delegate: MenuItem {
                    required property var model
                    text: model.displayName
                    onTriggered: root.duplicateTo(root.menuRow, model.value)
                }
                onObjectAdded: (index, object) => duplicateMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => duplicateMenu.removeItem(object)
            }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteCalibration"
            text: qsTr("Delete")
            onTriggered: deleteDialog.open()
        }
    }

    DestructiveDialog {
        id: deleteDialog
        objectName: "deleteCalibrationDialog"
        title: qsTr("Delete Calibration Data")
        message: qsTr("Are you sure you want to delete this calibration data?")
        confirmActionText: qsTr("Delete")
        onAccepted: {
            if (root.measurement)
                root.measurement.removeCalibrationEntry(root.menuRow)
        }
    }

    FileChooser {
        id: recallChooser
        objectName: "calibrationRecallChooser"
        folderKey: "correctors"
        title: qsTr("Load Calibration file")
        nameFilters: [qsTr("All Correctors (*.scor *.pcor *.rcor)"), qsTr("S-parameter Corrector (*.scor)"),
                      qsTr("Power Corrector (*.pcor)"), qsTr("Receiver Corrector (*.rcor)"), qsTr("All Files (*)")]
    }
    FileChooser {
        id: correctorSaveChooser
        objectName: "correctorSaveChooser"
        folderKey: "correctors"
        title: qsTr("Save Data to Corrector file")
        defaultSuffix: "scor"
        nameFilters: [qsTr("S-parameter Corrector (*.scor)"), qsTr("All Files (*)")]
    }
    FileChooser {
        id: powerSaveChooser
        objectName: "powerCorrectorSaveChooser"
        folderKey: "correctors"
        title: qsTr("Save Data to Power Corrector file")
        defaultSuffix: "pcor"
        nameFilters: [qsTr("Power Corrector (*.pcor)"), qsTr("All Files (*)")]
    }
    FileChooser {
        id: receiverSaveChooser
        objectName: "receiverCorrectorSaveChooser"
        folderKey: "correctors"
        title: qsTr("Save Data to Receiver Corrector file")
        defaultSuffix: "rcor"
        nameFilters: [qsTr("Receiver Corrector (*.rcor)"), qsTr("All Files (*)")]
    }
}
