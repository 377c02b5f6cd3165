// A combo box whose current row follows a value, also after its model changed.
import QtQuick
import dud.controls as Dud
import dud.coreutils

Dud.ComboBox {
    id: root

    property var followedValue

    function _follow() {
        if (root.followedValue !== undefined)
            root.currentIndex = Qt.binding(() => root.indexOfValue(root.followedValue))
    }

    Component.onCompleted: _follow()

    ModelContentWatcher {
        model: root.model
        valueRole: root.valueRole
        onModelContentChanged: root._follow()
    }
}
