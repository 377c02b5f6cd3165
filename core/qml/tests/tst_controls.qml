// Switches, labels, status lines, the debouncer and model watcher, popups, tables and tabs.
import QtQuick
import QtQuick.Controls
import QtTest
import dud.components
import dud.components.form as Form
import dud.components.impl as Impl
import dud.coreutils
import dud.icons
import dud.menu as DudMenu
import dud.tables
import dud.tabs
import dud.units

Item {
    id: page
    width: 800
    height: 600

    ArrowSwitch {
        id: arrows
        width: 120
        model: ["a", "b", "c"]
    }
    SignalSpy {
        id: arrowSpy
        target: arrows
        signalName: "valueChanged"
    }

    EnumSegmentSwitch {
        id: enumSwitch
        y: 40
        width: 200
        model: [{ text: "One", value: 1 }, { text: "Two", value: 2 }]
        value: 1
    }
    SignalSpy {
        id: enumSpy
        target: enumSwitch
        signalName: "valueModified"
    }

    StatusLine {
        id: status
        y: 80
        width: 300
        text: "<b>bold</b>"
    }

    VnaConnectionStatusLabel {
        id: connection
        y: 110
        connectionState: 42
    }

    UnitLabel {
        id: unitLabel
        y: 130
    }

    Debouncer {
        id: debouncer
        delayMs: 40
    }
    SignalSpy {
        id: debounceSpy
        target: debouncer
        signalName: "triggered"
    }

    ListModel {
        id: listModel
        ListElement { name: "Cable"; value: 1 }
    }
    ModelContentWatcher {
        id: watcher
        model: listModel
        valueRole: "value"
    }
    SignalSpy {
        id: watcherSpy
        target: watcher
        signalName: "modelContentChanged"
    }

    DudMenu.CollapsableGroupBox {
        id: group
        x: 400
        width: 300
        title: "Group"
        Rectangle {
            id: groupContent
            width: 100
            height: 50
        }
    }

    DudMenu.RangeSelector {
        id: range
        x: 400
        y: 120
        width: 300
        start: 1
        stop: 2
        center: 1.5
        span: 1
        unitType: UnitType.Hertz
    }

    Form.LabeledRow {
        id: labeledRow
        y: 160
        width: 300
        size: Form.BaseRow.Small
        title: "Title"
        subtitle: "Subtitle"
    }

    Rectangle {
        id: overlay
        y: 200
        width: 400
        height: 100
        Rectangle {
            id: clamped
            width: 100
            height: 20
            OverlayClamper {}
        }
    }

    ListModel {
        id: tableModel
        ListElement { display: "r0" }
        ListElement { display: "r1" }
        ListElement { display: "r2" }
        ListElement { display: "r3" }
        ListElement { display: "r4" }
        ListElement { display: "r5" }
    }
    BaseTable {
        id: table
        y: 320
        width: 400
        height: 120
        model: tableModel
        TableColumn { width: 100 }
        TableColumn { width: 120 }
        TableColumn { minWidth: 50 }
    }

    TabView {
        id: tabs
        x: 420
        y: 320
        width: 360
        height: 200
        TabPage { id: tab1; title: "One"; Rectangle { color: "red" } }
        TabPage { id: tab2; title: "Two"; Rectangle { color: "green" } }
        TabPage { id: tab3; title: "Three"; Rectangle { color: "blue" } }
    }

    Component {
        id: dialogComponent
        ConfirmationDialog {
            message: "Delete <i>x</i>?"
        }
    }
    DialogLoader {
        id: dialogLoader
        dialogComponent: dialogComponent
    }

    ListModel {
        id: standards
        ListElement { name: "Cable" }
        ListElement { name: "ABC" }
        ListElement { name: "Load" }
    }
    Impl.SearchBox {
        id: searchBox
        x: 420
        y: 250
        width: 118
        sourceModel: standards
        textRole: "name"
        valueRole: "name"
    }

    RunIndicator {
        id: runIndicator
        y: 450
        animationLag: 200
        text: "Run"
    }

    FrameAlignedValue {
        id: aligned
        maximumDelay: 100
        value: 0
    }
    FrameAlignedValue {
        id: alignedWhileChartsRedraw
        maximumDelay: 100
        whileChartsRedraw: true
        value: 0
    }

    Button {
        id: bottomButton
        x: 10
        y: 570
        width: 80
        height: 24
    }
    Popup {
        id: placedPopup
        width: 100
        height: 100
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_arrowSwitch() {
            arrows.setCurrentValue("c")
            compare(arrows.currentIndex, 2)
            compare(arrowSpy.count, 0)
            mouseClick(arrows, arrows.width - 10, arrows.height / 2)
            compare(arrows.currentValue, "a")
            mouseClick(arrows, 10, arrows.height / 2)
            compare(arrows.currentValue, "c")
            mouseClick(arrows, 10, arrows.height / 2)
            compare(arrows.currentValue, "b")
            compare(arrowSpy.count, 3)
            arrows.model = ["x", "y"]
            compare(arrows.currentIndex, -1)
            compare(arrows.currentText, "")
            compare(arrowSpy.count, 3)
            arrows.model = ["only"]
            mouseClick(arrows, arrows.width - 10, arrows.height / 2)
            compare(arrows.currentIndex, -1)
            arrows.model = ["a", "b", "c"]
        }

        function test_enumSegmentSwitch() {
            compare(enumSwitch.actions.length, 2)
            verify(enumSwitch.actions[0].checked)
            enumSwitch.actions[1].trigger()
            compare(enumSpy.count, 1)
            compare(enumSpy.signalArguments[0][0], 2)
        }

        function test_statusLineShowsTagsAsTyped() {
            const label = findChild(status, "statusText")
            compare(label.textFormat, Text.PlainText)
            compare(label.text, "<b>bold</b>")
            status.text = ""
            verify(!status.visible)
            status.text = "x"
        }

        function test_connectionLabel() {
            compare(connection.text, "Unavailable")
            connection.connectionState = 3
            compare(connection.text, "Connected")
            connection.connectionState = 42
        }

        function test_unitTexts_data() {
            return [
                { tag: "1 GHz", value: 1e9, unit: UnitType.Hertz, precision: 0, text: "1 GHz" },
                { tag: "-3.5 dBm", value: -3.5, unit: UnitType.DecibelMilliwatt, precision: 1, text: "-3.5 dBm" },
                { tag: "250 ps", value: 250e-12, unit: UnitType.Second, precision: 0, text: "250 ps" }
            ]
        }

        function test_unitTexts(data) {
            unitLabel.value = data.value
            unitLabel.unitType = data.unit
            unitLabel.precision = data.precision
            compare(unitLabel.text, data.text)
            fuzzyCompare(UnitFormatter.valueFromString(data.text, 12), data.value, Math.abs(data.value) * 1e-12)
        }

        function test_debouncerPassesTheNewestOnce() {
            debounceSpy.clear()
            debouncer.trigger(1)
            debouncer.trigger(2)
            debouncer.trigger(3)
            compare(debounceSpy.count, 0)
            tryCompare(debounceSpy, "count", 1)
            compare(debounceSpy.signalArguments[0][0], 3)
            debouncer.trigger(4)
            debouncer.trigger(5)
            debouncer.flush()
            compare(debounceSpy.count, 2)
            compare(debounceSpy.signalArguments[1][0], 5)
            // Time itself under test: longer than the debouncer's period, nothing more comes.
            wait(80)
            compare(debounceSpy.count, 2)
            debouncer.trigger(6)
            debouncer.cancel()
            // Time itself under test: a cancelled trigger never fires, even after the period.
            wait(80)
            compare(debounceSpy.count, 2)
        }

        function test_watcherOncePerTurn() {
            wait(0) // lets the events already queued run before the spy counts
            watcherSpy.clear()
            for (let i = 0; i < 10; ++i)
                listModel.append({ name: "n" + i, value: i })
            compare(watcherSpy.count, 0)
            tryCompare(watcherSpy, "count", 1)
            // Time itself under test: a few turns of the event loop pass without a second report.
            wait(20)
            compare(watcherSpy.count, 1)
            listModel.setProperty(0, "name", "Load")
            // Time itself under test: a change of a field the watcher ignores reports nothing.
            wait(20)
            compare(watcherSpy.count, 1)
            listModel.setProperty(0, "value", 7)
            tryCompare(watcherSpy, "count", 2)
        }

        function test_groupExpandsOnHeaderOnly() {
            verify(group.collapsed)
            compare(group.implicitHeight, 24)
            mouseClick(group, 150, 12)
            verify(!group.collapsed)
            tryCompare(group, "height", 24 + 12 + 50 + 6)
            mouseClick(group, 50, 24 + 12 + 25)
            verify(!group.collapsed)
            mouseClick(group, 150, 12)
            verify(group.collapsed)
        }

        function test_rangeSelectorRows() {
            const start = findChild(range, "startInput")
            const center = findChild(range, "centerInput")
            verify(start.parent.parent.visible)
            verify(!center.parent.parent.visible)
            range.range = DudMenu.RangeSelector.CenterSpan
            verify(!start.parent.parent.visible)
            verify(center.parent.parent.visible)
        }

        function test_smallRowHidesSubtitle() {
            verify(!findChild(labeledRow, "rowSubtitle").visible)
            labeledRow.size = Form.BaseRow.Medium
            verify(findChild(labeledRow, "rowSubtitle").visible)
            compare(labeledRow.implicitHeight, 48)
        }

        function test_clamperKeepsTheRelativePosition() {
            clamped.x = 300
            overlay.width = 800
            compare(clamped.x, 700)
            clamped.x = 0
            overlay.width = 400
            overlay.width = 600
            compare(clamped.x, 0)
        }

        function test_columnWidths() {
            compare(table.columnWidth(2), 180)
            table.width = 200
            compare(table.columnWidth(2), 50)
            table.width = 400
        }

        function test_positionAtRowOnce() {
            const body = table.tableView
            body.contentY = 0
            table.positionAtRow(1)
            table.positionAtRow(3)
            table.positionAtRow(5)
            tryVerify(() => body.contentY > 0)
        }

        function test_tabsInTheOrderShown() {
            tab1.shown = true
            tab2.shown = true
            tab3.shown = true
            compare(tabs.shownPages, [tab1, tab2, tab3])
            compare(tabs.currentPage, tab3)
            tab2.shown = false
            compare(tabs.shownPages, [tab1, tab3])
            verify(tabs.hasActiveTabs)
            tab1.shown = false
            tab3.shown = false
            verify(!tabs.hasActiveTabs)
        }

        function test_dialogLoaderUnloadsOnReject() {
            dialogLoader.displayComponent()
            const first = dialogLoader.item
            verify(first)
            tryCompare(first, "opened", true)
            compare(findChild(first, "messageLabel").textFormat, Text.PlainText)
            first.reject()
            tryCompare(dialogLoader, "active", false)
            dialogLoader.displayComponent()
            verify(dialogLoader.item)
            verify(dialogLoader.item !== first)
            dialogLoader.item.reject()
            tryCompare(dialogLoader, "active", false)
        }

        function test_popupAboveAButtonAtTheBottom() {
            placedPopup.open()
            PopupUtils.tryToPositionPopupBellowCaller(placedPopup, bottomButton)
            compare(placedPopup.y, bottomButton.y - placedPopup.height - 10)
            PopupUtils.tryToPositionPopupBellowCaller(placedPopup, arrows)
            compare(placedPopup.y, arrows.y + arrows.height + 10)
            placedPopup.close()
        }

        function test_deviceIconsNormalizeNames() {
            DeviceIcons.setOverride("hb 6382", "qrc:/x.svg")
            compare(DeviceIcons.iconForModel("  HB   6382 "), "qrc:/x.svg")
            compare(DeviceIcons.iconForModel(""), DeviceIcons.defaultIcon)
            DeviceIcons.setOverride("hb 6382", "")
            compare(DeviceIcons.iconForModel("hb 6382"), DeviceIcons.defaultIcon)
            compare(Icons.hamburgerMenu, "qrc:/resources/icons/Menu.svg")
            compare(Icons.darkTheme, "qrc:/resources/icons/theme/Dark.svg")
            compare(Icons.addTrace, "qrc:/resources/icons/AddTrace.svg")
        }

        function test_gridSelectorColumns() {
            const values = []
            for (let i = 0; i < 20; ++i)
                values.push(i * 10)
            const popup = Qt.createQmlObject("import dud.components; GridSelectorPopup {}", page)
            popup.listProperty = values
            compare(popup.columnCount, 3)
            popup.destroy()
        }

        function test_runIndicatorFinishesItsSweep() {
            runIndicator.isRunning = true
            tryVerify(() => runIndicator.animating)
            runIndicator.isRunning = false
            verify(runIndicator.animating)
            tryVerify(() => !runIndicator.animating, 1000)
            runIndicator.isRunning = true
            verify(runIndicator.animating)
            runIndicator.isRunning = false
        }

        function test_runIndicatorBandMovesInWholePixels() {
            // One way of the band is one change of its place per pixel, never more: a running
            // indicator redraws the window only when its band has moved.
            const band = findChild(runIndicator, "runIndicatorBand")
            verify(band)
            runIndicator.isRunning = false
            runIndicator.stop()
            compare(band.x, 0)
            const places = []
            const record = () => places.push(band.x)
            band.xChanged.connect(record)
            runIndicator.isRunning = true
            tryVerify(() => places.length >= 14, 1000)
            runIndicator.isRunning = false
            tryVerify(() => !runIndicator.animating, 1000)
            band.xChanged.disconnect(record)
            compare(places.slice(0, 14), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14])
            for (let i = 14; i < places.length; ++i)
                compare(places[i], 28 - (i + 1), "back, one pixel at a time")
            runIndicator.stop()
            compare(band.x, 0)
        }

        function test_frameAlignedValueWaitsAtMostItsDelay() {
            // No chart redraws here: a new value shows once its delay has passed, not before.
            aligned.showNow()
            compare(aligned.shown, 0)
            aligned.value = 5
            verify(aligned.pending)
            compare(aligned.shown, 0)
            tryCompare(aligned, "shown", 5)
            verify(!aligned.pending)
            // Changes while one waits show together; showNow() shows at once.
            aligned.value = 6
            aligned.value = 7
            compare(aligned.shown, 5)
            aligned.showNow()
            compare(aligned.shown, 7)
            verify(!aligned.pending)
            // One made while the window draws shows its first value at once (a read-out made in a
            // later turn has nothing shown to keep meanwhile); the next waits as every other does.
            const late = Qt.createQmlObject("import dud.components; FrameAlignedValue { maximumDelay: 100; value: 3 }",
                                            page)
            compare(late.shown, 3)
            verify(!late.pending)
            late.value = 4
            verify(late.pending)
            compare(late.shown, 3)
            tryCompare(late, "shown", 4)
            late.destroy()
        }

        function test_frameAlignedValueWaitsOnlyWhileChartsRedraw() {
            // No chart draws new data here: a value that waits only while charts redraw shows at once.
            compare(alignedWhileChartsRedraw.shown, 0)
            alignedWhileChartsRedraw.value = 5
            verify(!alignedWhileChartsRedraw.pending)
            compare(alignedWhileChartsRedraw.shown, 5)
            alignedWhileChartsRedraw.value = 6
            compare(alignedWhileChartsRedraw.shown, 6)
            // Without the switch the same value waits for its delay.
            alignedWhileChartsRedraw.whileChartsRedraw = false
            alignedWhileChartsRedraw.value = 7
            verify(alignedWhileChartsRedraw.pending)
            compare(alignedWhileChartsRedraw.shown, 6)
            tryCompare(alignedWhileChartsRedraw, "shown", 7)
            alignedWhileChartsRedraw.whileChartsRedraw = true
        }

        function test_searchKeepsRowsContainingTheKeyword() {
            searchBox.popup.open()
            tryCompare(searchBox.popup, "opened", true)
            const field = findChild(searchBox.popup.contentItem, "searchFilterField")
            verify(field.activeFocus)
            keyClick("a")
            keyClick("B")
            compare(searchBox.filterModel.count, 2)
            verify(!findChild(searchBox.popup.contentItem, "nothingFoundLabel").visible)
            keyClick("z")
            compare(searchBox.filterModel.count, 0)
            verify(findChild(searchBox.popup.contentItem, "nothingFoundLabel").visible)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Down)
            const accepted = []
            searchBox.valueAccepted.connect(value => accepted.push(value))
            keyClick(Qt.Key_Return)
            compare(accepted, ["ABC"])
            tryCompare(searchBox.popup, "visible", false)
        }

        function test_rowColours() {
            const resolver = Qt.createQmlObject("import dud.tables; TableRowColorResolver {}", page)
            verify(Qt.colorEqual(resolver.colorResolver(0), resolver.style.mainRowColor))
            verify(Qt.colorEqual(resolver.colorResolver(1), resolver.style.subRowColor))
            resolver.definableColorResolver = (row, color) => row === 2 ? "red" : undefined
            verify(Qt.colorEqual(resolver.colorResolver(2), "red"))
            resolver.definableColorResolver = 5
            verify(Qt.colorEqual(resolver.colorResolver(2), resolver.style.mainRowColor))
            resolver.destroy()
        }
    }
}
