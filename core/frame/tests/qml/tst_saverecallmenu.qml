import QtQuick
import QtQuick.Controls
import QtTest
import dud.core
import dud.saverecall

Item {
    id: scene
    width: 400
    height: 1400

    Component {
        id: menuComponent
        SaveRecallMenu {
            width: 360
            channelController: _channelController
            touchstoneManager: _touchstoneManager
            csvManager: _csvManager
            appState: _applicationState
            reportManager: _reportManager
        }
    }

    TestCase {
        id: test
        name: "SaveRecallMenu"
        when: windowShown

        property var menu: null

        function init() {
            // A recall or preset of the previous test ends first: saving waits for it.
            tryVerify(() => !_testHelper.isOperationRunning(), 20000)
            _testHelper.clearStoredStates()
            _applicationState.resetPresetState()
            _applicationState.startup = ApplicationState.Recent
            menu = createTemporaryObject(menuComponent, scene)
            verify(menu)
        }

        function names() {
            return menu.storedStateNames()
        }

        function quickTable() {
            return findChild(menu, "quickStatesTable")
        }

        function test_deleteAllWithoutStatesOpensNothing() {
            mouseClick(findChild(menu, "deleteAllButton"))
            verify(!findChild(menu, "deleteAllDialog").opened)
            mouseClick(findChild(menu, "quickSaveButton"))
            compare(names(), ["State"])
            mouseClick(findChild(menu, "deleteAllButton"))
            const dialog = findChild(menu, "deleteAllDialog")
            tryVerify(() => dialog.opened)
            dialog.accept()
            tryCompare(menu, "storageStatesCount", 0)
        }

        function test_quickSavesGetUniqueNamesAndTheQuickListFollows() {
            const table = quickTable()
            verify(findChild(menu, "noStatesLabel").visible)
            for (const expected of ["State", "State (1)", "State (2)"]) {
                mouseClick(findChild(menu, "quickSaveButton"))
                verify(names().indexOf(expected) >= 0, expected)
            }
            tryCompare(table, "rowCount", 3)
            verify(!findChild(menu, "noStatesLabel").visible)
            // Oldest first: the order of saving.
            const quick = table.parent
            compare(quick.stateAt(0), "State")
            compare(quick.stateAt(2), "State (2)")

            // A state that another program puts into the folder shows up.
            verify(_testHelper.dropStoredState("State", "Dropped"))
            tryCompare(table, "rowCount", 4, 3000)
            _applicationState.removeFromStorage("State (1)")
            tryCompare(table, "rowCount", 3)
        }

        function test_startupTypeUserNeedsAStoredState() {
            const typeSwitch = findChild(menu, "startupTypeSwitch")
            typeSwitch.valueModified(ApplicationState.User)
            compare(_applicationState.startup, ApplicationState.Recent)

            _applicationState.saveToStorage("Zeta")
            _applicationState.saveToStorage("Alpha")
            typeSwitch.valueModified(ApplicationState.User)
            compare(_applicationState.startup, ApplicationState.User)
            compare(_applicationState.startupStateName, names()[0],
                    "the first name of the list's own order")
            const combo = findChild(menu, "startupStateComboBox")
            tryCompare(combo, "currentText", _applicationState.startupStateName)

            // Deleting the start-up state falls back to Recent.
            _applicationState.removeFromStorage(_applicationState.startupStateName)
            tryCompare(_applicationState, "startup", ApplicationState.Recent)
            compare(_applicationState.startupStateName, "")
        }

        function test_deletingThePresetStateFallsBackToTheFactoryPreset() {
            _applicationState.saveToStorage("v1.2 bench")
            _applicationState.saveToStorage("Other")
            _applicationState.setPresetState("v1.2 bench")
            compare(_applicationState.presetStateName, "v1.2 bench")
            const combo = findChild(menu, "presetStateComboBox")
            tryCompare(combo, "currentText", "v1.2 bench")
            // Time itself under test: the combo box showing the name writes nothing back that
            // would cut the name at its dot, however long it stays shown.
            wait(50)
            compare(_applicationState.presetStateName, "v1.2 bench", "a name with a dot is kept")

            _applicationState.removeFromStorage("v1.2 bench")
            tryCompare(_applicationState, "presetStateName", "")
        }

        function test_viewInfoShowsTheArchiveComment() {
            _applicationState.saveToStorage("Info")
            const table = quickTable()
            tryCompare(table, "rowCount", 1)
            const quick = table.parent
            quick.openContextMenu("Info")
            const item = findChild(quick, "viewInfoItem")
            verify(item)
            item.triggered()
            const dialog = findChild(menu, "messageDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "State Info")
            verify(dialog.message.startsWith("Application version: "))
            verify(dialog.message.indexOf("VNA: hb6382") >= 0)
            dialog.close()
            tryCompare(dialog, "message", "")
        }

        function test_recallConfirmationRecallsTheState() {
            _applicationState.saveToStorage("One")
            _channelController.addChannel()
            const before = _testHelper.channelCount()
            const quick = quickTable().parent
            tryCompare(quickTable(), "rowCount", 1)
            quick.openRecall("One")
            const dialog = findChild(quick, "recallConfirmationDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Recall State: One")
            dialog.accept()
            tryVerify(() => !_testHelper.isOperationRunning(), 20000)
            tryVerify(() => _testHelper.channelCount() === before - 1, 20000)
        }

        function test_presetAsksFirst() {
            _channelController.addChannel()
            verify(_testHelper.channelCount() > 1)
            mouseClick(findChild(menu, "presetButton"))
            const dialog = findChild(menu, "presetDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.message, "Are you sure you want to reset the analyzer settings?")
            dialog.accept()
            tryVerify(() => _testHelper.channelCount() === 1, 20000)
        }

        function test_reportSettingsDialogEditsTheReportManager() {
            const combo = findChild(menu, "reportTypeComboBox")
            combo.currentIndex = 3
            combo.activated(3)
            compare(_reportManager.reportType, ReportManager.ReportType.Image)
            mouseClick(findChild(menu, "reportSettingsButton"))
            const loader = findChild(menu, "reportSettingsLoader")
            tryVerify(() => loader.item && loader.item.opened)
            const paint = findChild(loader.item.contentItem, "paintModeComboBox")
            paint.currentIndex = 2
            paint.activated(2)
            compare(_reportManager.paintMode, ReportManager.PaintMode.BlackWhite)
            const invert = findChild(loader.item.contentItem, "invertImageSwitch")
            const inverted = _reportManager.invertImage
            mouseClick(invert)
            compare(_reportManager.invertImage, !inverted)
            loader.item.reject()
            tryCompare(loader, "active", false)
        }

        function test_touchstoneRecallOfAMissingFileShowsItsError() {
            menu.recallTouchstoneFile("/nonexistent/file.s2p")
            const dialog = findChild(menu, "messageDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Touchstone Recall Error")
            verify(dialog.message.startsWith("Failed to open file."))
            dialog.close()
        }

        function test_touchstoneSaveDialogChoosesThePorts() {
            const button = findChild(menu, "saveTouchstoneButton")
            verify(button.enabled)
            mouseClick(button)
            const dialog = findChild(menu, "touchstoneSaveDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Save .sNp")
            const selection = _touchstoneManager.saveStorage
            compare(selection.size, 2)
            selection.deselectAll()
            const save = findChild(dialog.footer, "touchstoneSaveButton")
            verify(!save.enabled)
            const first = findChild(dialog.contentItem, "portCheckBox1")
            verify(first)
            mouseClick(first)
            compare(selection.selectedCount, 1)
            verify(save.enabled)
            const all = findChild(dialog.contentItem, "selectAllPortsButton")
            compare(all.text, "Select All Ports")
            mouseClick(all)
            verify(selection.filled)
            compare(all.text, "Unselect")
            dialog.reject()
        }

        function test_touchstoneRecallGoesThroughItsDialog() {
            const path = _testHelper.writeTextFile("dut.s2p",
                "# Hz S RI R 50\n1e9 0.1 0 0.9 0 0.9 0 0.1 0\n2e9 0.2 0 0.8 0 0.8 0 0.2 0\n")
            menu.recallTouchstoneFile(path)
            const dialog = findChild(menu, "touchstoneRecallDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Recall .s2p")
            verify(findChild(dialog.footer, "touchstoneRecallButton").enabled)
            dialog.accept()
            tryVerify(() => !dialog.visible)
            verify(!findChild(menu, "messageDialog").opened)
            compare(_touchstoneManager.recallMappingCollection.filePortCount, 0, "the recalled data was used up")
        }

        function test_csvDialogEditsTheManager() {
            mouseClick(findChild(menu, "saveCsvButton"))
            const dialog = findChild(menu, "csvSaveDialog")
            tryVerify(() => dialog.opened)
            const scope = findChild(dialog.contentItem, "csv_scope")
            scope.currentIndex = 1
            scope.activated(1)
            compare(_csvManager.scope, CSV.Scope.ActiveTrace)
            const header = findChild(dialog.contentItem, "csvHeaderSwitch")
            const shown = _csvManager.showHeader
            mouseClick(header)
            compare(_csvManager.showHeader, !shown)
            dialog.reject()
        }
    }
}
