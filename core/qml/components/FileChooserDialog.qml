// The dialog of FileChooser. Where the platform offers no file dialog of its own, Qt Quick builds
// one from QtQuick.Dialogs.quickimpl, whose pages list folders with Qt.labs.folderlistmodel; both
// are imported here so that this component fails to load where they are missing and the chooser
// can say so, instead of opening a dialog that cannot be built.
import QtQuick
import QtQuick.Dialogs
import QtQuick.Dialogs.quickimpl as DialogsImpl
import Qt.labs.folderlistmodel as Folders

FileDialog {
    id: dialog

    // The user chose another name filter while the dialog shows.
    signal filterPicked()

    function openForReading() {
        fileMode = FileDialog.OpenFile
        open()
    }

    // The chooser asks before a file is replaced.
    function openForSaving() {
        fileMode = FileDialog.SaveFile
        open()
    }

    options: FileDialog.DontConfirmOverwrite

    Connections {
        target: dialog.selectedNameFilter
        function onIndexChanged() {
            if (dialog.visible)
                dialog.filterPicked()
        }
    }
}
