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
        const firstName = () => table.sortModel.data(table.sortModel.index(0, 0), CalibrationKitCollection.Model)
        tryVerify(() => table.itemAtIndex(0) !== null && table.itemAtIndex(0).objectName === "kitRow_" + firstName())

        // The search finds the kit by part of its name, ignoring case, whatever row it had.
        const search = findChild(w, "kitSearch")
        search.text = "j93"
        compare(w.filter.rowCount(), 1)
        tryVerify(() => table.itemAtIndex(0) !== null && table.itemAtIndex(0).objectName === "kitRow_J93G")
        // The predefined kit's row shows the style's lock picture (a glyph the fonts may lack would
        // draw a box).
        const lock = findChild(table.itemAtIndex(0), "kitLock")
        verify(lock)
        tryVerify(() => lock.visible && lock.status === Image.Ready && lock.width > 0)
        verify(String(lock.source).endsWith("Lock.svg"), String(lock.source))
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

    // A kit of three standards on a kit page, its classes popup open with each standard in the
    // class auto-assign gives it: "Short A" in Reflection Std 1, "Open B" in 2, "Load C" in 3.
    function openClassesOfThreeStandards(w, name) {
        const kit = _kits.addKit(name, "d", "m", false)
        w.openKit(kit, false)
        tryCompare(w.stack, "depth", 2)
        tryCompare(w.stack, "busy", false)
        const page = w.stack.currentItem
        const standards = [["Short A", StandardViewEnums.StandardType.Short],
                           ["Open B", StandardViewEnums.StandardType.Open],
                           ["Load C", StandardViewEnums.StandardType.Load]]
        for (let i = 0; i < standards.length; ++i) {
            click(findChild(page, "kitPageAdd"))
            compare(kit.standards.size, i + 1)
            const standard = kit.standards.data(kit.standards.index(i, 0), 256)
            standard.name = standards[i][0]
            standard.standardType = standards[i][1]
        }
        click(findChild(page, "specifyClasses"))
        const classes = findChild(page, "classesPopup")
        tryCompare(classes, "opened", true)
        click(findChild(classes, "clearAllClasses"))
        click(findChild(classes, "autoAssign"))
        settle(classes)
        compare(names(kit.classes.solt.reflection1), ["Short A"])
        compare(names(kit.classes.solt.reflection2), ["Open B"])
        compare(names(kit.classes.solt.reflection3), ["Load C"])
        return { kit: kit, page: page, classes: classes }
    }

    // The first item of that name in the visual tree under the item (repeated and listed items are
    // visual children, not object children).
    function findItem(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const found = findItem(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    function names(collection) {
        const result = []
        for (let row = 0; row < collection.size; ++row)
            result.push(collection.data(collection.index(row, 0), Qt.UserRole).name)
        return result
    }

    function cardOf(column, name) {
        const list = findChild(column, "cards")
        for (let row = 0; row < list.count; ++row) {
            const card = list.itemAtIndex(row)
            if (card && card.standardView && card.standardView.name === name)
                return card
        }
        return null
    }

    // Lets the lists lay out what changed (cards of removed rows go, new ones come).
    function settle(classes) {
        for (let i = 0; i < 4; ++i) {
            const column = findItem(classes.contentItem, "classColumn_" + i)
            if (column)
                waitForItemPolished(findChild(column, "cards"))
        }
        waitForItemPolished(findChild(findChild(classes, "unallocatedColumn"), "cards"))
        waitForRendering(classes.contentItem)
    }

    // Drags the card by its handle with the mouse to the point (x, y) of the target (a function
    // that finds it once the lists are laid out), in steps: first sideways, then to the point, and
    // lets go there.
    function dragCard(classes, column, name, target, x, y) {
        settle(classes)
        const card = cardOf(column, name)
        verify(card, name)
        const handle = findChild(card, "dragHandle")
        verify(handle)
        const to = target()
        verify(to)
        const end = to.mapToItem(handle, x, y)
        const startX = handle.width / 2
        const startY = handle.height / 2
        mousePress(handle, startX, startY)
        const steps = 12
        for (let i = 1; i <= steps; ++i) {
            const dx = (end.x - startX) * Math.min(1, 2 * i / steps)
            const dy = (end.y - startY) * Math.max(0, 2 * i / steps - 1)
            mouseMove(handle, startX + dx, startY + dy, -1, Qt.LeftButton)
        }
        mouseRelease(handle, end.x, end.y)
        settle(classes)
    }

    function test_4_cardsDraggedByTheirHandleLandWhereDropped() {
        const w = open()
        const opened = openClassesOfThreeStandards(w, "Drag Kit")
        const classes = opened.classes
        const solt = opened.kit.classes.solt
        const column = index => findItem(classes.contentItem, "classColumn_" + index)
        const unallocated = findChild(classes, "unallocatedColumn")
        verify(column(0) && column(1) && column(2) && unallocated)

        // Onto a card of another class: before that card.
        dragCard(classes, column(2), "Load C", () => cardOf(column(0), "Short A"), 40, 12)
        tryCompare(solt.reflection3, "size", 0)
        compare(names(solt.reflection1), ["Load C", "Short A"])
        // Onto the free space under the cards: at the end.
        dragCard(classes, column(1), "Open B", () => findChild(column(0), "cards").footerItem, 40, 20)
        tryCompare(solt.reflection2, "size", 0)
        compare(names(solt.reflection1), ["Load C", "Short A", "Open B"])
        // Within its own class: before the card it is dropped on.
        dragCard(classes, column(0), "Short A", () => cardOf(column(0), "Load C"), 40, 12)
        compare(names(solt.reflection1), ["Short A", "Load C", "Open B"])
        // Back to the unallocated standards.
        dragCard(classes, column(0), "Open B", () => findChild(unallocated, "cards").footerItem, 40, 20)
        compare(names(solt.unallocated), ["Open B"])
        compare(names(solt.reflection1), ["Short A", "Load C"])
        // A drag that ends where nothing takes a standard changes nothing.
        dragCard(classes, column(0), "Load C", () => findChild(classes, "familyTitle"), 2, 2)
        compare(names(solt.reflection1), ["Short A", "Load C"])
        compare(names(solt.unallocated), ["Open B"])

        click(findChild(classes, "classesDone"))
        tryCompare(classes, "visible", false)
        _kits.removeKit(opened.kit)
    }

    function test_5_classEditorChecksTheColumnsStandardsAndCancelKeepsTheKit() {
        const w = open()
        const opened = openClassesOfThreeStandards(w, "Editor Kit")
        const solt = opened.kit.classes.solt
        const editor = findChild(opened.classes, "editClassPopup")
        verify(editor)
        const checks = () => ["Short A", "Open B", "Load C"].map(name => findItem(editor.contentItem, "classMember_" + name).checked)
        const openFrom = column => {
            click(findItem(findItem(opened.classes.contentItem, "classColumn_" + column), "editClass"))
            tryCompare(editor, "opened", true)
            tryVerify(() => findItem(editor.contentItem, "classMember_Load C") !== null)
        }

        // From Reflection Std 2: only its member is checked.
        openFrom(1)
        compare(editor.title, "Reflection Std 2")
        compare(checks(), [false, true, false])
        // Checked and unchecked, then cancelled: the kit stays as it was.
        click(findItem(editor.contentItem, "classMember_Short A"))
        click(findItem(editor.contentItem, "classMember_Open B"))
        compare(checks(), [true, false, false])
        click(findChild(editor, "cancelClass"))
        tryCompare(editor, "visible", false)
        compare(names(solt.reflection1), ["Short A"])
        compare(names(solt.reflection2), ["Open B"])
        compare(names(solt.reflection3), ["Load C"])

        // From Reflection Std 1: its member only, nothing of the cancelled choice.
        openFrom(0)
        compare(editor.title, "Reflection Std 1")
        compare(checks(), [true, false, false])
        click(findItem(editor.contentItem, "classMember_Load C"))
        click(findChild(editor, "applyClass"))
        tryCompare(editor, "visible", false)
        compare(names(solt.reflection1), ["Short A", "Load C"])
        compare(solt.reflection3.size, 0)

        // Again from Reflection Std 2: still its own member only.
        openFrom(1)
        compare(checks(), [false, true, false])
        click(findChild(editor, "cancelClass"))
        tryCompare(editor, "visible", false)

        click(findChild(opened.classes, "classesDone"))
        tryCompare(opened.classes, "visible", false)
        _kits.removeKit(opened.kit)
    }

    // A file dropped on the library is read from its own path, whatever characters its name holds.
    function test_6_droppedFilesAreReadFromTheirOwnPaths_data() {
        return [
            { tag: "plain", url: "file:///tmp/kits/kit.xml", path: "/tmp/kits/kit.xml" },
            { tag: "hash, question mark, percent, spaces", url: "file:///tmp/run%233%2050%25%3F/kit%20%231.xml",
              path: "/tmp/run#3 50%?/kit #1.xml" },
            { tag: "an escape spelt out", url: "file:///tmp/x%252Fy/k%2541.xml", path: "/tmp/x%2Fy/k%41.xml" },
            { tag: "letters beyond ASCII", url: "file:///tmp/%C3%A4%20%CE%A9/k.xml", path: "/tmp/\u00e4 \u03a9/k.xml" }
        ]
    }

    function test_6_droppedFilesAreReadFromTheirOwnPaths(data) {
        const w = open()
        compare(w.localPath(data.url), data.path)
    }
}
