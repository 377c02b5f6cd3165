// Creates its dialog when shown and destroys it once it has been closed.
import QtQuick
import QtQuick.Controls

Loader {
    id: root

    property Component dialogComponent
    active: false
    sourceComponent: root.dialogComponent

    function displayComponent() {
        if (!root.active)
            root.active = true
        if (root.status === Loader.Ready && root._isDialog(root.item))
            root.item.open()
    }

    function _isDialog(item) {
        return !!item && typeof item.open === "function" && item.closed !== undefined
    }

    function _unload() {
        Qt.callLater(() => root.active = false)
    }

    onLoaded: {
        if (root._isDialog(root.item)) {
            root.item.closed.connect(root._unload)
            if (root.item.accepted)
                root.item.accepted.connect(root._unload)
            if (root.item.rejected)
                root.item.rejected.connect(root._unload)
        }
    }
}
