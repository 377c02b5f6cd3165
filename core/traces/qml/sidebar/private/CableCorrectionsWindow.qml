// The cable library: the predefined and the user's cable types, searched by name; new, edit,
// duplicate, delete, save to and recall from exchange files.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.controls.icons as DudIcons
import dud.core
import dud.coreutils
import dud.tables
import dud.units
import dud.utils

ApplicationWindow {
    id: root

    required property var cableCorrectionsManager
    readonly property var cableModel: root.cableCorrectionsManager ? root.cableCorrectionsManager.cableCorrectionsModel
                                                                   : null
    readonly property alias filterModel: filtered
    readonly property alias sortModel: sortedTable
    readonly property string fileSuffix: root.cableCorrectionsManager ? root.cableCorrectionsManager.cableFileExtension
                                                                      : "dat"
    // The record the row menu or the editor works on; null in the editor for a new record.
    property var menuCable: null
    property var editedCable: null

    objectName: "cableCorrectionsWindow"
    title: qsTr("Cable Correction")
    minimumWidth: 678
    minimumHeight: 370
    width: 760
    height: 600
    color: Dud.ColorsDW.backgroundColor

    function cableAt(row) {
        const index = sortedTable.index(row, 0)
        return sortedTable.data(index, CableCorrectionsCollection.Cable)
    }
    function openMenu(row) {
        root.menuCable = root.cableAt(row)
        root.menuPredefined = !!root.menuCable && Number(root.menuCable.predefined) === 1
        // After the click that asks for it has ended (its release would close the menu again); a
        // click reaches the row through both of the table's handlers: one menu.
        if (root.menuCable)
            Qt.callLater(() => { if (!rowMenu.visible) rowMenu.popup() })
    }
    // Opens the editor on a record, or on a new record with null.
    function openEditor(cable) {
        root.editedCable = cable
        if (cable) {
            scratch.typeName = cable.typeName
            scratch.velocityFactor = cable.velocityFactor
            scratch.loss = cable.loss
            scratch.frequency = cable.frequency
        } else {
            scratch.typeName = qsTr("New Cable")
            scratch.velocityFactor = 1.0
            scratch.loss = 0.0
            scratch.frequency = 0.0
        }
        editor.open()
    }
    function acceptEditor() {
        if (root.editedCable)
            root.cableCorrectionsManager.updateCableCorrection(root.editedCable, scratch.parameters)
        else
            root.cableCorrectionsManager.createCableCorrection(scratch.parameters)
    }

    CableCorrectionsFilterModel {
        id: filtered
        sourceModel: root.cableModel
    }
    ProxyListTableModel {
        id: listTable
        sourceModel: filtered
        tableColumnCount: 6
    }
    ColumnSortProxyModel {
        id: sortedTable
        sourceModel: listTable
    }
    // The values being edited; its setters keep them in range while typing.
    CableCorrection {
        id: scratch
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            SearchField {
                objectName: "cableSearch"
                Layout.preferredWidth: 160
                onTextChanged: filtered.searchWord = text
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "recallCable"
                text: qsTr("Recall Cable...")
                onClicked: recallChooser.chooseOpen(path => root.cableCorrectionsManager.loadCableCorrectionFromFile(path))
            }
            Button {
                objectName: "newCable"
                text: qsTr("New Cable")
                highlighted: true
                onClicked: root.openEditor(null)
            }
        }

        BaseTable {
            id: table
            objectName: "cableTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: sortedTable
            columnsResizable: false
            onRowRightClicked: row => root.openMenu(row)
            onRowDoubleClicked: row => root.openEditor(root.cableAt(row))

            SortableTableColumn {
                title: qsTr("Type")
                width: Math.max(160, table.width - 3 * 140 - 30 - 36)
                sortModel: sortedTable
                sortRole: CableCorrectionsCollection.TypeName
                delegate: Component {
                    CellLabel {
                        property var cellModel
                        objectName: "cableType"
                        text: cellModel ? cellModel.type : ""
                    }
                }
            }
            SortableTableColumn {
                title: qsTr("Velocity Factor")
                width: 140
                sortModel: sortedTable
                sortRole: CableCorrectionsCollection.VelocityFactor
                delegate: Component {
                    CellLabel {
                        property var cellModel
                        objectName: "cableVelocityFactor"
                        text: cellModel ? Number(cellModel.velocityFactor).toString() : ""
                    }
                }
            }
            SortableTableColumn {
                title: qsTr("Loss")
                width: 140
                sortModel: sortedTable
                sortRole: CableCorrectionsCollection.Loss
                delegate: Component {
                    UnitCellLabel {
                        property var cellModel
                        objectName: "cableLoss"
                        unitType: UnitType.DecibelPerMeter
                        formatType: UnitFormatter.FixedPrecision | UnitFormatter.WithSpace | UnitFormatter.WithoutPrefix
                        value: cellModel ? cellModel.loss : 0
                    }
                }
            }
            SortableTableColumn {
                title: qsTr("Frequency")
                width: 140
                sortModel: sortedTable
                sortRole: CableCorrectionsCollection.Frequency
                delegate: Component {
                    UnitCellLabel {
                        property var cellModel
                        objectName: "cableFrequency"
                        unitType: UnitType.Hertz
                        value: cellModel ? cellModel.frequency : 0
                    }
                }
            }
            TableColumn {
                width: 30
                delegate: Component {
                    Item {
                        property var cellModel
                        Dud.ColorImage {
                            objectName: "cableLock"
                            anchors.centerIn: parent
                            visible: !!parent.cellModel && Number(parent.cellModel.predefined) === 1
                            width: 12; height: 12
                            sourceSize: Qt.size(12, 12)
                            source: DudIcons.Icons.lock
                            color: Dud.ColorsDUD.label.secondary
                        }
                    }
                }
            }
            TableColumn {
                width: 36
                delegate: Component {
                    Item {
                        property int row: -1
                        Dud.ToolButton {
                            objectName: "cableRowMenu"
                            anchors.centerIn: parent
                            visible: table.hoveredRowIndex === parent.row
                            text: "⋯"
                            onClicked: root.openMenu(parent.row)
                        }
                    }
                }
            }
        }
    }

    // The row menu; "Edit" and "Delete" are offered for the user's cables only.
    property bool menuPredefined: false
    Menu {
        id: rowMenu
        objectName: "cableMenu"
        MenuItem {
            objectName: "editCable"
            text: qsTr("Edit")
            enabled: !root.menuPredefined
            onTriggered: root.openEditor(root.menuCable)
        }
        MenuItem {
            objectName: "duplicateCable"
            text: qsTr("Duplicate")
            onTriggered: root.cableCorrectionsManager.duplicateCableCorrection(root.menuCable)
        }
        MenuItem {
            objectName: "saveCable"
            text: qsTr("Save to File")
            onTriggered: {
                const cable = root.menuCable
                saveChooser.chooseSave(path => root.cableCorrectionsManager.saveCableCorrectionToFile(path, cable))
            }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteCable"
            text: qsTr("Delete")
            enabled: !root.menuPredefined
            onTriggered: deleteDialog.open()
        }
    }

    DestructiveDialog {
        id: deleteDialog
        objectName: "deleteCableDialog"
        title: qsTr("Delete Cable")
        message: qsTr("Are you sure you want to delete this cable?")
        confirmActionText: qsTr("Delete")
        onAccepted: root.cableCorrectionsManager.removeCableCorrection(root.menuCable)
    }

    Dialog {
        id: editor
        objectName: "cableEditor"
        readonly property bool readOnly: !!root.editedCable && Number(root.editedCable.predefined) === 1
        modal: true
        width: 334
        anchors.centerIn: Overlay.overlay
        title: root.editedCable ? qsTr("Edit Cable") : qsTr("Create Cable")
        GridLayout {
            anchors.fill: parent
            columns: 2
            Dud.Label { text: qsTr("Type") }
            Dud.TextField {
                objectName: "cableTypeField"
                Layout.fillWidth: true
                readOnly: editor.readOnly
                placeholderText: qsTr("Enter value")
                text: scratch.typeName
                onTextEdited: scratch.typeName = text
            }
            Dud.Label { text: qsTr("Velocity Factor") }
            UnitSpinBox {
                objectName: "cableVelocityField"
                Layout.fillWidth: true
                enabled: !editor.readOnly
                value: scratch.velocityFactor
                onValueModified: value => scratch.velocityFactor = value
            }
            Dud.Label { text: qsTr("Loss") }
            UnitSpinBox {
                objectName: "cableLossField"
                Layout.fillWidth: true
                enabled: !editor.readOnly
                unitType: UnitType.DecibelPerMeter
                value: scratch.loss
                onValueModified: value => scratch.loss = value
            }
            Dud.Label { text: qsTr("Frequency") }
            UnitSpinBox {
                objectName: "cableFrequencyField"
                Layout.fillWidth: true
                enabled: !editor.readOnly
                unitType: UnitType.Hertz
                value: scratch.frequency
                onValueModified: value => scratch.frequency = value
            }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "acceptCable"
                text: root.editedCable ? qsTr("OK") : qsTr("Add")
                enabled: !editor.readOnly
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.acceptEditor()
    }

    FileChooser {
        id: recallChooser
        objectName: "cableRecallChooser"
        folderKey: "cable_corrections"
        title: qsTr("Load Cable Corrections")
        defaultSuffix: root.fileSuffix
        nameFilters: [qsTr("Cable Corrections (*.%1)").arg(root.fileSuffix), qsTr("All Files (*)")]
    }
    FileChooser {
        id: saveChooser
        objectName: "cableSaveChooser"
        folderKey: "cable_corrections"
        title: qsTr("Save Cable Correction")
        defaultSuffix: root.fileSuffix
        nameFilters: [qsTr("Cable Corrections (*.%1)").arg(root.fileSuffix), qsTr("All Files (*)")]
    }
}
