// Row structures of the channel grid, the spaced grid, separators and the adaptive row.
import QtQuick
import QtQuick.Layouts
import QtTest
import dud.layouts
import dud.panels

Item {
    id: page
    width: 600
    height: 400

    FlexGridLayout {
        id: grid
        width: 400
        height: 300
        spacing: 10
    }

    Component {
        id: cell
        Rectangle {
            color: "gray"
        }
    }

    FlexSpacedGrid {
        id: spaced
        width: 150
        Rectangle { implicitWidth: 100; implicitHeight: 20; width: 100; height: 20 }
        Rectangle { implicitWidth: 100; implicitHeight: 20; width: 100; height: 20 }
        Rectangle { implicitWidth: 100; implicitHeight: 20; width: 100; height: 20 }
    }

    ColumnWithSeparators {
        id: separated
        y: 320
        width: 200
        separatorComponent: Component {
            Rectangle {
                objectName: "separator"
                implicitHeight: 1
                color: "black"
            }
        }
        Rectangle { id: first; implicitHeight: 10 }
        Rectangle { id: second; implicitHeight: 10 }
        Rectangle { id: third; implicitHeight: 10 }
    }

    AdaptiveRowPanel {
        id: row
        y: 360
        width: 400
        height: 20
        leftSide: [
            AdaptiveRowItem { id: left1; width: 80; height: 20 },
            AdaptiveRowItem { id: left2; width: 80; height: 20 }
        ]
        center: [
            AdaptiveRowItem { id: middle; width: 60; height: 20 }
        ]
        rightSide: [
            AdaptiveRowItem { id: right1; width: 50; height: 20 }
        ]
    }

    TestCase {
        name: "Layouts"
        when: windowShown

        function test_rowStructure_data() {
            return [
                { tag: "Single", type: LayoutConstants.Single, count: 1, rows: [1] },
                { tag: "Mixed1Top2Bottom", type: LayoutConstants.Mixed1Top2Bottom, count: 3, rows: [1, 2] },
                { tag: "Grid4x3", type: LayoutConstants.Grid4x3, count: 12, rows: [4, 4, 4] },
                { tag: "auto 0", type: LayoutConstants.Auto, count: 0, rows: [] },
                { tag: "auto 1", type: LayoutConstants.Auto, count: 1, rows: [1] },
                { tag: "auto 2", type: LayoutConstants.Auto, count: 2, rows: [1, 1] },
                { tag: "auto 3", type: LayoutConstants.Auto, count: 3, rows: [1, 2] },
                { tag: "auto 4", type: LayoutConstants.Auto, count: 4, rows: [2, 2] },
                { tag: "auto 5", type: LayoutConstants.Auto, count: 5, rows: [2, 3] },
                { tag: "auto 6", type: LayoutConstants.Auto, count: 6, rows: [2, 2, 2] },
                { tag: "auto 7", type: LayoutConstants.Auto, count: 7, rows: [2, 2, 3] },
                { tag: "auto 8", type: LayoutConstants.Auto, count: 8, rows: [2, 3, 3] },
                { tag: "auto 9", type: LayoutConstants.Auto, count: 9, rows: [3, 3, 3] },
                { tag: "auto 16", type: LayoutConstants.Auto, count: 16, rows: [4, 4, 4, 4] }
            ]
        }

        function test_rowStructure(data) {
            compare(LayoutHelper.rowStructure(data.type, data.count), data.rows)
        }

        function test_typeNames() {
            compare(LayoutHelper.typeName(LayoutConstants.Grid2x3), "Grid2x3")
            compare(LayoutHelper.typeFromName("Grid2x3"), LayoutConstants.Grid2x3)
            compare(LayoutHelper.typeFromName("NoSuchLayout"), LayoutConstants.Auto)
        }

        function test_gridFollowsTheItemCount() {
            const items = []
            for (let i = 0; i < 4; ++i)
                items.push(cell.createObject(grid))
            grid.layoutType = LayoutConstants.Grid2x3
            tryCompare(grid, "layoutType", LayoutConstants.Horizontal4)
            compare(grid.rows, [1, 1, 1, 1])
            // Four rows in 300 px with 10 px spacing.
            compare(items[0].height, Math.floor((300 - 3 * 10) / 4))
            compare(items[0].width, 400)
            items.push(cell.createObject(grid))
            tryCompare(grid, "layoutType", LayoutConstants.Auto)
            compare(grid.rows, [2, 3])
            compare(items[4].width, Math.floor((400 - 2 * 10) / 3))
            compare(items[4].y, Math.floor((300 - 10) / 2) + 10)
            grid.removeItem(items[4])
            items[4].destroy()
            for (const item of items.slice(0, 4))
                item.destroy()
        }

        function test_spacedGridKeepsOneColumnWhenNarrow() {
            tryCompare(spaced, "columns", 1)
            spaced.width = 210
            tryCompare(spaced, "columns", 2)
            spaced.width = 400
            tryCompare(spaced, "columns", 3)
            spaced.maxColumnCount = 2
            tryCompare(spaced, "columns", 2)
        }

        function test_separatorsBetweenVisibleItems() {
            const list = () => {
                const found = []
                for (let i = 0; i < separated.children.length; ++i)
                    if (separated.children[i].objectName === "separator")
                        found.push(separated.children[i])
                return found
            }
            compare(list().length, 2)
            verify(list()[0].visible && list()[1].visible)
            third.visible = false
            verify(list()[0].visible)
            verify(!list()[1].visible)
            second.visible = false
            verify(!list()[0].visible)
            third.visible = true
            verify(list()[0].visible)
            second.visible = true
        }

        function test_adaptiveRowHidesWhatDoesNotFit() {
            row.relayout()
            compare(left1.x, 0)
            compare(left2.x, 95)
            compare(right1.x, 350)
            compare(middle.x, 190 + 2 * (335 - 190 - 60) / 4)
            verify(middle.visible)
            row.width = 200
            row.relayout()
            verify(left1.visible && left2.visible)
            verify(!right1.visible)
            verify(!middle.visible)
            row.alwaysVisibleItem = middle
            row.relayout()
            verify(middle.visible)
            row.alwaysVisibleItem = null
            left2.hidden = true
            row.width = 300
            row.relayout()
            verify(!left2.visible)
            verify(right1.visible)
            left2.hidden = false
        }
    }
}
