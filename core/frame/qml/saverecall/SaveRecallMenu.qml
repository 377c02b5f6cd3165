// Side menu "Save/Recall": the preset, the stored user states with their quick list, state
// files, the preset and start-up states, Touchstone data, trace data as CSV and reports.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core
import dud.coreutils
import dud.icons
import dud.menu

MenuRootLayout {
    id: root

    required property var channelController
    required property var touchstoneManager
    required property var csvManager
    required property var appState
    required property var reportManager
    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var storageStates: root.appState ? root.appState.storageStates : null
    readonly property int storageStatesCount: root._statesRevision >= 0 && root.storageStates
                                              ? root.storageStates.rowCount() : 0
    property int _statesRevision: 0

    // The names of the stored states in the application state's own order.
    function storedStateNames() {
        const names = []
        if (!root.storageStates)
            return names
        for (let row = 0; row < root.storageStates.rowCount(); ++row)
            names.push(root.storageStates.data(root.storageStates.index(row, 0)))
        return names
    }

    function showMessage(title, message) {
        messageDialog.title = title
        messageDialog.message = message
        messageDialog.open()
    }

    function saveState() {
        stateFileChooser.title = qsTr("Save state to file")
        stateFileChooser.chooseSave(path => root.appState.saveWhenIdle(path))
    }

    function recallState() {
        stateFileChooser.title = qsTr("Select state file to recall")
        stateFileChooser.chooseOpen(path => root.appState.requestRecallWhenIdle(path))
    }

    function deleteAllStates() {
        if (root.storageStatesCount > 0)
            deleteAllDialog.open()
    }

    // Picking the start-up type User takes the first stored state; without one nothing changes.
    function pickStartupType(type) {
        if (type === ApplicationState.User) {
            const names = root.storedStateNames()
            if (names.length === 0)
                return
            root.appState.startupStateName = names[0]
        }
        root.appState.startup = type
    }

    // The save dialog first; once accepted, the file.
    function saveTouchstone(caller) {
        PopupUtils.tryToPositionPopupBellowCaller(touchstoneSaveDialog, caller || root)
        touchstoneSaveDialog.open()
    }

    function chooseTouchstoneSaveFile() {
        const ports = root.touchstoneManager.saveMappingCollection.size
        const channel = touchstoneSaveDialog.selectedChannel
        touchstoneFileChooser.title = qsTr("Save Data to Touchstone file")
        touchstoneFileChooser.nameFilters = [qsTr("S-parameters data files (*.s%1p)").arg(ports)]
        touchstoneFileChooser.chooseSave(path => root.touchstoneManager.requestSaveDataToTouchstone(path, channel))
    }

    property var _recallCaller: null

    function recallTouchstone(caller) {
        root._recallCaller = caller || null
        touchstoneFileChooser.title = qsTr("Recall Data from Touchstone file")
        touchstoneFileChooser.nameFilters = [qsTr("S-parameters data files (*.s*p)")]
        touchstoneFileChooser.chooseOpen(path => root.recallTouchstoneFile(path))
    }

    function recallTouchstoneFile(path) {
        const title = qsTr("Touchstone Recall Error")
        switch (root.touchstoneManager.recallDataFromTouchstone(path)) {
        case Touchstone.FileValidity.Valid:
            PopupUtils.tryToPositionPopupBellowCaller(touchstoneRecallDialog, root._recallCaller || root)
            touchstoneRecallDialog.open()
            return
        case Touchstone.FileValidity.Invalid:
            root.showMessage(title, qsTr("Failed to open file. The file is missing, corrupted, or in an invalid format."
                                         + "Please make sure it conforms to the Touchstone format."))
            break
        case Touchstone.FileValidity.FilePortsMoreThanVna:
            root.showMessage(title, qsTr("Failed to load file. The Touchstone file specifies more ports than the "
                                         + "connected device supports."))
            break
        default:
            root.showMessage(title, qsTr("Unknown Error"))
            break
        }
        root.touchstoneManager.clearRecallData()
    }

    // The recalled data goes to the active channel with the manager's destination and mapping.
    function recallTouchstoneData() {
        switch (root.touchstoneManager.checkRecallData(root.channel)) {
        case Touchstone.DataValidity.PortsMismatch:
            root.showMessage(qsTr("Touchstone Recall Error"),
                             qsTr("The data from Touchstone file is not loaded to memory trace due to ports mismatch."))
            root.touchstoneManager.clearRecallData()
            break
        case Touchstone.DataValidity.Invalid:
            console.warn("Invalid data")
            root.touchstoneManager.clearRecallData()
            break
        default: {
            // The channel says why it could not take the data.
            const refused = root.touchstoneManager.recallDataToChannel(root.channel,
                                                                      Touchstone.DataRecallStrategy.SetupAsChannel)
            if (refused.length > 0)
                root.showMessage(qsTr("Touchstone Recall Error"), refused)
            break
        }
        }
    }

    function saveCsv(caller) {
        PopupUtils.tryToPositionPopupBellowCaller(csvSaveDialog, caller || root)
        csvSaveDialog.open()
    }

    function chooseCsvFile() {
        const channel = csvSaveDialog.selectedChannel
        csvFileChooser.title = qsTr("Save Data to .CSV file")
        csvFileChooser.chooseSave(path => root.csvManager.requestSaveDataToCSV(path, channel))
    }

    // A report that failed says why; a print preview closed without printing is no error.
    function reportFailed(done) {
        const message = root.reportManager.failureMessage(done)
        if (message.length > 0)
            root.showMessage(qsTr("Report Creation Error"), message)
    }

    function saveReport() {
        switch (root.reportManager.reportType) {
        case ReportManager.ReportType.Template:
        case ReportManager.ReportType.Word:
            reportFileChooser.title = qsTr("Save report as docx")
            reportFileChooser.nameFilters = [qsTr("Document files (*.docx)")]
            reportFileChooser.chooseSave(path => root.reportFailed(root.reportManager.saveAsDocx(path)))
            break
        case ReportManager.ReportType.Printer:
            root.reportFailed(root.reportManager.printWithPreview())
            break
        case ReportManager.ReportType.Image:
            reportFileChooser.title = qsTr("Save report as image")
            reportFileChooser.nameFilters = [qsTr("PNG Image (*.png)"), qsTr("JPEG Image (*.jpg *.jpeg)"),
                                             qsTr("Windows Bitmap (*.bmp)")]
            reportFileChooser.chooseSave(path => root.reportFailed(root.reportManager.saveAsImage(path)))
            break
        case ReportManager.ReportType.ImageViewer:
            root.reportFailed(root.reportManager.openImageOnViewer())
            break
        default:
            console.warn("Unknown Report Type")
            break
        }
    }

    MenuGroupBox {
        Dud.Button {
            objectName: "presetButton"
            Layout.fillWidth: true
            text: qsTr("Preset")
            Dud.DudControls.colorStyle: Dud.DudControls.Green
            onClicked: presetDialog.open()
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("User States")
        collapsed: false

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Dud.Button {
                objectName: "quickSaveButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Quick Save")
                onClicked: root.appState.saveToStorageWhenIdle()
            }
            Dud.Button {
                objectName: "deleteAllButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Delete All")
                Dud.DudControls.colorStyle: Dud.DudControls.Red
                onClicked: root.deleteAllStates()
            }
        }
        QuickStates {
            id: quickStates
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            appState: root.appState
            stateSaveRecallDialog: stateFileChooser
            messageDialog: messageDialog
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Dud.Button {
                objectName: "saveStateButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Save State...")
                onClicked: root.saveState()
            }
            Dud.Button {
                objectName: "recallStateButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Recall State...")
                onClicked: root.recallState()
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Preset State Config")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Type")
            SegmentSwitch {
                objectName: "presetTypeSwitch"
                Action {
                    text: qsTr("Default")
                    checkable: true
                    checked: !!root.appState && root.appState.presetStateName.length === 0
                    onTriggered: root.appState.resetPresetState()
                }
                Action {
                    text: qsTr("User")
                    checkable: true
                    checked: !!root.appState && root.appState.presetStateName.length > 0
                    onTriggered: {
                        const names = root.storedStateNames()
                        if (names.length > 0)
                            root.appState.setPresetState(names[0])
                    }
                }
            }
        }
        MenuRowLayout {
            visible: !!root.appState && root.appState.presetStateName.length > 0
            labelText: qsTr("State")
            StoredStateComboBox {
                objectName: "presetStateComboBox"
                model: root.storageStates
                stateName: root.appState ? root.appState.presetStateName : ""
                onStateMissing: root.appState.resetPresetState()
                onActivated: root.appState.setPresetState(currentText)
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Start State Config")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Type")
            EnumSegmentSwitch {
                objectName: "startupTypeSwitch"
                model: [
                    { text: qsTr("Default"), value: ApplicationState.Default },
                    { text: qsTr("Recent"), value: ApplicationState.Recent },
                    { text: qsTr("User"), value: ApplicationState.User }
                ]
                value: root.appState ? root.appState.startup : -1
                onValueModified: value => root.pickStartupType(value)
            }
        }
        MenuRowLayout {
            visible: !!root.appState && root.appState.startup === ApplicationState.User
            labelText: qsTr("State")
            StoredStateComboBox {
                objectName: "startupStateComboBox"
                model: root.storageStates
                stateName: root.appState ? root.appState.startupStateName : ""
                onStateMissing: {
                    if (root.appState.startup !== ApplicationState.User)
                        return
                    root.appState.startup = ApplicationState.Recent
                    root.appState.resetUserStartupState()
                }
                onActivated: root.appState.startupStateName = currentText
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Touchstone Data")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr(".sNp")
            RowLayout {
                spacing: 4
                Dud.Button {
                    id: saveTouchstoneButton
                    objectName: "saveTouchstoneButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("Save...")
                    enabled: root.channel !== null
                    onClicked: root.saveTouchstone(saveTouchstoneButton)
                }
                Dud.Button {
                    id: recallTouchstoneButton
                    objectName: "recallTouchstoneButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("Recall...")
                    enabled: root.channel !== null
                    onClicked: root.recallTouchstone(recallTouchstoneButton)
                }
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Trace Data")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr(".CSV")
            Dud.Button {
                id: saveCsvButton
                objectName: "saveCsvButton"
                text: qsTr("Save...")
                enabled: root.channel !== null
                onClicked: root.saveCsv(saveCsvButton)
            }
        }
    }

    MenuCollapsableGroupBox {
        title: qsTr("Report")
        collapsed: false

        MenuRowLayout {
            labelText: qsTr("Format")
            RowLayout {
                spacing: 4
                FlatComboBox {
                    objectName: "reportTypeComboBox"
                    Layout.fillWidth: true
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { text: qsTr("MS Word"), value: ReportManager.ReportType.Word },
                        { text: qsTr("MS Template"), value: ReportManager.ReportType.Template },
                        { text: qsTr("Image Viewer"), value: ReportManager.ReportType.ImageViewer },
                        { text: qsTr("Image"), value: ReportManager.ReportType.Image },
                        { text: qsTr("Printer"), value: ReportManager.ReportType.Printer }
                    ]
                    // The entry of the report type (an enumeration, compared as a number).
                    currentIndex: {
                        if (!root.reportManager)
                            return -1
                        for (let i = 0; i < model.length; ++i) {
                            if (Number(model[i].value) === Number(root.reportManager.reportType))
                                return i
                        }
                        return -1
                    }
                    onActivated: root.reportManager.reportType = currentValue
                }
                Dud.ToolButton {
                    objectName: "reportSettingsButton"
                    icon.source: Icons.settingsButton
                    icon.width: 16
                    icon.height: 16
                    onClicked: reportSettingsLoader.displayComponent()
                }
            }
        }
        MenuRowLayout {
            labelText: qsTr("Report")
            Dud.Button {
                objectName: "saveReportButton"
                text: qsTr("Save...")
                onClicked: root.saveReport()
            }
        }
    }

    // The dialogs of the menu: no row of their own (a hidden item does not show).
    Item {
        id: dialogs
        objectName: "dialogs"
        visible: false
        Layout.preferredHeight: 0

        Connections {
            target: root.storageStates
            function onRowsInserted() { ++root._statesRevision }
            function onRowsRemoved() { ++root._statesRevision }
            function onModelReset() { ++root._statesRevision }
            function onDataChanged() { ++root._statesRevision }
        }
        FileChooser {
            id: stateFileChooser
            objectName: "stateFileChooser"
            folderKey: "states"
            defaultSuffix: "sta"
            nameFilters: [qsTr("Application State File") + " (*.sta)", qsTr("All Files (*)")]
        }
        FileChooser {
            id: touchstoneFileChooser
            objectName: "touchstoneFileChooser"
            folderKey: "touchstone_data"
            nameFilters: [qsTr("S-parameters data files (*.s*p)")]
        }
        FileChooser {
            id: csvFileChooser
            objectName: "csvFileChooser"
            folderKey: "csv_data"
            defaultSuffix: "csv"
            nameFilters: [qsTr("CSV files (*.csv)"), qsTr("All Files (*)")]
        }
        FileChooser {
            id: reportFileChooser
            objectName: "reportFileChooser"
            folderKey: "reports"
        }
        DestructiveDialog {
            id: presetDialog
            objectName: "presetDialog"
            title: qsTr("Preset")
            message: qsTr("Are you sure you want to reset the analyzer settings?")
            confirmActionText: qsTr("Preset")
            onAccepted: root.appState.presetWhenIdle()
        }
        DestructiveDialog {
            id: deleteAllDialog
            objectName: "deleteAllDialog"
            title: qsTr("Delete All States")
            message: qsTr("Are you sure you want to delete all states from the list?")
            onAccepted: root.appState.removeAllFromStorage()
        }
        MessageDialog {
            id: messageDialog
            objectName: "messageDialog"
            modal: true
            parent: Overlay.overlay
            anchors.centerIn: parent
            onClosed: {
                messageDialog.title = ""
                messageDialog.message = ""
            }
        }
        TouchstoneSaveDialog {
            id: touchstoneSaveDialog
            channelController: root.channelController
            touchstoneManager: root.touchstoneManager
            onAccepted: root.chooseTouchstoneSaveFile()
        }
        TouchstoneRecallDialog {
            id: touchstoneRecallDialog
            channelController: root.channelController
            touchstoneManager: root.touchstoneManager
            onAccepted: root.recallTouchstoneData()
            onRejected: root.touchstoneManager.clearRecallData()
        }
        CsvSaveDialog {
            id: csvSaveDialog
            channelController: root.channelController
            csvManager: root.csvManager
            onAccepted: root.chooseCsvFile()
        }
        DialogLoader {
            id: reportSettingsLoader
            objectName: "reportSettingsLoader"
            dialogComponent: Component {
                SaveRecallSettingsDialog {
                    reportManager: root.reportManager
                }
            }
        }
    }
}
