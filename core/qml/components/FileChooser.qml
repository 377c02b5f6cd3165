// The platform file dialog; the accepted file goes to the callback as a local path. The dialog is
// built when first opened; where it cannot be built (a QML module it needs is missing) the chooser
// shows why instead, and chooseOpen/chooseSave answer false. Saving, the name takes the extension
// of the chosen filter, the name offered follows the filter (and the filters a caller sets), and a
// file already there is replaced only once the user says so. The dialog's list shows the files of
// its folder whatever that folder's name holds ("#", "?", "%"), and the file the user picked there
// stays the one chosen while other files come into or leave that folder. The dialog opens again
// where the user left it: in the folder of the file chosen, or in the folder it showed when it was
// closed without a choice (Cancel, Escape). A chooser given a folderKey opens where the last
// chooser of that kind was left so (DialogFolders keeps it while the menu that holds the chooser is
// built anew, and with the settings across a restart); a folder that has gone since gives way to
// the chooser's currentFolder or, without one, the user's home.
// A save dialog opens with the keyboard in its name field, the name offered selected; the list
// highlights only what the dialog has picked (nothing, with Open disabled, until the user picks a
// file), and a folder's row shows no size. Tab and Shift+Tab go round every control of the dialog,
// and Return on a button reached so presses it.
import QtQuick
import QtQuick.Controls
import dud.components
import dud.utils

