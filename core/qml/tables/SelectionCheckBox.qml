// Checked while its row is selected; toggling selects or deselects the row.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import dud.controls as Dud

Dud.CheckBox {
    id: root

    required property ItemSelectionModel selectionModel
    required property int rowIndex

    // A table whose selection has gone (a tab closing drops it) shows its rows unchecked.
    function _selected() {
        if (!root.selectionModel)
            return false
        const model = root.selectionModel.model
        return !!model && root.rowIndex >= 0 && root.selectionModel.isRowSelected(root.rowIndex)
    }

    checked: !!root.selectionModel && root.selectionModel.hasSelection !== undefined
             && !!root.selectionModel.selectedIndexes && root._selected()
    onToggled: {
        const model = root.selectionModel ? root.selectionModel.model : null
        if (!model)
            return
        root.selectionModel.select(model.index(root.rowIndex, 0),
                                   (root.checked ? ItemSelectionModel.Select : ItemSelectionModel.Deselect)
                                   | ItemSelectionModel.Rows)
        root.checked = Qt.binding(() => !!root.selectionModel && !!root.selectionModel.selectedIndexes && root._selected())
    }
}
