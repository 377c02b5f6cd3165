import QtQuick
import QtTest
import dud.settings.devices

Item {
    id: top
    width: 900
    height: 900

    Component {
        id: externalPage
        ExternalDevicesPage {
            anchors.fill: parent
            deviceManager: _deviceManager
            deviceSelector: _deviceSelector
            externalDeviceList: _externalDeviceList
            externalDevicesController: _externalDevicesController
        }
    }

    Component {
        id: acmPage
        AcmPage {}
    }

    SignalSpy {
        id: closeSpy
        signalName: "closeRequested"
    }

    SignalSpy {
        id: hideSpy
        signalName: "aboutToHide"
    }

    TestCase {
        name: "AcmPage"
        when: windowShown

        function rowsOf(page, name) {
            const list = findChild(page, name)
            const rows = []
            for (let i = 0; i < list.count; ++i)
                rows.push(list.itemAtIndex(i))
            return rows
        }
        function valueOf(row) {
            return findChild(row, "characterizationValue").text
        }
        function actionsOf(page) {
            const actions = findChild(page, "characterizationSwitch").actions
            const result = []
            for (let i = 0; i < actions.length; ++i)
                result.push(actions[i])
            return result
        }
        function switchTexts(page) {
            return actionsOf(page).map(action => action.text)
        }
        function trigger(page, text) {
            const action = actionsOf(page).find(a => a.text === text)
            verify(action, text)
            action.trigger()
        }

        function test_1_withoutAModule() {
            const page = createTemporaryObject(acmPage, top, {acmDevice: null})
            compare(page.title, " #")
            compare(page.propertyList, null)
            compare(page.characterizationList, null)
            verify(!findChild(page, "eraseCard").visible)
            compare(findChild(page, "characterizationSwitch").actions.length, 0)
        }

        function test_2_moduleParametersCharacterizationsAndErasing() {
            bench.initializeExternals()
            const list = createTemporaryObject(externalPage, top)
            const deviceRows = findChild(list, "deviceRows")
            tryVerify(() => deviceRows.itemAtIndex(0) !== null)
            const item = deviceRows.itemAtIndex(0).deviceItem
            item.connectToDevice()
            tryVerify(() => item.deviceSerial === "00001001" && item.acmDeviceView.portCount > 0)
            const model = item.acmDeviceView.modelName
            const serial = item.acmDeviceView.serialNumber

            // A click on the module's row pushes its page.
            const page = list.openDevice(item)
            verify(page)
            compare(page.acmDevice, item)
            compare(page.title, model + " #00001001")

            tryCompare(findChild(page, "parameterRows"), "count", 6)
            const parameters = rowsOf(page, "parameterRows")
            compare(findChild(parameters[0], "rowTitle").text, "Model")
            compare(findChild(parameters[0], "parameterValue").text, model)

            // The factory characterization: its header rows, only the sweep row opens the segments.
            tryCompare(page.characterizationList, "characterizationPresent", true)
            compare(switchTexts(page), ["Factory", "User 1", "User 2", "User 3"])
            verify(findChild(page, "characterizationSwitch").actions[0].checked)
            verify(!findChild(page, "eraseCard").visible)
            tryVerify(() => findChild(page, "characterizationRows").count > 0)
            const header = rowsOf(page, "characterizationRows").map(row => findChild(row, "characterizationRow"))
            const tappable = header.filter(row => row.tappable)
            compare(tappable.length, 1)
            const sweepDialog = findChild(page, "sweepDialog")
            tappable[0].clicked()
            tryCompare(sweepDialog, "opened", true)
            const segments = sweepDialog.segmentModel.rowCount()
            compare(sweepDialog.title, segments === 0 ? "Empty" : segments === 1 ? "Linear" : "Segment")
            verify(findChild(sweepDialog.contentItem, "segmentTable"))
            compare(findChild(sweepDialog.contentItem, "segmentTable").rowCount, segments)
            findChild(sweepDialog.footer, "doneButton").clicked()
            tryCompare(sweepDialog, "visible", false)

            // An empty user slot: labels without values, nothing tappable, nothing to erase.
            trigger(page, "User 1")
            compare(page.characterizationList.characterizationIndex, 0)
            verify(findChild(page, "characterizationSwitch").actions[1].checked)
            verify(!findChild(page, "characterizationSwitch").actions[0].checked)
            tryCompare(page.characterizationList, "characterizationPresent", false)
            tryVerify(() => rowsOf(page, "characterizationRows").every(row => valueOf(row) === ""))
            verify(rowsOf(page, "characterizationRows").every(row => !findChild(row, "characterizationRow").tappable))
            verify(!findChild(page, "eraseCard").visible)

            // A user characterization is erased after the confirmation.
            verify(bench.storeUserCharacterization(model, serial, 1))
            trigger(page, "User 2")
            tryCompare(page.characterizationList, "characterizationPresent", true)
            tryCompare(findChild(page, "eraseCard"), "visible", true)
            const eraseDialog = findChild(page, "eraseDialog")
            findChild(page, "eraseButton").clicked()
            tryCompare(eraseDialog, "opened", true)
            compare(eraseDialog.title, "Erase Characterization")
            compare(eraseDialog.message, "Are you sure you want to erase this characterization?")
            compare(eraseDialog.confirmActionText, "Erase")
            eraseDialog.reject()
            verify(bench.hasCharacterization(model, serial, 1))
            findChild(page, "eraseButton").clicked()
            tryCompare(eraseDialog, "opened", true)
            eraseDialog.accept()
            tryCompare(page.characterizationList, "characterizationPresent", false)
            verify(!bench.hasCharacterization(model, serial, 1))
            tryCompare(findChild(page, "eraseCard"), "visible", false)

            // The module going away closes an open dialog and the page.
            trigger(page, "Factory")
            tryCompare(page.characterizationList, "characterizationPresent", true)
            tryVerify(() => rowsOf(page, "characterizationRows").some(row => findChild(row, "characterizationRow").tappable))
            rowsOf(page, "characterizationRows").map(row => findChild(row, "characterizationRow")).find(row => row.tappable).clicked()
            tryCompare(sweepDialog, "opened", true)
            closeSpy.target = page
            closeSpy.clear()
            hideSpy.target = sweepDialog
            hideSpy.clear()
            bench.removeExternals()
            tryCompare(closeSpy, "count", 1)
            compare(hideSpy.count, 1)
        }
    }
}
