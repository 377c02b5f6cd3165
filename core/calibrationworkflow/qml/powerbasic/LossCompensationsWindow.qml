// The loss table: recall from ".lct" or a Touchstone file, save, add, edit and delete entries.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components as Components
import dud.core

ApplicationWindow {
    id: root

    required property var lossCompensations
    property int pendingEditRow: -1

    title: qsTr("Loss Table")
    minimumWidth: 500
    minimumHeight: 368
    width: 500
    height: 368

    function openEntryDialog(row) {
        pendingEditRow = row
        const model = lossCompensations
        if (row >= 0) {
            const index = model.index(row, 0)
            frequencyField.value = model.data(index, LossCompensationsModel.FrequencyRole)
            lossField.value = model.data(index, LossCompensationsModel.LossRole)
        } else {
            frequencyField.value = 1.0e5
            lossField.value = 0.0
        }
        entryDialog.open()
    }
    // Each file operation says when it failed; the table is then as it was.
    function showFileError(message) {
        fileErrorDialog.message = message
        fileErrorDialog.open()
    }
    function saveTable(path) {
        if (!lossCompensations.saveToFile(path))
            showFileError(qsTr("The loss table could not be saved to \"%1\".").arg(path))
    }
    function recallTable(path, touchstone) {
        const recalled = touchstone ? lossCompensations.loadFromS2p(path) : lossCompensations.loadFromFile(path)
        if (!recalled)
            showFileError(qsTr("\"%1\" could not be read as a loss table.").arg(path))
    }
    function acceptEntry() {
        if (pendingEditRow >= 0)
            lossCompensations.updateEntry(pendingEditRow, frequencyField.value, lossField.value)
        else
            lossCompensations.addEntry(frequencyField.value, lossField.value)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.preferredHeight: 28
            ComboBox {
                id: recall
                objectName: "recall"
                Layout.preferredWidth: 90
                displayText: qsTr("Recall")
                currentIndex: -1
                model: [qsTr("Recall .lct"), qsTr("Recall .s2p...")]
                onActivated: index => {
                    if (index === 0)
                        lctDialog.chooseOpen(path => root.recallTable(path, false))
                    else
                        s2pDialog.chooseOpen(path => root.recallTable(path, true))
                    currentIndex = -1
                }
            }
            Button {
                objectName: "saveTable"
                Layout.preferredWidth: 100
                text: qsTr("Save Table...")
                enabled: root.lossCompensations !== null && root.lossCompensations.count > 0
                onClicked: saveDialog.chooseSave(path => root.saveTable(path))
            }
            Button {
                objectName: "addCompensation"
                Layout.preferredWidth: 156
                text: qsTr("Add Compensation...")
                highlighted: true
                onClicked: root.openEntryDialog(-1)
            }
        }

        LossCompensationsView {
            objectName: "lossView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            lossCompensations: root.lossCompensations
            onEditRequested: sourceRow => root.openEntryDialog(sourceRow)
        }
    }

    Dialog {
        id: entryDialog
        objectName: "entryDialog"
        modal: true
        width: 360
        anchors.centerIn: Overlay.overlay
        title: root.pendingEditRow >= 0 ? qsTr("Edit Compensation") : qsTr("Add Compensation")
        GridLayout {
            columns: 2
            Label { text: qsTr("Frequency") }
            NumberField { id: frequencyField; objectName: "frequencyField"; minimum: 0; unit: "Hz" }
            Label { text: qsTr("Loss") }
            NumberField { id: lossField; objectName: "lossField"; unit: "dB" }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "acceptEntry"
                text: root.pendingEditRow >= 0 ? qsTr("Save") : qsTr("Add")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.acceptEntry()
    }

    Dialog {
        id: fileErrorDialog
        objectName: "fileErrorDialog"
        property string message
        modal: true
        width: 360
        anchors.centerIn: Overlay.overlay
        title: qsTr("Loss Table")
        standardButtons: Dialog.Ok
        Label {
            objectName: "fileErrorMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: fileErrorDialog.message
        }
    }

    Components.FileChooser {
        id: lctDialog
        objectName: "lossTableRecallChooser"
        folderKey: "loss_tables"
        title: qsTr("Recall Loss Table")
        defaultSuffix: "lct"
        nameFilters: [qsTr("Loss Table (*.lct)"), qsTr("All Files (*)")]
    }
    Components.FileChooser {
        id: s2pDialog
        objectName: "lossTableTouchstoneChooser"
        folderKey: "loss_tables_touchstone"
        title: qsTr("Recall Loss Table from Touchstone")
        defaultSuffix: "s2p"
        nameFilters: [qsTr("Touchstone (*.s2p)"), qsTr("All Files (*)")]
    }
    Components.FileChooser {
        id: saveDialog
        objectName: "lossTableSaveChooser"
        folderKey: "loss_tables"
        title: qsTr("Save Loss Table")
        defaultSuffix: "lct"
        nameFilters: [qsTr("Loss Table (*.lct)"), qsTr("All Files (*)")]
    }

    // A number with its unit; invalid text keeps the last value.
    component NumberField: TextField {
        property real value: 0
        property real minimum: -Infinity
        property string unit: ""
        Layout.fillWidth: true
        text: String(value)
        onTextEdited: {
            const parsed = parseFloat(text)
            if (!isNaN(parsed))
                value = Math.max(minimum, parsed)
        }
        rightPadding: unitLabel.width + 8
        Label { id: unitLabel; anchors.right: parent.right; anchors.rightMargin: 4; anchors.verticalCenter: parent.verticalCenter; text: parent.unit }
    }
}
