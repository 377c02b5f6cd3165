// The platform file dialog; the accepted file goes to the callback as a local path.
import QtQuick
import QtQuick.Dialogs
import dud.utils

Item {
    id: root

    property var acceptedCallback: null
    property string title
    property int modality: Qt.WindowModal
    property string acceptLabel
    property string rejectLabel
    property url currentFolder
    property string defaultSuffix
    property var nameFilters: []
    readonly property var selectedFiles: dialog.selectedFiles

    function _open(mode, callback) {
        if (callback)
            root.acceptedCallback = callback
        dialog.fileMode = mode
        dialog.open()
    }

    function chooseOpen(callback) {
        _open(FileDialog.OpenFile, callback)
    }

    function chooseSave(callback) {
        _open(FileDialog.SaveFile, callback)
    }

    FileDialog {
        id: dialog
        title: root.title
        modality: root.modality
        acceptLabel: root.acceptLabel
        rejectLabel: root.rejectLabel
        currentFolder: root.currentFolder
        defaultSuffix: root.defaultSuffix
        nameFilters: root.nameFilters
        onAccepted: {
            if (typeof root.acceptedCallback === "function")
                root.acceptedCallback(QmlUtils.urlToPath(dialog.selectedFile))
        }
    }
}
