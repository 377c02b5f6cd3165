import QtQuick
import QtTest
import dud.core
import dud.kits

TestCase {
    id: testCase
    name: "KitLibraryWindow"
    when: windowShown

    Component {
        id: windowComponent
        CalibrationKitLibraryWindow {
            kitsLibrary: _kits
            visible: true
        }
    }

    function open() {
        const w = createTemporaryObject(windowComponent, testCase)
        verify(w)
        w.requestActivate()
        waitForRendering(w.contentItem)
        return w
    }

    // Clicks a control once it is laid out on the shown window.
    function click(item) {
        verify(item)
        tryVerify(() => item.visible && item.width > 0 && item.height > 0)
        mouseClick(item)
    }

    function kitNamed(name) {
        for (let row = 0; row < _kits.kits.size; ++row) {
            const index = _kits.kits.index(row, 0)
            if (_kits.kits.data(index, CalibrationKitCollection.Model) === name)
                return _kits.kits.data(index, CalibrationKitCollection.Kit)
        }
        return null
    }

    function test_1_libraryPageFiltersAndAddsKits() {
        const w = open()
        compare(w.title, "Calibration Kits")
        verify(w.minimumWidth >= 996 && w.minimumHeight >= 700)
        const table = findChild(w, "kitTable")
        verify(table)
        tryCompare(table, "count", _kits.kits.size)
        tryVerify(() => table.itemAtIndex(0) !== null && table.itemAtIndex(0).objectName === "kitRow_J93G")

        const search = findChild(w, "kitSearch")
        search.text = "j93"
        compare(w.filter.rowCount(), 1)
        search.text = "no such kit"
        compare(w.filter.rowCount(), 0)
        search.text = ""

        const newKit = findChild(w, "newKit")
        click(newKit)
        const popup = findChild(w, "addKitPopup")
        tryCompare(popup, "opened", true)
        compare(popup.model, "New Kit")
        compare(popup.description, "Kit Description")
        popup.model = "Window Kit"
        popup.accept()
        const kit = kitNamed("Window Kit")
        verify(kit)
        verify(kit.favourite)
        compare(kit.meta.description, "Kit Description")

        findChild(w, "showOnlyFavorites").toggle()
        w.filter.showOnlyFavourite = true
        compare(w.filter.rowCount(), 1)
        w.filter.showOnlyFavourite = false
    }

    // The headers sort the rows by model, description, connector, manufacturer or lock; a second
    // click reverses the order.
    function test_1b_headersSortTheKits() {
        const w = open()
        const table = findChild(w, "kitTable")
        const first = _kits.addKit("aaa sort kit", "zzz", "Mmm", false)
        const last = _kits.addKit("ZZZ sort kit", "aaa", "Aaa", false)
        tryCompare(table, "count", _kits.kits.size)
        const rowName = row => table.sortModel.data(table.sortModel.index(row, 0), CalibrationKitCollection.Model)
        const rowOf = name => {
            for (let row = 0; row < table.count; ++row) {
                if (rowName(row) === name)
                    return row
            }
            return -1
        }
        const cases = [
            { header: 0, clicks: 1, firstOf: "aaa sort kit", secondOf: "ZZZ sort kit" },
            { header: 0, clicks: 1, firstOf: "ZZZ sort kit", secondOf: "aaa sort kit" },
            { header: 1, clicks: 1, firstOf: "ZZZ sort kit", secondOf: "aaa sort kit" },
            { header: 3, clicks: 1, firstOf: "ZZZ sort kit", secondOf: "aaa sort kit" },
            { header: 3, clicks: 1, firstOf: "aaa sort kit", secondOf: "ZZZ sort kit" },
        ]
        for (const c of cases) {
            click(findChild(table, "kitHeader" + c.header))
            verify(rowOf(c.firstOf) < rowOf(c.secondOf), "header " + c.header + ": " + c.firstOf + " first")
        }
        // By the lock: the predefined kit after the user kits when ascending (false before true).
        click(findChild(table, "kitHeader4"))
        verify(rowOf("J93G") > rowOf("aaa sort kit"))
        _kits.removeKit(first)
        _kits.removeKit(last)
    }

    function test_2_kitPageAddsStandardsAndOpensTheClasses() {
        const w = open()
        const kit = _kits.addKit("Page Kit", "d", "m", false)
        w.openKit(kit, false)
        tryCompare(w.stack, "depth", 2)
        tryCompare(w.stack, "busy", false)
        const page = w.stack.currentItem
        compare(findChild(page, "kitPageName").text, "Page Kit")
        verify(findChild(page, "noSelectedStandard").visible)
        const specify = findChild(page, "specifyClasses")
        verify(!specify.enabled)

        click(findChild(page, "kitPageAdd"))
        compare(kit.standards.size, 1)
        tryCompare(page, "currentStandard", kit.standards.data(kit.standards.index(0, 0), 256))
        verify(!findChild(page, "noSelectedStandard").visible)
        verify(specify.enabled)
        // The editor writes through to the standard.
        const type = findChild(page, "standardType")
        verify(type)
        compare(type.currentIndex, StandardViewEnums.StandardType.Open)
        // The drawing follows the type and definition, with the standard's values around it.
        const scheme = findChild(page, "schemeDrawing")
        verify(scheme)
        tryVerify(() => scheme.visible && scheme.width > 0)
        const coefficientTexts = () => {
            const column = findChild(page, "schemeCoefficients")
            const texts = []
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i]
                if (child.objectName === "schemeCoefficient" && child.visible)
                    texts.push(child.text.split(" =")[0])
            }
            return texts
        }
        compare(findChild(page, "schemeElement").text, "Capacitance")
        compare(coefficientTexts(), ["C0", "C1", "C2", "C3"])
        verify(findChild(page, "schemeDelay").text.startsWith("Delay = "))
        page.currentStandard.standardType = StandardViewEnums.StandardType.Short
        compare(type.currentIndex, StandardViewEnums.StandardType.Short)
        tryCompare(findChild(page, "schemeElement"), "text", "Inductance")
        compare(coefficientTexts(), ["L0", "L1", "L2", "L3"])
        const drawn = [
            { type: StandardViewEnums.StandardType.Load, definition: -1, element: "ZT = Z0", loss: "Loss = 0 GΩ/s" },
            { type: StandardViewEnums.StandardType.Load, definition: StandardViewEnums.DefinitionType.LoadArbitraryModel,
              element: "", loss: "" },
            { type: StandardViewEnums.StandardType.Thru, definition: -1, element: "", loss: "" },
        ]
        for (const d of drawn) {
            page.currentStandard.standardType = d.type
            if (d.definition >= 0)
                page.currentStandard.definitionType = d.definition
            if (d.element.length > 0)
                tryCompare(findChild(page, "schemeElement"), "text", d.element)
            else
                tryCompare(findChild(page, "schemeElement"), "visible", false)
            if (d.loss.length > 0)
                compare(findChild(page, "schemeLoss").text, d.loss)
        }
        verify(findChild(page, "schemeResistance").visible === false)
        page.currentStandard.standardType = StandardViewEnums.StandardType.Short

        click(specify)
        const classes = findChild(page, "classesPopup")
        tryCompare(classes, "opened", true)
        compare(findChild(classes, "familyTitle").text, "SOLT Family Classes")
        compare(kit.classes.solt.reflection1.size, 1)
        verify(findChild(classes, "allAssigned").visible)
        click(findChild(classes, "clearAllClasses"))
        compare(kit.classes.solt.unallocated.size, 1)
        verify(!findChild(classes, "allAssigned").visible)
        click(findChild(classes, "autoAssign"))
        compare(kit.classes.solt.reflection1.size, 1)
        // A card dropped on the unallocated column leaves its class.
        const standard = kit.standards.data(kit.standards.index(0, 0), 256)
        findChild(classes, "unallocatedColumn").dropAtEnd(standard)
        compare(kit.classes.solt.unallocated.size, 1)
        compare(kit.classes.solt.reflection1.size, 0)
        click(findChild(classes, "autoAssign"))
        classes.trl = true
        compare(findChild(classes, "familyTitle").text, "TRL Family Classes")
        compare(classes.columns.length, 4)
        compare(classes.columns[1][0], "Reflection")
        click(findChild(classes, "classesDone"))
        tryCompare(classes, "visible", false)

        click(findChild(page, "kitPageBack"))
        tryCompare(w.stack, "depth", 1)
        _kits.removeKit(kit)
    }

    function test_3_predefinedKitsOpenReadOnly() {
        const w = open()
        const j93g = kitNamed("J93G")
        verify(j93g.predefined)
        w.openKit(j93g, j93g.predefined)
        tryCompare(w.stack, "depth", 2)
        tryCompare(w.stack, "busy", false)
        const page = w.stack.currentItem
        verify(!findChild(page, "kitPageAdd").enabled)
        page.openClasses()
        const classes = findChild(page, "classesPopup")
        tryCompare(classes, "opened", true)
        verify(!findChild(classes, "autoAssign").enabled)
        verify(!findChild(classes, "clearAllClasses").enabled)
        compare(j93g.standards.size, 4)
        classes.close()
    }
}