Item {
    id: root

    property var acceptedCallback: null
    property string title
    property int modality: Qt.WindowModal
    property string acceptLabel
    property string rejectLabel
    property url currentFolder
    // The kind of file chosen ("states", "limit_tables"): choosers of one kind share the folder
    // they open in. Empty: the chooser keeps its own while it lives.
    property string folderKey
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
    property var _replace: null
    // The name to offer when the save dialog next opens; empty: the dialog's own.
    property string _offered: ""
    // The folder of the last file chosen, or the one the dialog showed when it was last closed
    // without a choice; empty until then.
    property url _lastFolder
    // Set once a file was chosen while the dialog shows (it then opens next in that file's folder).
    property bool _choseWhileShown: false
    // The folder the dialog was last opened in; empty: where the dialog stood.
    property url _openedIn
    property bool _forSaving: false
    // The name last typed or offered in the name field; empty once the dialog chose a file itself.
    property string _typed: ""
    // The name of the file last chosen for saving; empty until one was.
    property string _lastName: ""
    // The file the user last picked in the dialog's list (a click, the arrow keys); empty while
    // none is, or once the dialog shows another folder.
    property url _picked
    // The folder the dialog showed when it last said where it is.
    property url _shownFolder
    // Set while the dialog's list takes in a new listing of its folder (see _keepThePick).
    property bool _relisting: false
    // The listing whose changes _keepThePick follows.
    property var _followedListing: null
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
        made.accepted.connect(() => root._chosen(root._withFilterSuffix(root._namedInField(QmlUtils.urlToPath(made.selectedFile)))))
        made.filterPicked.connect(() => root._offerName())
        // Once the dialog has closed, and said what was chosen (see _left).
        made.visibleChanged.connect(() => {
            if (made.visible)
                return
            const folder = made.currentFolder
            Qt.callLater(() => {
                if (root)
                    root._left(folder)
            })
        })
        // A file the dialog names as a file (one picked in the list) is chosen whole. The first
        // file of a listing taken in anew is no choice of the user's (see _keepThePick).
        made.selectedFileChanged.connect(() => {
            if (root._relisting || !String(made.selectedFile).startsWith("file:"))
                return
            // Saving, a folder clicked in the list, and the entry the dialog picks by itself in a
            // folder it goes to, tell where the file goes, not its name: the name typed or offered
            // stays in the name field.
            if (root._forSaving && made.visible && root._typed !== "" && root._namesNoFile(made.selectedFile)) {
                Qt.callLater(root._keepTheName)
                return
            }
            root._typed = ""
            root._picked = made.selectedFile
        })
        // A file picked in one folder is not the one chosen in the next: a folder gone to shows
        // with nothing chosen (the dialog chose the folder it came from, going up, or the first
        // file of the new one), and the keyboard stays in the name field, or in the list.
        made.currentFolderChanged.connect(() => {
            root._picked = ""
            root._shownFolder = made.currentFolder
            if (!made.visible)
                return
            if (!root._forSaving)
                root._chooseNothing()
            root._settling = true
            if (root._forSaving && root._typed !== "")
                Qt.callLater(root._keepTheName)
            Qt.callLater(root._settle)
        })
        root._dialog = made
        return made
    }

    // Set from a folder change until the list has taken in the new folder's listing: meanwhile the
    // dialog picks an entry of its own once the list has rows enough (see _settle).
    property bool _settling: false

    // The dialog the list's rows and the folder bar act on (the one Qt builds inside the chooser's
    // dialog): its file is the entry picked as the list names it (a folder without the default
    // suffix the chooser's dialog adds), and it enables "Open". Null until its folder bar shows.
    property var _rowsDialog: null
    function _listsDialog() {
        // Looked for while the chooser's own dialog shows (another chooser's may show otherwise).
        if (root._rowsDialog || !root._dialog || !root._dialog.visible)
            return root._rowsDialog
        const overlay = root.Overlay.overlay
        const bar = overlay ? root._findWith(overlay, item => item.upButton !== undefined && !!item.dialog) : null
        root._rowsDialog = bar ? bar.dialog : null
        return root._rowsDialog
    }

    // The entry the dialog has picked, as its list names it; empty where none is.
    function _pickedEntry() {
        const inner = root._listsDialog()
        const chosen = inner ? inner.selectedFile : (root._dialog ? root._dialog.selectedFile : "")
        return String(chosen).startsWith("file:") ? chosen : ""
    }

    // The dialog chooses nothing (its accept button disabled) until the user picks an entry.
    function _chooseNothing() {
        const inner = root._listsDialog()
        if (!inner || String(inner.selectedFile) === "")
            return
        try {
            inner.selectedFile = ""
        } catch (error) {
            console.warn("FileChooser:", error)
        }
    }

    // After a folder change, once the list has taken in rows of the new folder: the entry the
    // dialog picked of its own is no choice (opening), no row is highlighted for it, and the
    // keyboard is in the name field (saving) or in the list (opening), where the dialog had given
    // it to that entry's row. Settled once the list shows the whole listing.
    function _settle() {
        const dialog = root._dialog
        if (!root._settling || !dialog || !dialog.visible) {
            root._settling = false
            return
        }
        if (!root._forSaving) {
            root._picked = ""
            root._chooseNothing()
        }
        root._highlightThePick()
        const overlay = root.Overlay.overlay
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        if (root._forSaving) {
            const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
            if (field && !field.activeFocus)
                field.forceActiveFocus()
        } else if (list && !list.activeFocus) {
            list.forceActiveFocus()
        }
        // The listing is whole once the model is ready (its status 1) and the list shows its rows.
        const model = list ? list.model : null
        if (!model || (model.status === 1 && list.count === model.count))
            root._settling = false
    }

    // Whether the dialog's file is a folder (which it names with the default suffix added, "sub.sta"),
    // or one outside the folder it showed last (the entry it picks by itself on its way to another
    // folder, before it says it went there).
    function _namesNoFile(chosen) {
        const path = QmlUtils.urlToPath(chosen)
        if (path === "" || FileChecks.isFolder(path))
            return true
        const suffix = "." + root.defaultSuffix.replace(/^\./, "")
        if (suffix !== "." && path.endsWith(suffix) && !FileChecks.exists(path) &&
                FileChecks.isFolder(path.substring(0, path.length - suffix.length)))
            return true
        const shown = QmlUtils.urlToPath(root._shownFolder).replace(/\/+$/, "")
        return shown !== "" && path.substring(0, path.lastIndexOf("/")) !== shown
    }

    // The name typed or offered stands in the name field again after the dialog went to another
    // folder or a folder was clicked, and Save takes it.
    function _keepTheName() {
        if (!root._forSaving || !root._dialog || !root._dialog.visible || root._typed === "")
            return
        root._showTyped()
        const overlay = root.Overlay.overlay
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        const button = field ? root._acceptButton(field.parent) : null
        if (button)
            button.enabled = true
        root._highlightThePick()
    }

    // A save names the file whose name stands in the name field: a name within the folder the dialog
    // shows, or a whole path typed there ("/data/run1.png"), which names that file itself, not one below
    // the folder. The dialog makes its file of that text as an address, in which "#", "?" and "%" start
    // parts of the address instead of being letters of the name ("run #2" became "run .csv#2"), and
    // then shows the address's name in the field: so the name typed or offered is kept, until the dialog
    // chooses a file of its own (one picked in the list), which it then names as a file, whole.
    function _namedInField(chosen) {
        const name = root._forSaving && root._dialog ? root._typed : ""
        if (name === "" || name.endsWith("/"))
            return chosen
        if (name.startsWith("/"))
            return name
        const folder = QmlUtils.urlToPath(root._dialog.currentFolder)
        if (!folder.startsWith("/"))
            return chosen
        return folder.replace(/\/+$/, "") + "/" + name
    }

    // A file chosen for saving that is already there is replaced only once the user says so; told
    // no, the dialog opens again on the same name.
    function _chosen(chosen) {
        const path = chosen.replace(/\/{2,}/g, "/")
        root._choseWhileShown = true
        // The dialog opens next in the folder of the file chosen, if that folder is there.
        const folder = path.substring(0, path.lastIndexOf("/")) || "/"
        if (path !== "")
            root._openNextIn(folder)
        if (root._forSaving && path !== "")
            root._lastName = root._fileNameOf(path)
        if (typeof root.acceptedCallback !== "function")
            return
        if (!root._forSaving || path === "" || !FileChecks.exists(path)) {
            root.acceptedCallback(path)
            return
        }
        if (!root._replace)
            root._replace = replaceComponent.createObject(root)
        if (!root._replace) {
            root.acceptedCallback(path)
            return
        }
        root._replace.path = path
        root._replace.callback = root.acceptedCallback
        root._replace.message = FileChecks.isFolder(path)
                ? qsTr("\"%1\" is a folder; a file cannot take its place.").arg(path)
                : qsTr("\"%1\" already exists. Do you want to replace it?").arg(path)
        root._replace.folderInTheWay = FileChecks.isFolder(path)
        root._replace.open()
    }

    // The dialog opens next in the folder, if it is one (for the chooser, and for its kind).
    function _openNextIn(folder) {
        if (folder === "" || !FileChecks.isFolder(folder))
            return
        root._lastFolder = QmlUtils.pathToUrl(folder)
        if (root.folderKey !== "")
            DialogFolders.remember(root.folderKey, folder)
    }

    // The dialog was closed showing the folder: closed without a choice (Cancel, Escape), it opens
    // next where the user left it, also where a name was typed (the dialog itself would open in
    // the working folder then) or where it had gone from the folder it opened in.
    function _left(folder) {
        if (root._choseWhileShown || (root._dialog && root._dialog.visible))
            return
        root._openNextIn(QmlUtils.urlToPath(folder))
    }

    // The save dialog again, on the file that was chosen.
    function _chooseAgain(path, callback) {
        try {
            if (root._dialog)
                root._dialog.selectedFile = QmlUtils.pathToUrl(path)
        } catch (error) {
            console.warn("FileChooser:", error)
        }
        root._offered = path.substring(path.lastIndexOf("/") + 1)
        root._open(true, callback)
    }

    function _open(forSaving, callback) {
        if (callback)
            root.acceptedCallback = callback
        root._dropDialogOfGoneFolder()
        const built = root._build()
        if (!built) {
            console.warn(root._errorString)
            root._showFailure(root._errorString)
            root.failed(root._errorString)
            return false
        }
        root._errorString = ""
        root._forSaving = forSaving
        root._choseWhileShown = false
        root._typed = ""
        root._picked = ""
        // The name offered is the last one chosen, in the format the dialog now offers.
        if (forSaving && root._offered === "")
            root._offered = root._named(root._lastName !== "" ? root._lastName
                                                              : root._fileNameOf(QmlUtils.urlToPath(built.selectedFile)))
        // The dialog opens where the last file of its kind was chosen (it would forget that folder
        // when its name filters change).
        root._openedIn = root._startFolder(built)
        if (root._openedIn.toString() !== "")
            built.currentFolder = root._openedIn
        root._shownFolder = built.currentFolder
        if (forSaving) {
            built.openForSaving()
        } else {
            built.openForReading()
        }
        Qt.callLater(root._acceptOnReturn)
        return true
    }

    // A dialog whose folder has gone since it last showed is made anew: led from there to the folder
    // above, it would pick the folder it came from, which is not there, and warn of it.
    function _dropDialogOfGoneFolder() {
        const dialog = root._dialog
        if (!dialog || dialog.visible)
            return
        const shown = QmlUtils.urlToPath(dialog.currentFolder)
        if (shown === "" || FileChecks.isFolder(shown))
            return
        root._dialog = null
        root._followedListing = null
        root._rowsDialog = null
        dialog.destroy()
    }

    // The folder the dialog opens in: the one where a file of its kind was last chosen, else where
    // this chooser last chose one; while these are still folders. Where none is, the dialog stays in
    // the folder it shows, unless that has gone: then it opens in the chooser's currentFolder, or
    // without one in the user's home. Empty: the dialog stays where it is.
    function _startFolder(built) {
        const kept = root.folderKey !== "" ? DialogFolders.folder(root.folderKey) : ""
        if (kept.toString() !== "")
            return kept
        if (root._lastFolder.toString() !== "" && FileChecks.isFolder(QmlUtils.urlToPath(root._lastFolder)))
            return root._lastFolder
        const shown = QmlUtils.urlToPath(built.currentFolder)
        if (shown === "" || FileChecks.isFolder(shown))
            return ""
        const given = QmlUtils.urlToPath(root.currentFolder)
        return given !== "" && FileChecks.isFolder(given) ? QmlUtils.pathToUrl(given) : DialogFolders.homeFolder()
    }

    function _fileNameOf(path) {
        return path ? path.substring(path.lastIndexOf("/") + 1) : ""
    }

    // A dialog with no file chosen yet gives its default suffix alone (".csv") as its file: that
    // is no name to offer.
    function _named(name) {
        const suffix = root.defaultSuffix.replace(/^\./, "")
        return suffix !== "" && name === "." + suffix ? "" : name
    }

    // The extensions of the name filter the dialog has chosen ("PNG Image (*.png)" gives "png"),
    // those without wild cards only: none for a filter of any name.
    function _chosenExtensions() {
        const filter = root._dialog ? root._dialog.selectedNameFilter : null
        return root._plainExtensions(filter && filter.extensions ? filter.extensions : [])
    }

    // The extensions of the patterns ("*.png" gives "png"), those without wild cards only.
    function _plainExtensions(patterns) {
        const extensions = []
        for (let i = 0; i < patterns.length; ++i) {
            const extension = String(patterns[i]).replace(/^\*?\./, "")
            if (extension !== "" && extension.indexOf("*") < 0 && extension.indexOf("?") < 0)
                extensions.push(extension)
        }
        return extensions
    }

    // The extensions of every name filter the dialog offers, without wild cards ("JPEG Image (*.jpg
    // *.jpeg)" gives "jpg" and "jpeg").
    function _offeredExtensions() {
        const filters = root._dialog ? root._dialog.nameFilters : []
        let extensions = []
        for (let i = 0; i < filters.length; ++i) {
            const patterns = /\(([^)]*)\)/.exec(String(filters[i]))
            extensions = extensions.concat(root._plainExtensions(patterns ? patterns[1].split(/\s+/) : []))
        }
        return extensions
    }

    // The name with an extension of the chosen filter: one it has already is kept; another one is
    // replaced when `replace` is set (a name the dialog offers), else the filter's is added to it.
    function _nameInFormat(name, extensions, replace) {
        if (name === "" || extensions.length === 0)
            return name
        const dot = name.lastIndexOf(".")
        const extension = dot > 0 ? name.substring(dot + 1) : ""
        const lower = extension.toLowerCase()
        for (let i = 0; i < extensions.length; ++i) {
            if (extensions[i].toLowerCase() === lower)
                return name
        }
        const base = replace && /^[A-Za-z0-9]{1,8}$/.test(extension) ? name.substring(0, dot) : name
        return base + "." + extensions[0]
    }

    // Puts the name to offer into the dialog's name field, in the chosen format. The field's text
    // stays bound to the dialog's name (a file picked in the list shows there); the dialog takes
    // the field's name when its editing finishes, at the latest when Save is pressed.
    function _offerName() {
        if (!root._forSaving || !root._dialog || !root._dialog.visible)
            return
        const overlay = root.Overlay.overlay
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        if (!field)
            return
        const current = root._named(root._typed !== "" ? root._typed
                                                       : (root._offered !== "" ? root._offered : field.text))
        const offered = root._nameInFormat(current, root._chosenExtensions(), true)
        root._offered = ""
        root._typed = offered
        if (offered === field.text)
            return
        field.remove(0, field.length)
        field.insert(0, offered)
    }

    // A name saved takes the extension of the chosen filter ("Document files (*.docx)" gives
    // ".docx") unless it has it already, or one of another filter the dialog offers (a picture named
    // "shot.png" while the JPEG filter is chosen is saved as that PNG, not as "shot.png.jpg"); a
    // filter of any name adds none, but a name without any then takes the default suffix.
    function _withFilterSuffix(path) {
        if (!root._forSaving || path === "")
            return path
        const slash = path.lastIndexOf("/")
        const name = path.substring(slash + 1)
        const extensions = root._chosenExtensions()
        if (extensions.length > 0)
            return path.substring(0, slash + 1) +
                   root._nameInFormat(name, extensions.concat(root._offeredExtensions()), false)
        if (name.indexOf(".") >= 0)
            return path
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
        // A dialog whose name filters changed while it was closed opens in the working folder.
        if (root._dialog && root._openedIn.toString() !== "" &&
                root._dialog.currentFolder.toString() !== root._openedIn.toString())
            root._dialog.currentFolder = root._openedIn
        root._offerName()
        root._keepHighlightReadable(overlay)
        root._listTheFolderShown(overlay)
        root._keepThePick(overlay)
        root._makeRowsAtOnce(overlay)
        root._fitTheRows(overlay)
        root._followThePick(overlay)
        root._highlightThePick()
        root._keyboardToTheName(field)
        root._tabFromTheButtonsToTheParentFolder()
        root._takeTheTabKeys()
        if (!field || field === root._returnField)
            return
        root._returnField = field
        root._tabFromTheListToTheName(field)
        field.accepted.connect(() => Qt.callLater(() => {
            const button = root._acceptButton(field.parent)
            if (button && button.enabled)
                button.clicked()
        }))
        field.textEdited.connect(() => {
            root._typed = String(field.text).trim()
            root._highlightThePick()
            // An empty name saves nothing: Save is enabled again once a name is typed.
            const button = root._acceptButton(field.parent)
            if (button && root._forSaving)
                button.enabled = field.text.trim() !== ""
        })
        // A name offered in the field (not typed) reaches the dialog before it accepts.
        const accept = root._acceptButton(field.parent)
        if (accept)
            accept.pressedChanged.connect(() => {
                if (accept.pressed && root._forSaving && field.text.trim() !== "")
                    field.editingFinished()
            })
    }

    // A save dialog opens with the keyboard in its name field and the name offered selected: a name
    // typed at once replaces it, and Return saves under it. A dialog that opens a file leaves the
    // keyboard in its list.
    function _keyboardToTheName(field) {
        if (!root._forSaving || !field)
            return
        field.forceActiveFocus()
        field.selectAll()
    }

    // The list highlights what the dialog has picked, and nothing while it has picked nothing: the
    // list would make its first row the current one whenever it takes in a listing, which looked
    // picked (Open disabled all the same) and which Return in the list then chose. Opening, the
    // dialog's pick is the file (or folder) its accept button acts on; saving, it is that file only
    // while the name field names it (a name typed or offered instead is the one saved).
    function _highlightThePick() {
        const overlay = root.Overlay.overlay
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        const dialog = root._dialog
        if (!list || !list.model || list.model.indexOf === undefined || !dialog)
            return
        const chosen = root._pickedEntry()
        let row = chosen !== "" ? list.model.indexOf(chosen) : -1
        if (root._forSaving && row >= 0) {
            const field = root._findNamed(overlay, "fileNameTextField")
            if (!field || String(field.text).trim() !== root._fileNameOf(QmlUtils.urlToPath(chosen)))
                row = -1
        }
        if (list.currentIndex !== row)
            list.currentIndex = row
        // With nothing picked no row keeps the keyboard, which then stays with the list: Return in
        // a row chooses that row's file.
        if (row < 0 && list.contentItem) {
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const item = list.contentItem.children[i]
                if (item.focus && item.fileIsDir !== undefined)
                    item.focus = false
            }
        }
    }

    // The list makes a row the current one of its own whenever it takes in a listing (the first):
    // the highlight is then given back to what the dialog has picked.
    property var _highlightingList: null
    function _followThePick(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        if (!list || list === root._highlightingList)
            return
        root._highlightingList = list
        list.currentIndexChanged.connect(() => {
            if (root)
                Qt.callLater(root._highlightThePick)
        })
        // The dialog gives its pick's row the keyboard once the list has rows enough for it.
        list.countChanged.connect(() => {
            if (root && root._settling)
                Qt.callLater(root._settle)
        })
    }

    // The list makes the rows it shows, and those it keeps ready beyond its edges, at once, not
    // over the frames that follow: a folder gone to takes in a new listing (the list's model is
    // reset) whenever its files come, and a row of the old listing still being made then was
    // cancelled at its place in the old one, which the new one need not have ("DelegateModel::
    // cancel: index out range" from a folder of many files to one of few). The rows within as
    // much room beyond its edges as it kept ready before are made with those in view instead.
    function _makeRowsAtOnce(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        if (!list || list.cacheBuffer === undefined || list.cacheBuffer === 0)
            return
        const margin = list.cacheBuffer
        list.displayMarginBeginning = Math.max(list.displayMarginBeginning, margin)
        list.displayMarginEnd = Math.max(list.displayMarginEnd, margin)
        list.cacheBuffer = 0
    }

    // A folder's row shows no size (the dialog gave each folder the size of its entry on the disk);
    // a file's row shows its size as before (see _fitRow).
    property var _fittedList: null
    function _fitTheRows(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        if (!list || !list.contentItem || list === root._fittedList)
            return
        root._fittedList = list
        const content = list.contentItem
        const size = () => {
            if (!root)
                return
            for (let i = 0; i < content.children.length; ++i)
                root._fitRow(content.children[i])
        }
        content.childrenChanged.connect(size)
        size()
    }

    // A row of the list, once: its size label (the first text of its line of details, below its
    // name) shows a file's size only, and its clicks reach _clickedInList.
    function _fitRow(row) {
        if (!row || row.fileIsDir === undefined || row.fileSize === undefined || !row.contentItem)
            return
        const column = row.contentItem.children.length > 0 ? row.contentItem.children[0] : null
        const details = column && column.children.length > 1 ? column.children[1] : null
        const label = details && details.children.length > 0 ? details.children[0] : null
        if (!label || label.text === undefined || label.objectName === "fileDialogSizeLabel")
            return
        label.objectName = "fileDialogSizeLabel"
        label.text = Qt.binding(() => row.fileIsDir ? "" : (row.locale || Qt.locale()).formattedDataSize(row.fileSize))
        // A row Tab reaches without being the one picked (Return in it would choose its file,
        // though the list does not show it picked) is picked, opening; saving, Tab goes on to the
        // name field, which keeps the name typed there.
        if (row.activeFocusChanged !== undefined && row.highlighted !== undefined && row.focusReason !== undefined)
            row.activeFocusChanged.connect(() => {
                if (root && row.activeFocus && !row.highlighted)
                    Qt.callLater(root._rowReachedByTab, row)
            })
        if (row.clicked !== undefined)
            row.clicked.connect(() => {
                if (root)
                    root._clickedInList(row)
            })
    }

    function _rowReachedByTab(row) {
        if (!row || !row.activeFocus || row.highlighted || row.index === undefined
                || root._passingToTheParentFolder)
            return
        const forward = row.focusReason === Qt.TabFocusReason
        if (!forward && row.focusReason !== Qt.BacktabFocusReason)
            return
        const overlay = root.Overlay.overlay
        if (!root._forSaving) {
            const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
            if (list)
                list.currentIndex = row.index
            return
        }
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        if (forward && field)
            field.forceActiveFocus(Qt.TabFocusReason)
        else
            row.focus = false
    }

    // Tab from the list leads to the name field, saving (the dialog led it past the field to the
    // filter list): the field comes next after the list, then the filters and the buttons.
    property var _tabbedField: null
    property var _keyboardWasIn: null
    function _tabFromTheListToTheName(field) {
        const overlay = root.Overlay.overlay
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        const window = root.Window.window
        let filters = null
        for (let i = 0; field && field.parent && i < field.parent.children.length; ++i) {
            const item = field.parent.children[i]
            if (item.popup !== undefined && item.currentText !== undefined && item.focusReason !== undefined)
                filters = item
        }
        if (!list || !filters || !window || field === root._tabbedField)
            return
        root._tabbedField = field
        root._keyboardWasIn = window.activeFocusItem
        window.activeFocusItemChanged.connect(() => {
            if (!root)
                return
            const before = root._keyboardWasIn
            const now = window.activeFocusItem
            root._keyboardWasIn = now
            if (now !== filters || filters.focusReason !== Qt.TabFocusReason || !root._forSaving ||
                    !field.visible || !before)
                return
            // Once the filter list has taken the keyboard whole.
            for (let at = before; at; at = at.parent) {
                if (at === list) {
                    Qt.callLater(() => {
                        if (filters.activeFocus && field.visible)
                            field.forceActiveFocus(Qt.TabFocusReason)
                    })
                    return
                }
            }
        })
    }

    // Tab from the dialog's last enabled button leads to the button of the folder above, then to
    // the folders of its path and back to the list (or the name field). The dialog led it past
    // that button to the list or the name field where a button after it was disabled ("Open"
    // with nothing picked, "Save" with no name), so that the keyboard never reached it then.
    // The Tab keys within the dialog take their own way round (see _takeTheTabKeys); this keeps
    // the keyboard on that way where it comes by other means (from the path field).
    property var _tabbedWindow: null
    property var _keyboardBefore: null
    // Set while the keyboard is on its way there: the row it passes is not picked on the way.
    property bool _passingToTheParentFolder: false
    function _tabFromTheButtonsToTheParentFolder() {
        const window = root.Window.window
        if (!window || window === root._tabbedWindow)
            return
        root._tabbedWindow = window
        root._keyboardBefore = window.activeFocusItem
        window.activeFocusItemChanged.connect(() => {
            if (!root)
                return
            const before = root._keyboardBefore
            const now = window.activeFocusItem
            root._keyboardBefore = now
            const dialog = root._dialog
            const overlay = root.Overlay.overlay
            if (!dialog || !dialog.visible || !before || !now || !overlay || root._passingToTheParentFolder)
                return
            const box = root._findWith(overlay,
                                       item => typeof item.standardButton === "function" && !!item.contentModel)
            const bar = root._findWith(overlay, item => item.upButton !== undefined && !!item.dialog)
            const up = bar ? bar.upButton : null
            // From the folders of the path by Tab on to the list, opening (the dialog led it past
            // the list to the filter list); saving, the name field comes next as it is.
            const byTab = now.focusReason === undefined || now.focusReason === Qt.TabFocusReason
            if (bar && !root._forSaving && root._holds(bar, before) && !root._holds(bar, now)
                    && root._holds(overlay, now) && byTab) {
                const list = root._findNamed(overlay, "fileDialogListView")
                if (list && !root._holds(list, now)) {
                    root._passingToTheParentFolder = true
                    Qt.callLater(() => {
                        if (!root)
                            return
                        root._passingToTheParentFolder = false
                        if (dialog.visible && list.visible)
                            list.forceActiveFocus(Qt.TabFocusReason)
                    })
                }
                return
            }
            if (!box || !up || !up.visible || !up.enabled || now === up)
                return
            // From a button of the box by Tab (a click on a row or in the name field says so
            // otherwise; the list itself takes the keyboard by no click) to the list or the field.
            if (!root._holds(box, before) || root._holds(box, now) || root._holds(bar, now)
                    || !root._holds(overlay, now) || !byTab)
                return
            root._passingToTheParentFolder = true
            Qt.callLater(() => {
                if (!root)
                    return
                root._passingToTheParentFolder = false
                if (dialog.visible && up.visible && up.enabled)
                    up.forceActiveFocus(Qt.TabFocusReason)
            })
        })
    }

    // Tab goes round every control of the dialog in the order they show: the list, the name field
    // (saving), the filter list, the buttons at the foot as they stand, the button of the folder
    // above and the folders of its path, and back to the list; Shift+Tab the same way back. A
    // control that is disabled ("Open" with nothing picked, "Save" with no name) is passed over, and
    // the list takes the keyboard itself, not one of its rows, unless a row shows picked. Return on
    // a button reached so presses it, as Space does. (Qt's own order led from the filter list past
    // the buttons at the foot to the header, or to the list, and never reached some of them.)
    // Each control gets the keys when the keyboard first comes to it.
    property var _tabRingWindow: null
    property var _tabKeysIn: []
    function _takeTheTabKeys() {
        const window = root.Window.window
        if (!window)
            return
        if (window !== root._tabRingWindow) {
            root._tabRingWindow = window
            window.activeFocusItemChanged.connect(() => {
                if (root)
                    root._tabKeysFor(window.activeFocusItem)
            })
        }
        root._tabKeysFor(window.activeFocusItem)
    }

    // The item of the shown dialog that holds all its controls (below the overlay); null while the
    // dialog does not show.
    function _dialogItem() {
        const overlay = root.Overlay.overlay
        const list = overlay && root._dialog && root._dialog.visible ? root._findNamed(overlay, "fileDialogListView") : null
        if (!list)
            return null
        let top = list
        while (top.parent && top.parent !== overlay)
            top = top.parent
        return top
    }

    function _tabKeysFor(focused) {
        const top = focused ? root._dialogItem() : null
        if (!top || !root._holds(top, focused) || focused === top)
            return
        // The list itself is left its own keys (the arrow keys pick its rows): the Tab it lets pass
        // is taken by the item that holds it.
        const item = focused.objectName === "fileDialogListView" && focused.parent ? focused.parent : focused
        root._tabKeysIn = root._tabKeysIn.filter(at => !!at)
        if (root._tabKeysIn.indexOf(item) >= 0)
            return
        root._tabKeysIn.push(item)
        item.Keys.pressed.connect(event => {
            if (root)
                root._keyInDialog(item, event)
        })
    }

    function _keyInDialog(item, event) {
        const back = event.key === Qt.Key_Backtab ||
                (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
        const pressing = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
        const window = root.Window.window
        const focused = window ? window.activeFocusItem : null
        if ((!back && !pressing && event.key !== Qt.Key_Tab) || !root._dialog || !root._dialog.visible ||
                !focused || !root._holds(item, focused) ||
                (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return
        const ring = root._tabRing()
        const at = ring.findIndex(control => root._holds(control, focused))
        if (at < 0)
            return
        if (!pressing) {
            event.accepted = true
            root._tabTo(ring, at, back ? -1 : 1)
            return
        }
        const control = ring[at]
        if (control === focused && focused.clicked !== undefined && focused.checkable !== undefined &&
                focused.enabled) {
            event.accepted = true
            root._press(focused)
        }
    }

    // The keyboard goes to the next control of the ring that takes it, the way given.
    function _tabTo(ring, at, step) {
        const overlay = root.Overlay.overlay
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        for (let i = 1; i < ring.length; ++i) {
            const next = ring[(at + step * i + ring.length * ring.length) % ring.length]
            if (!next.visible || !next.enabled)
                continue
            const reason = step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason
            if (next === list) {
                // No row keeps the keyboard but the one shown picked.
                root._highlightThePick()
            }
            next.forceActiveFocus(reason)
            return
        }
    }

    // A button pressed from the keyboard, as a click does; the name in a save dialog's field
    // reaches the dialog first, as when Save is pressed with the mouse.
    function _press(button) {
        const overlay = root.Overlay.overlay
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        if (field && root._forSaving && button === root._acceptButton(field.parent) && field.text.trim() !== "")
            field.editingFinished()
        button.clicked()
    }

    // The dialog's controls in the order Tab goes round them.
    function _tabRing() {
        const overlay = root.Overlay.overlay
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        const box = overlay ? root._findWith(overlay,
                                             item => typeof item.standardButton === "function" && !!item.contentModel)
                            : null
        const bar = overlay ? root._findWith(overlay, item => item.upButton !== undefined && !!item.dialog) : null
        const ring = []
        if (list)
            ring.push(list)
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        if (field)
            ring.push(field)
        const footer = box ? box.parent : null
        for (let i = 0; footer && i < footer.children.length; ++i) {
            const item = footer.children[i]
            if (item.visible && item.popup !== undefined && item.currentText !== undefined)
                ring.push(item)
        }
        const buttons = []
        for (let j = 0; box && j < box.contentModel.count; ++j) {
            const button = box.contentModel.get(j)
            if (button && button.visible)
                buttons.push(button)
        }
        buttons.sort((a, b) => a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x)
        ring.push(...buttons)
        if (bar && bar.upButton && bar.upButton.visible)
            ring.push(bar.upButton)
        const crumbs = bar && bar.contentModel ? bar.contentModel : null
        for (let k = 0; crumbs && k < crumbs.count; ++k) {
            const crumb = crumbs.get(k)
            if (crumb && crumb.visible && crumb.clicked !== undefined && crumb.text !== undefined)
                ring.push(crumb)
        }
        return ring
    }

    // Whether the item is the container or lies within it.
    function _holds(container, item) {
        for (let at = item; at; at = at.parent) {
            if (at === container)
                return true
        }
        return false
    }

    // A file clicked in a save dialog's list is the one saved, also where the dialog had that file
    // already (left from the last time it showed): its name then stands in the name field again
    // instead of the name typed or offered there.
    function _clickedInList(row) {
        const dialog = root._dialog
        if (!root._forSaving || !dialog || row.fileIsDir || !String(row.file).startsWith("file:") ||
                dialog.selectedFile.toString() !== row.file.toString())
            return
        root._typed = ""
        root._picked = row.file
        const overlay = root.Overlay.overlay
        const field = overlay ? root._findNamed(overlay, "fileNameTextField") : null
        const name = root._fileNameOf(QmlUtils.urlToPath(row.file))
        if (field && field.text !== name) {
            field.remove(0, field.length)
            field.insert(0, name)
        }
        root._highlightThePick()
    }

    // The dialog's highlighted row keeps the text colour, for opening (no name field) as for
    // saving: white on the light highlight cannot be read.
    function _keepHighlightReadable(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        if (!list)
            return
        let top = list
        while (top.parent && top.parent !== overlay)
            top = top.parent
        top.palette.highlightedText = top.palette.text
    }

    // The dialog's list shows the files of the folder the dialog is in, whatever its name. The list's
    // model (Qt.labs.folderlistmodel, Qt 6.4) makes a local path of its folder's address and then
    // reads that path again as an address: in a folder named "run#3 50%?" the "#" starts a fragment,
    // a "?" a query and a "%" an escape, so the list showed another folder (the one before, or the
    // working folder) while the dialog named the right one. The list is given the folder's path
    // escaped once more, which that second reading turns back into the folder's own path; the files
    // it lists are named by their real paths. Other folders are given as the dialog names them.
    function _listTheFolderShown(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        const model = list ? list.model : null
        if (!model || model.folder === undefined || !root._dialog)
            return
        const dialog = root._dialog
        model.folder = Qt.binding(() => root._listingUrl(dialog.currentFolder))
    }

    // A file picked in the dialog's list stays the one chosen when the folder's listing changes.
    // The list's model (Qt.labs.folderlistmodel, Qt 6.4) takes in a folder whose files came or went
    // by removing all its rows and inserting the new listing; the list then makes its first row the
    // current one, and the dialog takes that row's file as the one chosen: a name picked in the
    // list became the folder's first one, which Save then replaced. Once the model has its new
    // listing (its count changed, or the rows' files did), the list is made to take it in at once,
    // and the file picked (or the name typed) is given back to the list, the dialog and its name
    // field. A picked file that has gone is kept by its name: saved anew, or reported missing.
    function _keepThePick(overlay) {
        const list = overlay ? root._findNamed(overlay, "fileDialogListView") : null
        const model = list ? list.model : null
        if (!model || model.countChanged === undefined || model === root._followedListing)
            return
        root._followedListing = model
        // The listing may outlive the chooser (its dialog goes after it): then nothing is kept.
        const relisted = () => {
            if (root)
                root._relisted(list)
        }
        model.countChanged.connect(relisted)
        model.dataChanged.connect(relisted)
    }

    function _relisted(list) {
        const dialog = root._dialog
        if (root._relisting || !list || !dialog || !dialog.visible)
            return
        root._relisting = true
        try {
            list.forceLayout()
            if (root._typed !== "")
                root._showTyped()
            else if (root._picked.toString() !== "")
                root._showPicked(list)
            root._highlightThePick()
        } finally {
            root._relisting = false
        }
    }

    // The name typed or offered stands in the name field again.
    function _showTyped() {
        const overlay = root.Overlay.overlay
        const field = root._forSaving && overlay ? root._findNamed(overlay, "fileNameTextField") : null
        // The field's edits set _typed as they go (its text empty between the two).
        const typed = root._typed
        if (!field || field.text === typed)
            return
        field.remove(0, field.length)
        field.insert(0, typed)
    }

    // The file picked is the list's current row and the dialog's file again, if it is in the folder
    // the dialog shows.
    function _showPicked(list) {
        const dialog = root._dialog
        const picked = root._picked
        const path = QmlUtils.urlToPath(picked)
        const folder = QmlUtils.urlToPath(dialog.currentFolder).replace(/\/+$/, "")
        if (path.substring(0, path.lastIndexOf("/")) !== folder)
            return
        const row = list.model.indexOf(picked)
        if (row < 0 && root._forSaving) {
            // Gone from the list, it is saved by its name, as one typed.
            root._typed = root._fileNameOf(path)
            root._showTyped()
        } else {
            if (row >= 0 && list.currentIndex !== row)
                list.currentIndex = row
            try {
                if (dialog.selectedFile.toString() !== picked.toString())
                    dialog.selectedFile = picked
            } catch (error) {
                console.warn("FileChooser:", error)
            }
        }
        root._picked = picked
    }

    // The address the dialog's list takes for the folder (see _listTheFolderShown).
    function _listingUrl(folder) {
        const path = QmlUtils.urlToPath(folder)
        if (!path.startsWith("/") || !/[#?%]/.test(path))
            return folder
        try {
            return QmlUtils.pathToUrl(path.split("/").map(encodeURIComponent).join("/"))
        } catch (error) {
            // A name no address can spell (a lone half of a surrogate pair): listed as Qt lists it.
            return folder
        }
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

    // The shown item at or below item that passes the test.
    function _findWith(item, test) {
        if (!item.visible)
            return null
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root._findWith(item.children[i], test)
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
        id: replaceComponent
        DestructiveDialog {
            property string path
            property var callback: null
            property bool folderInTheWay: false
            objectName: "fileReplaceConfirmation"
            title: folderInTheWay ? qsTr("Folder in the Way") : qsTr("Replace File")
            confirmActionText: folderInTheWay ? qsTr("Choose Again") : qsTr("Replace")
            onAccepted: {
                if (folderInTheWay)
                    root._chooseAgain(path, callback)
                else if (typeof callback === "function")
                    callback(path)
            }
            onRejected: root._chooseAgain(path, callback)
        }
    }

    Component {
        id: messageComponent
        MessageDialog {
            objectName: "fileChooserFailure"
            title: qsTr("File Dialog")
        }
    }
}
