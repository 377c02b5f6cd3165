// The dialog of FileChooser. Where the platform offers no file dialog of its own, Qt Quick builds
// one from QtQuick.Dialogs.quickimpl, whose pages list folders with Qt.labs.folderlistmodel; both
// are imported here so that this component fails to load where they are missing and the chooser
// can say so, instead of opening a dialog that cannot be built.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Dialogs.quickimpl as DialogsImpl
import Qt.labs.folderlistmodel as Folders

FileDialog {
    id: root

    // The name fields already saving on Return.
    property var _returnFields: []

    function openForReading() {
        fileMode = FileDialog.OpenFile
        open()
    }

    function openForSaving() {
        fileMode = FileDialog.SaveFile
        open()
        Qt.callLater(root.acceptOnReturn)
    }

    // The first item under `item` for which `matches` holds.
    function findItem(item, matches) {
        if (!item)
            return null
        if (matches(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.findItem(item.children[i], matches)
            if (found)
                return found
        }
        return null
    }

    // Return in the file name field of Qt Quick's own dialog saves, as its accept button does (the
    // field takes the name on Return; the button then accepts it).
    function acceptOnReturn() {
        const content = root.parentWindow ? root.parentWindow.contentItem : null
        const field = root.findItem(content, item => item.objectName === "fileNameTextField")
        if (!field || root._returnFields.indexOf(field) >= 0)
            return
        root._returnFields.push(field)
        field.accepted.connect(() => Qt.callLater(root.clickAccept, field))
    }
    function clickAccept(field) {
        if (!root.visible)
            return
        let box = null
        for (let up = field.parent; up && !box; up = up.parent)
            box = root.findItem(up, item => typeof item.standardButton === "function")
        if (!box)
            return
        const accept = box.standardButton(Dialog.Open) || box.standardButton(Dialog.Save)
                       || box.standardButton(Dialog.Ok)
        if (accept)
            accept.clicked()
    }
}
