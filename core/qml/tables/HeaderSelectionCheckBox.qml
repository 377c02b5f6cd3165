// Three states over the selection of all rows; a click selects all, or deselects all when all
// were selected.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import dud.controls as Dud

Dud.CheckBox {
    id: root

    required property ItemSelectionModel selectionModel
    required property int rowCount
    required property var selectionHelper
    required property var selectedRows
    readonly property int selectedCount: root.selectedRows ? root.selectedRows.length : 0

    tristate: true
    checkState: root.rowCount === 0 || root.selectedCount === 0 ? Qt.Unchecked
              : root.selectedCount >= root.rowCount ? Qt.Checked : Qt.PartiallyChecked
    nextCheckState: function () {
        return root.checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
    }

    onClicked: {
        const all = root.checkState === Qt.Checked
        const model = root.selectionModel.model
        const count = model ? model.rowCount() : 0
        if (count > 0) {
            const selection = root.selectionHelper.createSelection(0, count - 1)
            root.selectionModel.select(selection, (all ? ItemSelectionModel.Select : ItemSelectionModel.Deselect)
                                       | ItemSelectionModel.Rows)
        }
        root.checkState = Qt.binding(() => root.rowCount === 0 || root.selectedCount === 0 ? Qt.Unchecked
                                         : root.selectedCount >= root.rowCount ? Qt.Checked : Qt.PartiallyChecked)
    }
}
