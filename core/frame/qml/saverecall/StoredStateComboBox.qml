// A choice among the stored states, showing the one named by stateName; tells when that state
// is no longer stored.
import QtQuick
import dud.components

FlatComboBox {
    id: root

    property string stateName

    signal stateMissing

    function _sync() {
        const row = root.find(root.stateName, Qt.MatchExactly)
        if (root.count === (root.model ? root.model.rowCount() : 0) && row < 0 && root.stateName.length > 0)
            root.stateMissing()
        else
            root.currentIndex = Qt.binding(() => root.find(root.stateName, Qt.MatchExactly))
    }

    textRole: "display"
    valueRole: "display"
    enabled: root.count > 0
    currentIndex: root.find(root.stateName, Qt.MatchExactly)
    onCountChanged: Qt.callLater(root._sync)
    onStateNameChanged: Qt.callLater(root._sync)
}
