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
        page.currentStandard.standardType = StandardViewEnums.StandardType.Short
        compare(type.currentIndex, StandardViewEnums.StandardType.Short)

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
