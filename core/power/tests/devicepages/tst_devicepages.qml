import QtQuick
import QtTest
import dud.settings.devices

Item {
    id: top
    width: 900
    height: 700

    Component {
        id: vnaPage
        VnaDevicesPage {
            anchors.fill: parent
            deviceManager: _deviceManager
            deviceSelector: _deviceSelector
            connectorFunctionsHub: _connectorFunctionsHub
        }
    }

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
        id: sensorPage
        PowerSensorPage {}
    }

    Component {
        id: connectionView
        PowerSensorConnectionView {}
    }

    SignalSpy {
        id: closeSpy
        signalName: "closeRequested"
    }

    TestCase {
        name: "DevicePages"
        when: windowShown

        function test_1_vnaPageWithoutAnAnalyzer() {
            const page = createTemporaryObject(vnaPage, top)
            verify(page)
            const title = findChild(page, "selectedTitle")
            compare(title.text, "n/a, S/N n/a")
            compare(findChild(page, "selectedStatus").text, "Unavailable")
            const button = findChild(page, "selectedConnectButton")
            compare(button.text, "Connect")
            verify(!button.enabled)
            verify(!page.canOpenDeviceDetails)
        }

        function test_2_vnaPageFollowsTheSelectedAnalyzer() {
            const page = createTemporaryObject(vnaPage, top)
            bench.initializeSelector()
            const vna = _deviceSelector.selectedVna
            verify(vna)
            compare(findChild(page, "selectedTitle").text, vna.modelName + ", S/N " + vna.serialNumber)
            // Hot plug is on: the analyzer connects by itself.
            tryCompare(findChild(page, "selectedStatus"), "text", "Connected")
            const button = findChild(page, "selectedConnectButton")
            compare(button.text, "Disconnect")
            verify(page.canOpenDeviceDetails)

            // The check box mirrors and writes hot plug.
            const always = findChild(page, "alwaysConnectCheckBox")
            verify(always.checked)
            button.clicked()
            verify(!_deviceSelector.hotPlugVnaEnabled)
            verify(!always.checked)
            tryCompare(findChild(page, "selectedStatus"), "text", "Available")
            compare(button.text, "Connect")
            button.clicked()
            tryCompare(findChild(page, "selectedStatus"), "text", "Connected")

            // The details show the reference functions of the connected analyzer.
            const details = page.openDetails()
            verify(details)
            const external = findChild(details, "externalReference")
            verify(external)
            external.toggle()
            external.toggled()
            tryCompare(_connectorFunctionsHub.referenceIn, "enabled", true)
            verify(findChild(details, "internalReference").checked === false)
        }

        // The item named so in the devices table's cell of a row and column (null while not shown).
        function cellChild(table, row, column, name) {
            const cell = table.tableView.itemAtCell(Qt.point(column, row))
            return cell ? findChild(cell, name) : null
        }

        function test_3_listSwitchFiltersTheAnalyzers() {
            const page = createTemporaryObject(vnaPage, top)
            const filter = page.devicesFilter
            const table = findChild(page, "devicesTable")
            compare(table.rowCount, 0, "no analyzer is detected on a USB bus")
            findChild(page, "demoAction").trigger()
            tryVerify(() => table.rowCount > 1, 2000, "the demo analyzers are listed")
            tryVerify(() => table.activeModelIndex >= 0, 2000, "the selected model's row is known")
            const info = _deviceSelector.devicesList.data(_deviceSelector.devicesList.index(0, 0), 0)
            _deviceSelector.addToFavorites(info)
            findChild(page, "favoritesAction").trigger()
            verify(filter.showOnlyFavorite)
            tryCompare(table, "rowCount", 1)
            findChild(page, "searchField").text = "no such model"
            tryCompare(table, "rowCount", 0)
        }

        // A USB analyzer whose family the program cannot drive (its device object taken out) is listed, but as
        // unsupported.
        function test_6_unsupportedUsbAnalyzerIsListedAsSuch() {
            bench.takeOutDeviceObject("gok3168")
            verify(bench.plugUsbAnalyzer("gok3168", 77))
            verify(bench.plugUsbAnalyzer("hb6382", 1234))
            const page = createTemporaryObject(vnaPage, top)
            findChild(page, "detectedAction").trigger()
            const table = findChild(page, "devicesTable")
            const statusOf = serial => {
                for (let row = 0; row < table.rowCount; ++row) {
                    if (cellChild(table, row, 1, "rowSerial")?.text === serial)
                        return cellChild(table, row, 3, "rowStatus").text
                }
                return "no row"
            }
            tryVerify(() => statusOf("00000077") === "Unsupported", 2000, statusOf("00000077"))
            tryVerify(() => statusOf("00001234") === "Available", 2000, statusOf("00001234"))
            bench.unplugUsbAnalyzers()
            tryVerify(() => statusOf("00000077") === "no row" && statusOf("00001234") === "no row")
            bench.putBackDeviceObjects()
        }

        function test_5_addDevice() {
            const page = createTemporaryObject(vnaPage, top)
            _deviceSelector.hotPlugVnaEnabled = true
            const popup = page.openAddDevice()
            verify(popup)
            tryVerify(() => popup.opened)
            const add = findChild(popup.footer, "addButton")
            popup.builder.supportedDevices.activeIndex = -1
            verify(!popup.acceptable)
            verify(!add.enabled, "no model and no serial number yet")

            // The serial number takes 1 to 99999999 only.
            const serial = findChild(popup, "serialField")
            serial.text = "0"
            verify(!serial.acceptableInput)
            serial.text = "100000000"
            verify(!serial.acceptableInput)
            serial.text = "4242"
            compare(popup.builder.serial, "4242")
            verify(!popup.acceptable, "still no model")
            popup.builder.supportedDevices.activeIndex = 0
            verify(popup.acceptable)
            verify(add.enabled)

            // Without "Always connect" the device becomes a favourite, hot plug goes off and the
            // favourites are shown; nothing is selected.
            const before = _deviceSelector.selectedVna
            popup.accept()
            verify(!_deviceSelector.hotPlugVnaEnabled)
            compare(_deviceSelector.selectedVna, before)
            verify(page.devicesFilter.showOnlyFavorite)
            const table = findChild(page, "devicesTable")
            tryVerify(() => {
                for (let row = 0; row < table.rowCount; ++row) {
                    if (cellChild(table, row, 1, "rowSerial")?.text === "00004242")
                        return true
                }
                return false
            })
        }

        function test_4_externalDevices() {
            const page = createTemporaryObject(externalPage, top)
            verify(findChild(page, "noDevicesLabel").visible)
            verify(!findChild(page, "devicesCard").visible)

            const autoConnect = findChild(page, "autoConnectSwitch")
            verify(!autoConnect.checked)
            autoConnect.toggle()
            autoConnect.toggled()
            verify(_externalDevicesController.connectDevicesOnAdded)
            autoConnect.toggle()
            autoConnect.toggled()
            verify(!_externalDevicesController.connectDevicesOnAdded)

            bench.initializeExternals()
            const rows = findChild(page, "deviceRows")
            compare(rows.count, 4)
            verify(findChild(page, "devicesCard").visible)
            verify(!findChild(page, "noDevicesLabel").visible)
            tryVerify(() => rows.itemAtIndex(2) !== null)
            const sensor = rows.itemAtIndex(2)
            tryCompare(findChild(sensor, "deviceTitle"), "text", "Rohde & Schwarz NRPxx (PS-SIM-1) #00000101")
            compare(findChild(sensor, "deviceStatus").text, "Available")
            const connect = findChild(sensor, "connectButton")
            compare(connect.text, "Connect")
            verify(connect.enabled)
            connect.clicked()
            tryCompare(findChild(sensor, "deviceStatus"), "text", "Connected")
            compare(connect.text, "Disconnect")

            // The sensor's page zeroes it with the selected analyzer.
            const vna = _deviceSelector.selectedVna
            verify(vna)
            const details = createTemporaryObject(sensorPage, top, {sensorDevice: sensor.deviceItem, vna: vna})
            compare(details.title, "Rohde & Schwarz NRPxx (PS-SIM-1) #00000101")
            compare(findChild(details, "modelValue").text, "Rohde & Schwarz NRPxx (PS-SIM-1)")
            compare(findChild(details, "serialValue").text, "00000101")
            verify(!findChild(details, "zeroingStatus").visible)
            const zeroingButton = findChild(details, "zeroingButton")
            verify(zeroingButton.enabled)
            zeroingButton.clicked()
            verify(!zeroingButton.enabled)
            tryCompare(findChild(details, "zeroingText"), "text", "Completed", 10000)
            verify(findChild(details, "zeroingIcon").visible)
            verify(zeroingButton.enabled)
            compare(vna.rfOut, true)
            closeSpy.target = details

            // The last device going away hides the card and shows the label.
            bench.removeExternals()
            compare(rows.count, 0)
            verify(findChild(page, "noDevicesLabel").visible)
            tryCompare(closeSpy, "count", 1)
        }

        function test_5_sensorConnectionView() {
            const view = createTemporaryObject(connectionView, top)
            compare(view.implicitHeight, 72)
            compare(findChild(view, "sensorLabel").text, "Power Sensor")
            compare(findChild(view, "portLabel").text, "")
            view.portNumber = 2
            view.sensorName = "PS-SIM-1"
            compare(findChild(view, "portLabel").text, "Port 2")
            compare(findChild(view, "sensorLabel").text, "PS-SIM-1")
            compare(findChild(view, "sensorBox").width, 106)
        }
    }
}
