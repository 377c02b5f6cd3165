// The table of every tabular view: declared columns, a header that shares their widths, the
// last column taking the rest of the width, resize grips, row colours and cell pointer reports.
// A column that fits its content grows to what its header and shown cells want, and the table
// then scrolls sideways.
//
// A column's delegate may declare the properties row, column, index (the model index) and
// cellModel (the cell's roles); the table sets those it has.
import QtQuick
import QtQuick.Controls
import dud.controls as Dud
import dud.utils

Item {
    id: root

    default property list<QtObject> declaredColumns
    property var model
    property TableStyle style: TableStyle {}
    readonly property int rowCount: body.rows
    property int hoveredRowIndex: -1
    property int hoveredColumnIndex: -1
    property bool columnsResizable: true
    property bool interactive: true
    property bool allowSplitters: true
    property bool alternatingRows: false
    readonly property ScrollBar horizontalScrollBar: hBar
    readonly property ScrollBar verticalScrollBar: vBar
    readonly property real contentHeight: body.contentHeight + root.style.headerHeight
    property TableRowColorResolver colorProvider: TableRowColorResolver {
        style: root.style
    }
    readonly property var columns: root._columns
    readonly property TableView tableView: body
    property var _columns: []
    property int _targetRow: -1

    signal rowLeftClicked(int row)
    signal rowRightClicked(int row)
    signal rowDoubleClicked(int row)

    function _collectColumns() {
        const list = []
        for (let i = 0; i < root.declaredColumns.length; ++i) {
            if (root.declaredColumns[i] instanceof TableColumn)
                list.push(root.declaredColumns[i])
        }
        root._columns = list
    }

    function _isLastVisible(column) {
        for (let c = column + 1; c < root._columns.length; ++c)
            if (root._columns[c].visible)
                return false
        return true
    }

    function _fixedWidth(column) {
        const c = root._columns[column]
        if (!c)
            return -1
        if (!c.visible)
            return 0
        const minWidth = Math.max(c.minWidth, 1, _contentWidth(column))
        if (!isNaN(c.width))
            return Math.max(c.width, minWidth)
        const implicit = body.implicitColumnWidth ? body.implicitColumnWidth(column) : 0
        return Math.max(implicit > 0 ? implicit : minWidth, minWidth)
    }

    // The width that a column fitting its content wants: the widest of its header and cells
    // loaded since the table took its width and model (0 for other columns, and while none of
    // them has been loaded). A column scrolled out of view keeps the width it took.
    function _contentWidth(column) {
        const c = root._columns[column]
        if (!c || !c.fitContent || !c.visible)
            return 0
        const cells = body.implicitColumnWidth ? body.implicitColumnWidth(column) : 0
        const title = header.implicitColumnWidth ? header.implicitColumnWidth(column) : 0
        const widest = Math.max(cells, title, root._fitWidths[column] || 0, 0)
        root._fitWidths[column] = widest
        return widest
    }
    property var _fitWidths: []

    function columnWidth(column) {
        const c = root._columns[column]
        if (!c)
            return -1
        if (!c.visible)
            return 0
        if (_isLastVisible(column)) {
            let used = 0
            for (let i = 0; i < column; ++i)
                used += _fixedWidth(i)
            // One that fits its content keeps its own width too when the rest is less.
            const least = c.fitContent ? Math.max(isNaN(c.width) ? 0 : c.width, _contentWidth(column)) : 0
            return Math.max(root.width - used, Math.max(c.minWidth, 1), least)
        }
        return _fixedWidth(column)
    }

    function isResizable(column) {
        const c = root._columns[column]
        return !!c && c.visible && c.resizable && root.columnsResizable && !_isLastVisible(column)
    }

    function relayout() {
        if (!root._cellsComeAtOnce()) {
            root._relayoutWaiting = true
            return
        }
        body.forceLayout()
        header.forceLayout()
    }

    // Whether a cell the table asks for now is made at once. While the window content around the
    // table is still being made in slices between the program's events (the table built with it),
    // the cells come in later slices and the table's layout goes on until they have all come: it
    // cannot be laid out again meanwhile. A probe made as the cells are tells: where it does not
    // come at once, the relayout waits for it and asks again once it has come.
    function _cellsComeAtOnce() {
        cellsProbe.active = false
        cellsProbe.active = true
        const atOnce = cellsProbe.status === Loader.Ready
        if (atOnce)
            cellsProbe.active = false
        return atOnce
    }
    property bool _relayoutWaiting: false
    property bool _positionWaiting: false

    // Asks for one relayout on the next turn of the event loop. The timer belongs to the table:
    // a request still pending when the table goes dies with it, and one whose context has
    // already gone (the table is being torn down) is not run.
    function requestRelayout() {
        relayoutTimer.restart()
    }

    function positionAtRow(row) {
        root._targetRow = row
        positionTimer.restart()
    }

    Component.onCompleted: {
        _collectColumns()
        requestRelayout()
    }
    // Emitted when the table's context goes, which may be before the table itself: a relayout
    // still pending then must not run.
    Component.onDestruction: relayoutTimer.stop()
    onWidthChanged: {
        root._fitWidths = []
        requestRelayout()
    }
    onModelChanged: root._fitWidths = []
    onDeclaredColumnsChanged: _collectColumns()

    data: [
        Instantiator {
            model: root._columns
            delegate: Connections {
                required property QtObject modelData
                target: modelData
                function onVisibleChanged() {
                    root.requestRelayout()
                }
                function onWidthChanged() {
                    root.requestRelayout()
                }
            }
        },
        // Made as the table's cells are (at once, or in the slices of the content being made
        // around the table), for _cellsComeAtOnce.
        Loader {
            id: cellsProbe
            active: false
            sourceComponent: Component {
                QtObject {}
            }
            onLoaded: {
                if (root._relayoutWaiting) {
                    root._relayoutWaiting = false
                    root.requestRelayout()
                }
                if (root._positionWaiting) {
                    root._positionWaiting = false
                    positionTimer.restart()
                }
            }
        },
        Timer {
            id: relayoutTimer
            interval: 0
            onTriggered: root.relayout()
        },
        Timer {
            id: positionTimer
            interval: 50
            onTriggered: {
                if (!root._cellsComeAtOnce()) {
                    root._positionWaiting = true
                    return
                }
                const target = root._targetRow
                root._targetRow = -1
                if (body.rows <= 0 || target < 0 || target >= body.rows)
                    return
                body.forceLayout()
                body.positionViewAtRow(Math.min(target + 1, body.rows - 1), TableView.Contain)
            }
        },
        HorizontalHeaderView {
            id: header
            objectName: "tableHeader"
            anchors.left: parent.left
            anchors.right: parent.right
            height: root.style.headerHeight
            syncView: body
            clip: true
            interactive: false
            delegate: Rectangle {
                id: headerCell
                required property int column
                required property var model
                readonly property TableColumn tableColumn: root._columns[column] !== undefined ? root._columns[column] : null
                readonly property bool last: root._isLastVisible(column)
                readonly property bool fits: !!headerCell.tableColumn && headerCell.tableColumn.fitContent
                implicitWidth: headerCell.tableColumn
                               ? Math.max(headerCell.tableColumn.minWidth, 1,
                                          headerCell.fits ? Math.ceil(headerLoader.implicitWidth) + 8 : 0)
                               : 1
                implicitHeight: root.style.headerHeight
                color: root.style.headerBackgroundColor
                // A title wider than its column widens it.
                function checkFit() {
                    if (headerCell.fits && headerCell.width > 0 && headerCell.implicitWidth > headerCell.width + 0.5)
                        root.requestRelayout()
                }
                onImplicitWidthChanged: headerCell.checkFit()
                onWidthChanged: headerCell.checkFit()

                Loader {
                    id: headerLoader
                    anchors.fill: parent
                    sourceComponent: headerCell.tableColumn && headerCell.tableColumn.headerDelegate
                                     ? headerCell.tableColumn.headerDelegate : defaultHeader
                    onLoaded: {
                        if ("column" in item)
                            item.column = headerCell.column
                    }
                }
                Component {
                    id: defaultHeader
                    HeaderLabel {
                        objectName: "headerLabel_" + headerCell.column
                        leftPadding: 8
                        // A declared column shows its own title, none when it has none (the model's
                        // header of such a column may be a role name, which is no title), unless
                        // it takes its title from the model.
                        text: headerCell.tableColumn && !headerCell.tableColumn.modelTitle
                              ? headerCell.tableColumn.title
                              : (headerCell.model && headerCell.model.display !== undefined ? headerCell.model.display : "")
                    }
                }
                TableSplitter {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.style.headerSeparatorWidth
                    visible: root.allowSplitters && !headerCell.last && !!headerCell.tableColumn
                             && headerCell.tableColumn.showSplitter
                }
                Item {
                    objectName: "resizeGrip"
                    anchors.right: parent.right
                    width: 10
                    height: parent.height
                    visible: root.isResizable(headerCell.column) && body.rows > 0
                    property real startWidth: 0
                    DragHandler {
                        target: null
                        xAxis.enabled: true
                        yAxis.enabled: false
                        onActiveChanged: {
                            if (active)
                                parent.startWidth = root.columnWidth(headerCell.column)
                        }
                        onTranslationChanged: {
                            if (active && headerCell.tableColumn)
                                headerCell.tableColumn.width = Math.max(headerCell.tableColumn.minWidth,
                                                                        parent.startWidth + translation.x)
                        }
                    }
                }
            }
        },
        TableView {
            id: body
            objectName: "tableBody"
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: root.model
            interactive: root.interactive
            boundsBehavior: Flickable.StopAtBounds
            columnWidthProvider: column => root.columnWidth(column)
            rowHeightProvider: row => root.style.rowHeight
            onMovementStarted: root.forceActiveFocus()
            // The header reads the model's first role name as its display role.
            function updateHeaderRole() {
                if (root.model && root.model.roleNames) {
                    const names = root.model.roleNames()
                    for (const key in names) {
                        header.textRole = names[key]
                        break
                    }
                }
            }
            onModelChanged: updateHeaderRole()
            onColumnsChanged: updateHeaderRole()
            ScrollBar.horizontal: TableScrollBar {
                id: hBar
                style: root.style
            }
            ScrollBar.vertical: TableScrollBar {
                id: vBar
                style: root.style
            }

            delegate: Rectangle {
                id: cell
                required property int row
                required property int column
                required property var model
                required property var index
                readonly property TableColumn tableColumn: root._columns[column] !== undefined ? root._columns[column] : null
                readonly property bool outer: cell.column === 0 || root._isLastVisible(cell.column)
                implicitHeight: root.style.rowHeight
                readonly property bool fits: !!cell.tableColumn && cell.tableColumn.fitContent
                implicitWidth: cell.tableColumn
                               ? Math.max(cell.tableColumn.minWidth, 1,
                                          cell.fits ? Math.ceil(cellLoader.implicitWidth) + 2 * root.style.rowCellHorizontalMargin : 0)
                               : 1
                color: root.colorProvider.colorResolver(cell.row)
                // A value wider than its column (a row scrolled in, a value changed) widens it.
                function checkFit() {
                    if (cell.fits && cell.width > 0 && cell.implicitWidth > cell.width + 0.5)
                        root.requestRelayout()
                }
                onImplicitWidthChanged: cell.checkFit()
                onWidthChanged: cell.checkFit()
                radius: root.style.rowCellRounded && cell.outer ? root.style.rowCellRadius : 0

                ChildMouseFilterItem {
                    id: filter
                    anchors.fill: parent
                    filterEnabled: !cell.tableColumn || !cell.tableColumn.delegate || cell.tableColumn.trackEvents
                    onClicked: (x, y, button) => {
                        if (button === Qt.RightButton)
                            root.rowRightClicked(cell.row)
                        else
                            root.rowLeftClicked(cell.row)
                    }
                    onDoubleClicked: root.rowDoubleClicked(cell.row)

                    Loader {
                        id: cellLoader
                        readonly property bool fill: !cell.tableColumn || cell.tableColumn.fillParent
                        anchors.fill: cellLoader.fill ? parent : undefined
                        anchors.leftMargin: root.style.rowCellHorizontalMargin
                        anchors.rightMargin: root.style.rowCellHorizontalMargin
                        anchors.topMargin: root.style.rowCellVerticalMargin
                        anchors.bottomMargin: root.style.rowCellVerticalMargin
                        sourceComponent: cell.tableColumn ? cell.tableColumn.delegate : null
                        onLoaded: {
                            const item = cellLoader.item
                            if ("row" in item)
                                item.row = Qt.binding(() => cell.row)
                            if ("column" in item)
                                item.column = Qt.binding(() => cell.column)
                            if ("index" in item)
                                item.index = Qt.binding(() => cell.index)
                            if ("cellModel" in item)
                                item.cellModel = Qt.binding(() => cell.model)
                        }
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onTapped: (eventPoint, button) => {
                        if (button === Qt.RightButton)
                            root.rowRightClicked(cell.row)
                        else
                            root.rowLeftClicked(cell.row)
                    }
                    onDoubleTapped: root.rowDoubleClicked(cell.row)
                }
                HoverHandler {
                    onHoveredChanged: {
                        if (hovered) {
                            root.hoveredRowIndex = cell.row
                            root.hoveredColumnIndex = cell.column
                        } else if (root.hoveredRowIndex === cell.row && root.hoveredColumnIndex === cell.column) {
                            root.hoveredRowIndex = -1
                            root.hoveredColumnIndex = -1
                        }
                    }
                }
            }
        }
    ]
}
