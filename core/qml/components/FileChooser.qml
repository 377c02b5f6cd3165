// The platform file dialog; the accepted file goes to the callback as a local path. The dialog is
// built when first opened; where it cannot be built (a QML module it needs is missing) the chooser
// shows why instead, and chooseOpen/chooseSave answer false.
import QtQuick
import QtQuick.Controls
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
    // The component of the dialog; its status is checked before the dialog is made.
    property url dialogSource: Qt.resolvedUrl("FileChooserDialog.qml")
    readonly property var selectedFiles: root.dialog ? root.dialog.selectedFiles : []
    // The dialog once built; null until then or when it could not be built.
    readonly property var dialog: root._dialog
    // Why the last attempt to open the dialog failed; empty when it opened.
    readonly property string errorString: root._errorString
    property var _dialog: null
    property var _message: null
    property bool _forSaving: false
    property string _errorString: ""

    // The dialog could not be built: the message says why.
    signal failed(string message)

    function _build() {
        if (root._dialog)
            return root._dialog
        const component = Qt.createComponent(root.dialogSource)
        if (component.status !== Component.Ready) {
            const reason = component.status === Component.Error ? component.errorString().trim()
                                                                 : qsTr("the dialog is not loaded")
            root._errorString = qsTr("The file dialog cannot be opened: %1").arg(reason)
            return null
        }
        const made = component.createObject(root)
        if (!made) {
            root._errorString = qsTr("The file dialog cannot be opened: %1").arg(component.errorString().trim())
            return null
        }
        made.title = Qt.binding(() => root.title)
        made.modality = Qt.binding(() => root.modality)
        // A chooser for saving says so on its accept button unless it was given a label.
        made.acceptLabel = Qt.binding(() => root.acceptLabel !== "" ? root.acceptLabel
                                                                    : (root._forSaving ? qsTr("Save") : ""))
        made.rejectLabel = Qt.binding(() => root.rejectLabel)
        made.currentFolder = Qt.binding(() => root.currentFolder)
        made.defaultSuffix = Qt.binding(() => root.defaultSuffix)
        made.nameFilters = Qt.binding(() => root.nameFilters)
        made.accepted.connect(() => {
            if (typeof root.acceptedCallback === "function")
                root.acceptedCallback(root._withFilterSuffix(QmlUtils.urlToPath(made.selectedFile)))
        })
        root._dialog = made
        return made
    }

    function _open(forSaving, callback) {
        if (callback)
            root.acceptedCallback = callback
        const built = root._build()
        if (!built) {
            console.warn(root._errorString)
            root._showFailure(root._errorString)
            root.failed(root._errorString)
            return false
        }
        root._errorString = ""
        root._forSaving = forSaving
        if (forSaving)
            built.openForSaving()
        else
            built.openForReading()
        Qt.callLater(root._acceptOnReturn)
        return true
    }

    // A name saved without a suffix takes the one of the chosen filter ("Document files (*.docx)"
    // gives ".docx"), else the default suffix; a filter of any name adds none.
    function _withFilterSuffix(path) {
        if (!root._forSaving || path === "")
            return path
        const name = path.substring(path.lastIndexOf("/") + 1)
        if (name.indexOf(".") >= 0)
            return path
        const filter = root._dialog ? root._dialog.selectedNameFilter : null
        const extensions = filter && filter.extensions ? filter.extensions : []
        for (let i = 0; i < extensions.length; ++i) {
            const extension = String(extensions[i]).replace(/^\*\./, "")
            if (extension !== "" && extension.indexOf("*") < 0 && extension.indexOf("?") < 0)
                return path + "." + extension
        }
        return root.defaultSuffix !== "" ? path + "." + root.defaultSuffix.replace(/^\./, "") : path
    }

    // Return in the dialog's name field accepts it, as its accept button does. The name reaches
    // the dialog when the field's editing finishes, which follows its "accepted": the button is
    // pressed once that has run. While saving, a typed name is enough for the accept button: the
    // dialog itself takes the name only when the field's editing finishes, which a press on the
    // button brings about.
    property var _returnField: null
    function _acceptOnReturn() {
        const overlay = root.Overlay.overlay
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        if (!field || field === root._returnField)
            return
        root._returnField = field
        // The dialog's highlighted row keeps the text colour: white on the light highlight cannot
        // be read.
        let top = field
        while (top.parent && top.parent !== overlay)
            top = top.parent
        top.palette.highlightedText = top.palette.text
        field.accepted.connect(() => Qt.callLater(() => {
            const button = root._acceptButton(field.parent)
            if (button && button.enabled)
                button.clicked()
        }))
        field.textEdited.connect(() => {
            const button = root._acceptButton(field.parent)
            if (button && root._forSaving && field.text.trim() !== "")
                button.enabled = true
        })
    }

    // The shown item of that name at or below item.
    function _findNamed(item, name) {
        if (!item.visible)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root._findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function _acceptButton(container) {
        for (let i = 0; container && i < container.children.length; ++i) {
            const box = container.children[i]
            if (typeof box.standardButton !== "function" || !box.contentModel)
                continue
            for (let j = 0; j < box.contentModel.count; ++j) {
                const button = box.contentModel.get(j)
                if (button && button.DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole)
                    return button
            }
        }
        return null
    }

    function chooseOpen(callback) {
        return _open(false, callback)
    }

    function chooseSave(callback) {
        return _open(true, callback)
    }

    function close() {
        if (root._dialog)
            root._dialog.close()
    }

    // The message shows in the chooser's window; a chooser outside any window only warns.
    function _showFailure(message) {
        if (!root._message)
            root._message = messageComponent.createObject(root)
        if (!root._message)
            return
        root._message.message = message
        root._message.open()
    }

    Component {
        id: messageComponent
        MessageDialog {
            objectName: "fileChooserFailure"
            title: qsTr("File Dialog")
        }
    }
}
