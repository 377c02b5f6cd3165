// The shared table over the list-to-table and sorting proxies: its header shows the declared
// titles only, and its rows follow rows that come, go or are filtered away without a resize.
import QtQuick
import QtTest
import dud.tables
import dud.utils

Item {
    id: page
    width: 600
    height: 500

    // A list model numbers its roles from 0, and the table proxy names role 0 "display": the cells
    // read "name", which is not the role that gets 0.
    ListModel {
        id: records
        ListElement { name: "RG142"; kind: "coax" }
        ListElement { name: "RG174"; kind: "coax" }
        ListElement { name: "RG58"; kind: "coax" }
    }
    RoleFilterProxyModel {
        id: filtered
        sourceModel: records
        filterRole: "name"
    }
    ProxyListTableModel {
        id: listTable
        sourceModel: filtered
        tableColumnCount: 4
    }
    ColumnSortProxyModel {
        id: sorted
        sourceModel: listTable
    }
    BaseTable {
        id: table
        width: 500
        height: 400
        model: sorted
        TableColumn {
            title: "Name"
            width: 200
            delegate: Component {
                CellLabel {
                    property var cellModel
                    objectName: "nameCell"
                    text: cellModel ? cellModel.name : ""
                }
            }
        }
        TableColumn {
            title: "Lower Case"
            width: 150
            delegate: Component {
                CellLabel {
                    property var cellModel
                    objectName: "lowerCell"
                    text: cellModel ? String(cellModel.name).toLowerCase() : ""
                }
            }
        }
        // Columns without a title, as the lock and menu-button columns of the windows.
        TableColumn {
            width: 50
            delegate: Component {
                Item {}
            }
        }
        SortableTableColumn {
            sortModel: sorted
            delegate: Component {
                Item {}
            }
        }
    }

    // Makes tables inside an item that is unloaded with its context and its models, as the views
    // of a window that is being torn down.
    Loader {
        id: tableMaker
        y: 420
        width: 600
        height: 80
        sourceComponent: Item {
            ListModel {
                id: ownRecords
                ListElement { name: "RG142" }
                ListElement { name: "RG58" }
            }
            ProxyListTableModel {
                id: ownTable
                sourceModel: ownRecords
                tableColumnCount: 2
            }
            property Component tableComponent: Component {
                BaseTable {
                    model: ownTable
                    TableColumn {
                        title: "Name"
                        width: 120
                        delegate: Component {
                            CellLabel {
                                property var cellModel
                                text: cellModel ? cellModel.name : ""
                            }
                        }
                    }
                    TableColumn {
                        title: "Kind"
                        delegate: Component {
                            CellLabel {
                                property var cellModel
                                text: cellModel ? String(cellModel.name).toUpperCase() : ""
                            }
                        }
                    }
                }
            }
        }
    }

    // A table whose columns fit their content: each 100 wide while that holds its texts, which
    // come by column and row.
    property var fitTexts: [["a", "d"], ["b", "e"], ["c", "f"]]
    function setFitText(column, row, text) {
        const texts = page.fitTexts.map(values => values.slice())
        texts[column][row] = text
        page.fitTexts = texts
    }
    ProxyListTableModel {
        id: fitTable
        sourceModel: ListModel {
            ListElement { name: "first" }
            ListElement { name: "second" }
        }
        tableColumnCount: 3
    }
    BaseTable {
        id: fitting
        y: 520
        width: 300
        height: 120
        model: fitTable
        TableColumn {
            title: "First"
            width: 100
            fitContent: true
            delegate: Component {
                CellLabel {
                    property int row: -1
                    objectName: "fitCell"
                    text: row >= 0 ? page.fitTexts[0][row] : ""
                }
            }
        }
        TableColumn {
            title: "Second"
            width: 100
            fitContent: true
            delegate: Component {
                CellLabel {
                    property int row: -1
                    objectName: "fitCell"
                    text: row >= 0 ? page.fitTexts[1][row] : ""
                }
            }
        }
        TableColumn {
            title: "Third"
            width: 100
            fitContent: true
            delegate: Component {
                CellLabel {
                    property int row: -1
                    objectName: "fitCell"
                    text: row >= 0 ? page.fitTexts[2][row] : ""
                }
            }
        }
    }

    Timer {
        id: turnMarker
        interval: 0
        property int fired: 0
        onTriggered: ++fired
    }

    TestCase {
        name: "Tables"
        when: windowShown

        // A relayout a table asked for is dropped when the table goes with its context: it would
        // lay out and make cells in a context that no longer exists.
        function test_relayoutPendingWhenTheContextGoesIsDropped() {
            failOnWarning(/invalid context/)
            const requests = [
                { what: "a new width", run: made => { made.width = 500 } },
                { what: "a column's new width", run: made => { made.columns[0].width = 200 } },
                { what: "a column hidden", run: made => { made.columns[1].visible = false } },
            ]
            for (const request of requests) {
                tableMaker.active = true
                tryVerify(() => tableMaker.status === Loader.Ready)
                const made = tableMaker.item.tableComponent.createObject(tableMaker.item, { width: 300, height: 40 })
                verify(made, request.what)
                waitForRendering(made)
                request.run(made)
                tableMaker.active = false
                // A timer started now fires after the table's request would have run: its
                // turn has passed without a relayout.
                const turns = turnMarker.fired
                turnMarker.restart()
                tryVerify(() => turnMarker.fired > turns)
            }
            tableMaker.active = true
        }

        // The texts of the cells that the view lays out in the column, top to bottom (cells kept
        // for reuse are not laid out at any row).
        function shownTexts(name, column) {
            const view = table.tableView
            const found = []
            for (let row = 0; row < view.rows; ++row) {
                const cell = view.itemAtCell(Qt.point(column, row))
                const label = cell ? findChild(cell, name) : null
                found.push(label ? label.text : "<no cell>")
            }
            return found
        }
        // The role's values of the records that pass the filter, in order.
        function expected(lowerCase) {
            const values = []
            for (let row = 0; row < records.count; ++row) {
                const name = records.get(row).name
                if (filtered.keyword.length === 0 || name.toLowerCase().indexOf(filtered.keyword.toLowerCase()) >= 0)
                    values.push(lowerCase ? name.toLowerCase() : name)
            }
            return values
        }
        function verifyShownRows(what) {
            for (const column of [{ cell: "nameCell", index: 0, lower: false }, { cell: "lowerCell", index: 1, lower: true }]) {
                tryVerify(() => JSON.stringify(shownTexts(column.cell, column.index)) === JSON.stringify(expected(column.lower)),
                          3000, what + ": shown " + JSON.stringify(shownTexts(column.cell, column.index)) + ", expected "
                          + JSON.stringify(expected(column.lower)) + " of the model's " + sorted.rowCount() + " rows")
            }
        }

        function cleanup() {
            filtered.keyword = ""
            while (records.count > 3)
                records.remove(records.count - 1)
        }

        // A column that fits its content keeps its width while that holds its title and its
        // cells' texts; a longer value or title widens that column alone to what it needs (the
        // last column too, which keeps its width when the rest is less), and the table scrolls
        // sideways over the columns; a column out of view widens as it comes into view. Once the
        // texts are short again, a relayout (a new width) brings the columns back to their widths.
        function test_columnsThatFitTheirContentWidenForLongTexts() {
            const longText = "a value much longer than its column"
            const view = fitting.tableView
            const widths = () => [0, 1, 2].map(column => fitting.columnWidth(column))
            const steps = [
                { what: "short texts", run: () => {}, wide: [] },
                { what: "a long first value", run: () => page.setFitText(0, 0, longText), wide: [0] },
                { what: "a long title of the second", run: () => { fitting.columns[1].title = longText }, wide: [0, 1] },
                { what: "a long last value", run: () => page.setFitText(2, 1, longText), wide: [0, 1, 2] },
                { what: "short again, the table resized", run: () => {
                    page.setFitText(0, 0, "a")
                    page.setFitText(2, 1, "f")
                    fitting.columns[1].title = "Second"
                    fitting.width = 301
                }, wide: [] },
            ]
            for (const step of steps) {
                step.run()
                // Scrolled sideways to the end: a column comes into view there, and widens then.
                tryVerify(() => {
                    view.contentX = Math.max(0, view.contentWidth - view.width)
                    const now = widths()
                    for (let column = 0; column < 3; ++column) {
                        const wide = step.wide.indexOf(column) >= 0
                        const share = column === 2 ? fitting.width - now[0] - now[1] : 100
                        if (wide ? now[column] <= 100 : Math.abs(now[column] - (column === 2 ? Math.max(share, 100) : 100)) > 0.5)
                            return false
                    }
                    return true
                }, 3000, step.what + ": widths " + JSON.stringify(widths()))
                // Every title and value shown shows whole in its laid-out column; the table scrolled
                // sideways shows the rest so.
                const cut = () => {
                    for (let column = 0; column < 3; ++column) {
                        for (let row = 0; row < 2; ++row) {
                            const cell = view.itemAtCell(Qt.point(column, row))
                            if (cell && Math.abs(cell.width - fitting.columnWidth(column)) > 0.5)
                                return "column " + column + " laid out " + cell.width + " wide"
                            const label = cell ? findChild(cell, "fitCell") : null
                            if (label && label.truncated)
                                return "\"" + label.text + "\" cut"
                        }
                        const title = findChild(fitting, "headerLabel_" + column)
                        if (title && title.truncated)
                            return "title \"" + title.text + "\" cut"
                    }
                    return ""
                }
                tryVerify(() => cut() === "", 3000, step.what + ", scrolled sideways: " + cut())
                view.contentX = 0
                tryVerify(() => cut() === "", 3000, step.what + ": " + cut())
                view.contentX = 0
                const total = widths().reduce((sum, width) => sum + width, 0)
                if (step.wide.length > 0)
                    tryVerify(() => view.contentWidth > fitting.width, 3000, step.what + ": no room to scroll sideways")
                else
                    compare(total, fitting.width, step.what)
            }
            fitting.width = 300
        }

        function test_headerShowsTheDeclaredTitlesOnly() {
            tryVerify(() => findChild(table, "headerLabel_2") !== null)
            compare(findChild(table, "headerLabel_0").text, "Name")
            compare(findChild(table, "headerLabel_1").text, "Lower Case")
            // The model's own header of that column is a role name, which is no title.
            verify(String(listTable.headerData(2, Qt.Horizontal)).length > 0)
            compare(findChild(table, "headerLabel_2").text, "")
            tryVerify(() => findChild(table, "headerLabel_3") !== null)
            compare(findChild(table, "headerLabel_3").text, "")
            // A column that asks for the model's header shows it.
            for (const column of [2, 3]) {
                table.columns[column].modelTitle = true
                compare(findChild(table, "headerLabel_" + column).text, String(listTable.headerData(column, Qt.Horizontal)))
                table.columns[column].modelTitle = false
                compare(findChild(table, "headerLabel_" + column).text, "")
            }
        }

        function test_rowsFollowAddsRemovalsAndTheFilter() {
            verifyShownRows("at first")
            const steps = [
                { what: "a row added", run: () => records.append({ name: "Bench", kind: "user" }) },
                { what: "a second row added", run: () => records.append({ name: "RG179", kind: "user" }) },
                { what: "filtered", run: () => { filtered.keyword = "rg17" } },
                { what: "a matching row added while filtered", run: () => records.append({ name: "RG178", kind: "user" }) },
                { what: "a shown row removed", run: () => records.remove(1) },
                { what: "the filter cleared", run: () => { filtered.keyword = "" } },
                { what: "filtered to nothing", run: () => { filtered.keyword = "no such cable" } },
                { what: "the filter cleared again", run: () => { filtered.keyword = "" } },
                { what: "a row edited", run: () => records.setProperty(0, "name", "RG142A") },
            ]
            for (const step of steps) {
                step.run()
                verifyShownRows(step.what)
            }
            compare(table.width, 500) // never resized
        }

        SignalSpy { id: leftClicks; target: table; signalName: "rowLeftClicked" }
        SignalSpy { id: rightClicks; target: table; signalName: "rowRightClicked" }
        SignalSpy { id: doubleClicks; target: table; signalName: "rowDoubleClicked" }

        // Below the last row nothing answers a click, also where rows were shown before a filter.
        function test_clicksBelowTheRowsReachNoRow() {
            verifyShownRows("at first")
            const rowHeight = table.style.rowHeight
            const y = table.style.headerHeight + 2.5 * rowHeight // the third row
            mouseClick(table, 50, y, Qt.RightButton)
            compare(rightClicks.count, 1)
            compare(rightClicks.signalArguments[0][0], 2)
            filtered.keyword = "rg17"
            verifyShownRows("filtered")
            leftClicks.clear()
            rightClicks.clear()
            doubleClicks.clear()
            mouseClick(table, 50, y, Qt.RightButton)
            mouseClick(table, 50, y)
            mouseDoubleClickSequence(table, 50, y)
            compare(rightClicks.count, 0)
            compare(leftClicks.count, 0)
            compare(doubleClicks.count, 0)
        }
    }
}
