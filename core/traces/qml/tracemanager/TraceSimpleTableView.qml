// The traces of a diagram as a table: visibility, name and colour, measurement, format, scale,
// reference value and position, and the functions in force. The row of the diagram's active trace
// is highlighted; choosing a row activates its trace, and every cell edits that trace. Its rows
// show whole at any height the diagram gives it: as many as fill the height, each a little lower
// or higher than the usual where that makes them fill it; the rows after them scroll, a row at a time.
// Its cells show their text whole: each column is as wide as its title and the cells in sight need
// (the usual width at the least); where the diagram is narrower than the columns, the table, its
// header with it, scrolls sideways (the wheel with Shift, or its scroll bar).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.core as Core
import dud.charts as Charts
import dud.icons
import dud.units
import "../dud/tracemanager" as TraceManager

Item {
    id: root
    objectName: "traceTableView"

    required property QtObject diagram
    required property QtObject qmlComponentSelector
    property QtObject channel: null

    signal traceRightClicked(QtObject trace)

    readonly property var columns: [
        { title: "", width: 40 }, { title: qsTr("Name"), width: 100 }, { title: qsTr("Meas"), width: 70 },
        { title: qsTr("Format"), width: 100 }, { title: qsTr("Scaling/Div"), width: 100 },
        { title: qsTr("Ref Value"), width: 100 }, { title: qsTr("Ref Position"), width: 100 },
        { title: qsTr("Functions"), width: 100 }]
    readonly property int rowHeight: 26
    // The height of a row as shown: the height under the header parted into whole rows, each as
    // near the usual height as that allows and no lower than its controls.
    readonly property int lowestRowHeight: 22
    readonly property real rowsRoom: Math.max(0, root.height - header.height)
    readonly property real shownRowHeight: {
        let rows = Math.max(1, Math.round(root.rowsRoom / root.rowHeight))
        while (rows > 1 && root.rowsRoom / rows < root.lowestRowHeight)
            --rows
        return root.rowsRoom > 0 ? root.rowsRoom / rows : root.rowHeight
    }
    // The widths the columns need: the usual one at the least, or what the title and the widest
    // cell of the rows in sight need.
    readonly property var neededWidths: {
        const titled = root.titleWidths || []
        const widths = root.columns.map((column, index) => Math.max(column.width, titled[index] || 0))
        const rows = rowsView.contentItem ? rowsView.contentItem.children : []
        for (let r = 0; r < rows.length; ++r) {
            const cells = rows[r].neededWidths
            if (!cells)
                continue
            for (let i = 0; i < widths.length; ++i)
                widths[i] = Math.max(widths[i], Math.ceil(cells[i]) || 0)
        }
        return widths
    }
    readonly property var titleWidths: {
        const widths = []
        for (let i = 0; i < titles.count; ++i) {
            const title = titles.itemAt(i)
            widths.push(title ? Math.ceil(title.neededWidth) : 0)
        }
        return widths
    }
    // The column widths: the needed ones, the last taking what is left.
    function columnWidth(column) {
        const widths = root.neededWidths || root.columns.map(column => column.width)
        const others = widths.reduce((sum, width) => sum + width, 0) - widths[column]
        return column === widths.length - 1 ? Math.max(widths[column], root.width - others) : widths[column]
    }
    // The width of all columns: the table's own, or more where its columns need more.
    readonly property real tableWidth: (root.neededWidths || []).reduce((sum, width) => sum + width, 0)
    readonly property real contentWidth: Math.max(root.width, root.tableWidth)

    implicitHeight: header.height + Math.max(1, rowsView.count) * root.rowHeight

    // A cell's spin box: it fills its cell, and says how wide the cell must be for its number and unit.
    component CellSpinBox: FlatUnitSpinBox {
        id: box
        readonly property real neededWidth: box.spinBoxItem
                                            ? box.spinBoxItem.contentItem.implicitWidth + box.spinBoxItem.leftInset
                                              + box.spinBoxItem.rightInset + box.spinBoxItem.leftPadding
                                              + box.spinBoxItem.rightPadding + 2 * box.anchors.margins
                                            : 0
    }

    TraceManager.MeasuringTypePopup {
        id: measuringTypePopup
        channel: root.channel
        qmlComponentSelector: root.qmlComponentSelector
    }
    ColorPickerPopup {
        id: colorPicker
        objectName: "traceColorPicker"
        trace: null
        width: 307
        height: 148
    }

    // The header, moved sideways with the rows.
    Item {
        id: headerArea
        anchors.left: parent.left
        anchors.right: parent.right
        height: header.height
        clip: true
        Row {
            id: header
            objectName: "traceTableHeader"
            x: -rowsView.contentX
            height: 24
            Repeater {
                id: titles
                model: root.columns
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property real neededWidth: title.implicitWidth + title.anchors.leftMargin + 6
                    width: root.columnWidth(index)
                    height: header.height
                    color: Dud.ColorsDUD.general.cardFillDefault
                    Dud.Label {
                        id: title
                        objectName: "traceTableTitle"
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        verticalAlignment: Text.AlignVCenter
                        text: modelData.title
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    // Rows still being made in slices are completed before rows go or the list is taken in anew:
    // no row is left being made for a trace that went, at a place the list no longer has.
    Connections {
        target: rowsView.model
        function onRowsAboutToBeRemoved() {
            Core.Incubation.finishAll()
        }
        function onModelAboutToBeReset() {
            Core.Incubation.finishAll()
        }
    }
    // A list view: only the rows in sight (and a few beside them) are made, so that a diagram of
    // hundreds of traces builds a handful of rows, and a row scrolled out of sight goes. A row goes
    // with its trace at once, before the trace does (a list view would wait for its next layout): the
    // view takes in a removal or a reset of the diagram's traces as soon as their list made it (the
    // displayed list, which the view follows, took it in before), and lets its rows go when hidden
    // (its diagram gone from the window).
    Connections {
        target: root.diagram ? root.diagram.traces : null
        function onRowsRemoved() {
            rowsView.forceLayout()
        }
        function onModelReset() {
            rowsView.forceLayout()
        }
    }
    ListView {
        id: rowsView
        objectName: "traceRows"
        anchors.top: headerArea.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Sideways where the columns need more than the table's width.
        contentWidth: root.contentWidth
        flickableDirection: Flickable.AutoFlickIfNeeded
        ScrollBar.horizontal: Dud.ScrollBar {
            objectName: "traceTableSidewaysBar"
        }
        // The wheel with Shift scrolls sideways, a column's usual width a step.
        WheelHandler {
            acceptedModifiers: Qt.ShiftModifier
            orientation: Qt.Vertical
            target: null
            enabled: rowsView.contentWidth > rowsView.width
            onWheel: event => {
                const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x
                const step = -delta / 120 * 100
                rowsView.contentX = Math.max(0, Math.min(rowsView.contentWidth - rowsView.width,
                                                         rowsView.contentX + step))
            }
        }
        // Scrolled, it comes to rest on a row's top: no row shows cut.
        snapMode: ListView.SnapToItem
        cacheBuffer: root.rowHeight * 2
        ScrollBar.vertical: Dud.ScrollBar {}
        model: root.diagram && rowsView.visible ? root.diagram.displayedTraces : null

        delegate: Rectangle {
            id: row
            required property QtObject trace
            required property int index
            readonly property QtObject dataTrace: row.trace ? row.trace.dataTrace : null
            readonly property bool isActive: !!root.diagram && root.diagram.activeTrace === row.trace
            readonly property bool rectangular: !!row.trace && row.trace.domain.format === Charts.TraceDomain.XYFormat

            // What each cell's content needs, in the order of the columns.
            readonly property var neededWidths: [
                0, nameCell.implicitWidth + nameCell.x + 6, measurement.implicitWidth + measurement.x + 6,
                Math.ceil(formatName.advanceWidth) + formatBox.leftPadding + formatBox.rightPadding + 2 * formatBox.anchors.margins,
                scaleInput.neededWidth, referenceInput.neededWidth, positionInput.neededWidth,
                functions.implicitWidth + functions.x + 6]

            objectName: "traceRow"
            width: root.contentWidth
            height: root.shownRowHeight
            color: row.isActive || hover.hovered ? Dud.ColorsDUD.general.cardFillHover : "transparent"

            HoverHandler {
                id: hover
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                gesturePolicy: TapHandler.DragThreshold
                onPressedChanged: {
                    if (pressed && root.diagram)
                        root.diagram.activateTrace(row.trace)
                }
                onTapped: (eventPoint, button) => {
                    if (button === Qt.RightButton)
                        root.traceRightClicked(row.trace)
                }
            }

            Row {
                height: parent.height
                Item {
                    width: root.columnWidth(0)
                    height: parent.height
                    Dud.ToolButton {
                        objectName: "traceVisibleButton"
                        anchors.centerIn: parent
                        implicitWidth: 22
                        implicitHeight: 22
                        icon.source: row.trace && row.trace.visible ? Icons.visibility : Icons.visibilityOff
                        icon.width: 18
                        icon.height: 18
                        checkable: true
                        checked: !!row.trace && row.trace.visible
                        onToggled: row.trace.visible = checked
                    }
                }
                Item {
                    width: root.columnWidth(1)
                    height: parent.height
                    Row {
                        id: nameCell
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        spacing: 6
                        Rectangle {
                            id: colorSquare
                            objectName: "traceColorSquare"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            radius: 3
                            color: row.trace ? row.trace.color : "transparent"
                            // The picker opens where the user clicked, on the screen of the window.
                            TapHandler {
                                onTapped: eventPoint => {
                                    root.diagram.activateTrace(row.trace)
                                    colorPicker.trace = row.trace
                                    const at = colorSquare.mapToGlobal(eventPoint.position.x, eventPoint.position.y)
                                    const window = colorSquare.Window.window
                                    colorPicker.openAt(at.x, at.y, window ? window.screen : null)
                                }
                            }
                        }
                        Dud.Label {
                            objectName: "traceName"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.trace ? row.trace.name : ""
                            font.pixelSize: 12
                        }
                    }
                }
                Item {
                    width: root.columnWidth(2)
                    height: parent.height
                    Dud.Label {
                        id: measurement
                        objectName: "traceMeasurement"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        text: row.dataTrace ? row.dataTrace.traceConfigurationDisplayingName : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.underline: measurementHover.hovered
                        HoverHandler {
                            id: measurementHover
                        }
                        TapHandler {
                            onTapped: eventPoint => {
                                if (!row.trace.dataTraceIsChangable || !root.channel)
                                    return
                                root.diagram.activateTrace(row.trace)
                                const at = measurement.mapToGlobal(eventPoint.position.x, eventPoint.position.y)
                                measuringTypePopup.openAt(at.x, at.y, measurement.height)
                            }
                        }
                    }
                }
                Item {
                    width: root.columnWidth(3)
                    height: parent.height
                    Dud.ComboBox {
                        id: formatBox
                        objectName: "traceFormat"
                        anchors.fill: parent
                        anchors.margins: 2
                        Dud.DudControls.style: Dud.DudControls.Flat
                        font.pixelSize: 12
                        model: row.trace ? row.trace.availableFormats : null
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: {
                            const format = row.trace ? row.trace.format : -1
                            for (let i = 0; i < count; ++i) {
                                if (valueAt(i) == format)
                                    return i
                            }
                            return -1
                        }
                        onActivated: index => {
                            if (row.trace)
                                row.trace.format = valueAt(index)
                        }
                        TextMetrics {
                            id: formatName
                            font: formatBox.contentItem.font
                            text: formatBox.displayText
                        }
                    }
                }
                Item {
                    width: root.columnWidth(4)
                    height: parent.height
                    CellSpinBox {
                        id: scaleInput
                        objectName: "traceScaleInput"
                        anchors.fill: parent
                        anchors.margins: 2
                        editable: true
                        unitType: row.trace ? row.trace.dataUnitType : UnitType.Plain
                        viewPrecision: 4
                        formatType: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros
                        value: row.trace ? row.trace.scale.step : 0
                        onValueModified: value => row.trace.scale.step = value
                    }
                }
                Item {
                    width: root.columnWidth(5)
                    height: parent.height
                    CellSpinBox {
                        id: referenceInput
                        objectName: "traceReferenceInput"
                        anchors.fill: parent
                        anchors.margins: 2
                        editable: true
                        enabled: row.rectangular
                        unitType: row.trace ? row.trace.dataUnitType : UnitType.Plain
                        viewPrecision: 4
                        formatType: UnitFormatter.WithSpace | UnitFormatter.IncludeTrailingZeros
                        value: row.trace ? row.trace.scale.reference : 0
                        onValueModified: value => row.trace.scale.reference = value
                    }
                }
                Item {
                    width: root.columnWidth(6)
                    height: parent.height
                    CellSpinBox {
                        id: positionInput
                        objectName: "tracePositionInput"
                        anchors.fill: parent
                        anchors.margins: 2
                        editable: true
                        enabled: row.rectangular
                        unitType: UnitType.Plain
                        viewPrecision: 0
                        nextValue: (up, value) => value + (up ? 1 : -1)
                        value: row.trace ? row.trace.scale.position : 0
                        onValueModified: value => row.trace.scale.position = value
                    }
                }
                Item {
                    width: root.columnWidth(7)
                    height: parent.height
                    TraceFunctionLabels {
                        id: functions
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        trace: row.trace
                        measurement: root.channel ? root.channel.measurement : null
                        brackets: false
                    }
                }
            }
        }
    }
}
