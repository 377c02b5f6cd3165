// One diagram: the chart of its traces over the grid of the active trace, the Y axis at its
// left, the X axis under it and the reference-position carets of the rectangular traces.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.charts as Charts
import dud.controls as Dud
import dud.core as Core
import dud.diagram
import dud.units
import dud.utils as Utils

Control {
    id: root

    required property QtObject diagram
    required property int gridDivisions
    // The channel of the diagram: its measurement, stimulus and trace tests.
    property QtObject channel: null
    property var diagramMenu: null
    property var traceContextMenu: null
    property bool xAxisCentered: false
    property real topRadius: 0
    property real bottomRadius: 7

    readonly property QtObject traceCollection: root.diagram ? root.diagram.displayedTraces : null
    readonly property QtObject activeTrace: root.diagram ? root.diagram.activeTrace : null
    readonly property QtObject prevActiveTrace: root.diagram ? root.diagram.prevActiveTrace : null
    readonly property QtObject shownActiveTrace: root.diagram && !root.diagram.active && root.prevActiveTrace
                                                 ? root.prevActiveTrace : root.activeTrace
    readonly property QtObject activeXYTrace: chart.activeXYTrace
    readonly property QtObject traceDomain: root.activeXYTrace ? root.activeXYTrace.domain : null
    // A small diagram (many diagrams in a window) keeps its axis labels, in smaller type and fewer of
    // them, with narrow margins; one too small even for those gives its chart all of its room, over
    // the grid alone, and says so.
    readonly property bool compact: root.width < 160 || root.height < 120
    readonly property bool roomForAxes: root.width >= 100 && root.height >= 64
    readonly property bool showAxes: !!root.activeXYTrace && root.roomForAxes
    readonly property real margin: root.compact ? 6 : 18
    readonly property real xAxisHeight: root.compact ? 16 : 28
    // At least 50 pixels (small: 30), wider when a label needs more.
    readonly property real yAxisWidth: root.showAxes ? Math.max(root.compact ? 30 : 50, Math.ceil(yAxis.implicitWidth))
                                                     : 0

    // The width kept right of the chart for the marker read-outs, with round traces alone or with
    // rectangular ones.
    readonly property real roundReadOutRoom: chart.roundOnly ? root.roomBesideRoundOnly : root.roomBesideMixedRound
    // With that, or, in a rectangular chart whose marker glyphs leave the read-outs no room clear
    // of them, the width kept right of the chart for a column of the read-outs.
    readonly property real readOutRoom: root.roundReadOutRoom > 0 ? root.roundReadOutRoom : chart.besideGlyphsReadOutRoom
    // With rectangular traces, where the room beside the circle holds no read-out list (a small
    // diagram of many in a window), or not every marker's in a low one: the width for a column of
    // the read-outs right of the circle, the chart's grid, traces and X axis narrowed with it (the
    // circle drawn smaller where the chart is then narrower than high), while the chart keeps a
    // third of the width at least; else none.
    readonly property real roomBesideMixedRound: chart.besideMixedRoundReadOutRoom
    // Round traces only: the width kept right of the chart for the marker read-outs where the room
    // beside the circle in the middle does not hold them. The circle then stands at the left edge,
    // drawn smaller where it must: to a third of the width less the room its glyphs take beside it
    // (a fifth at the least), or to a fifth where the read-outs of every marker then show whole (a
    // small diagram of a grid, as low as two lines of a marker's read-outs), and the read-outs take
    // the rest.
    readonly property real roomBesideRoundOnly: {
        const needed = chart.roundOnly ? chart.besideRoundReadOutWidth : 0
        if (needed <= 0)
            return 0
        // With the room the glyphs of markers on the circle's edge take beside it, and the gap the
        // lists keep off that.
        const gap = chart.readOutGap + chart.glyphHalfWidth
        const width = plotter.width
        const height = plotter.height
        if ((width - Math.min(width, height)) / 2 >= needed + gap)
            return 0
        const fitted = width - needed - gap
        const least = chart.besideRoundReadOutsWhole && fitted >= width / 5
                      ? fitted : Math.max(width / 5, width / 3 - chart.glyphHalfWidth)
        const side = Math.max(Math.min(height, fitted), Math.min(height, least))
        return Math.max(0, width - side)
    }

    // Round traces alone in a small diagram, its chart without axes: the test captions and the
    // marker read-outs beside the circle reach into the margins above and below the chart.
    readonly property bool roundMarginsForReadOuts: root.compact && !root.showAxes && chart.roundOnly
    // A round chart drawn with rectangular traces in a small diagram: the read-outs standing right
    // of the chart where it narrows for them, and the test captions at their top, reach into the
    // margins above the chart and right of it.
    readonly property bool mixedMarginsForReadOuts: root.compact && root.showAxes && chart.roundTraceCount > 0

    signal diagramDoubleClicked(QtObject diagram)

    objectName: "diagramView"
    clip: true
    topPadding: root.margin
    rightPadding: root.margin
    leftPadding: root.showAxes ? 0 : root.margin
    // The note that the diagram is too small for axes keeps below the chart: no glyph, trace or
    // read-out of the chart is drawn over it.
    bottomPadding: root.showAxes ? 0 : leftOutNote.visible ? leftOutNote.height + 2 * leftOutNote.anchors.margins
                                                           : root.margin

    // Rounded at the bottom corners only (and at the top ones when asked).
    background: Rectangle {
        color: Dud.ColorsDUD.diagram.fill
        radius: root.bottomRadius
        Rectangle {
            width: parent.width
            height: Math.max(parent.radius, 1)
            visible: root.topRadius < parent.radius
            color: parent.color
        }
    }

    contentItem: GridLayout {
        columns: 2
        rowSpacing: 0
        columnSpacing: 0

        DiagramYAxis {
            id: yAxis
            Layout.preferredWidth: root.yAxisWidth
            Layout.fillHeight: true
            visible: root.showAxes
            trace: root.activeXYTrace
            divisions: root.gridDivisions + 1
            fontPixelSize: root.compact ? 10 : 12
            labelLineHeight: root.compact ? 11 : 14
            labelMargin: root.compact ? 2 : 4
            // The reference carets stand left of the chart, over the axis' right edge.
            reservedRight: root.compact ? 8 : 12
        }

        // The chart and what lies over it. A left double click anywhere on it, on a trace's line as
        // beside it, cycles the maximization: the plotter watches the double clicks on its way to the
        // chart, whose traces take a double click on their line for themselves and leave the chart
        // silent; the children keep their presses, clicks and drags.
        Utils.ChildMouseFilterItem {
            id: plotter
            objectName: "plotter"
            Layout.fillWidth: true
            Layout.fillHeight: true
            z: 1
            onDoubleClicked: (x, y, button) => {
                if (button === Qt.LeftButton)
                    root.diagramDoubleClicked(root.diagram)
            }

            DiagramGrid {
                id: grid
                anchors.fill: parent
                anchors.rightMargin: root.readOutRoom
                visible: !!root.activeXYTrace
                yCount: root.gridDivisions
                innerGridLinesColor: Dud.ColorsDUD.diagram.gridStroke
                outerGridLinesColor: Dud.ColorsDUD.diagram.textSecondary
                xLayout: {
                    if (root.traceDomain && root.traceDomain.isLogX)
                        return Charts.XYGrid.LogGrid
                    const range = root.traceDomain ? root.traceDomain.xRange : null
                    const span = range ? range.max - range.min : 0
                    const center = range ? range.min + span / 2 : 0
                    if (root.xAxisCentered || (span > 0 && center / span > 1e7))
                        return Charts.XYGrid.CenteredLinGrid
                    return Charts.XYGrid.NiceLabelsLinGrid
                }
                xRange: root.traceDomain ? root.traceDomain.xRange : Charts.Domain.span(0, 0)
            }

            // One polar or Smith grid per displayed trace drawn in that format.
            Repeater {
                // Only while one of them is round: a diagram of many rectangular traces makes no
                // loader for each, and a trace in another format makes no grid at all, so that it
                // keeps no hidden grids to lay out when it changes size.
                model: chart.roundTraceCount > 0 ? root.traceCollection : null
                delegate: Loader {
                    id: roundGrid
                    required property QtObject trace
                    readonly property int format: trace && trace.domain ? trace.domain.format : 0
                    width: chart.width
                    height: chart.height
                    active: roundGrid.format === Charts.TraceDomain.PolarFormat
                            || roundGrid.format === Charts.TraceDomain.SmithFormat
                    sourceComponent: roundGrid.format === Charts.TraceDomain.PolarFormat ? polarGrid : smithGrid
                    Component {
                        id: polarGrid
                        Charts.PolarGrid {
                            innerGridLinesColor: Dud.ColorsDUD.diagram.gridStroke
                            outerGridLinesColor: Dud.ColorsDUD.diagram.gridStroke
                            lineWidth: 1.5
                            scale: roundGrid.trace ? roundGrid.trace.scale.step : 1
                        }
                    }
                    Component {
                        id: smithGrid
                        Charts.SmithGrid {
                            innerGridLinesColor: Dud.ColorsDUD.diagram.gridStroke
                            outerGridLinesColor: Dud.ColorsDUD.diagram.gridStroke
                            lineWidth: 1.5
                            scale: roundGrid.trace ? roundGrid.trace.scale.step : 1
                            flip: !!roundGrid.trace && roundGrid.trace.domain.isLeftSmith
                        }
                    }
                }
            }

            DiagramChart {
                id: chart
                anchors.fill: parent
                anchors.rightMargin: root.readOutRoom
                readOutAreaWidth: plotter.width
                // Beside the X axis, which narrows with the chart; with round traces alone in a
                // small diagram, the margins above and below the chart but for their outer pixel;
                // with round traces among rectangular ones there, those above and right of it.
                readOutRoomBelow: root.showAxes ? root.xAxisHeight : root.roundMarginsForReadOuts ? root.bottomPadding - 1 : 0
                readOutRoomAbove: root.roundMarginsForReadOuts || root.mixedMarginsForReadOuts ? root.topPadding - 1 : 0
                readOutRoomRight: root.mixedMarginsForReadOuts ? root.rightPadding - 1 : 0
                diagram: root.diagram
                channel: root.channel
                traceTestsSettings: root.channel ? root.channel.traceTestsSettings : null
                traceCollection: root.traceCollection
                activeTrace: root.shownActiveTrace
                isRunning: !!root.channel && !!root.channel.measurement && root.channel.measurement.running
                stimulus: root.channel ? root.channel.stimulusKeeper : null
                xUnit: root.shownActiveTrace ? root.shownActiveTrace.abscissaUnitType : UnitType.Plain
                yUnit: root.shownActiveTrace ? root.shownActiveTrace.dataUnitType : UnitType.Plain
                onClicked: event => {
                    if (event.button === Qt.RightButton && root.diagramMenu)
                        root.diagramMenu.popup()
                }
                onTraceRightClicked: trace => {
                    if (root.traceContextMenu) {
                        root.traceContextMenu.trace = trace
                        root.traceContextMenu.popup()
                    }
                }
            }

            // The reference position of every rectangular trace, at both edges: the trace's position
            // and colour read once for both carets. (A diagram holds two for every trace: each
            // binding reads each property once, for the engine keeps a guard for every read while
            // the binding lives.)
            Repeater {
                model: root.traceCollection
                delegate: Item {
                    id: references
                    required property QtObject trace
                    readonly property bool rectangular: {
                        const view = trace
                        const domain = view ? view.domain : null
                        return !!domain && domain.format === Charts.TraceDomain.XYFormat
                    }
                    readonly property int position: {
                        const view = trace
                        return view ? view.scale.position : 0
                    }
                    readonly property color color: {
                        const view = trace
                        return view ? view.color : "transparent"
                    }
                    anchors.fill: parent
                    anchors.rightMargin: root.readOutRoom
                    visible: rectangular && trace.visible
                    ReferencePositionMarker {
                        x: -12
                        position: references.position
                        gridDivisions: root.gridDivisions
                        color: references.color
                        pointerPosition: chart.pointerPosition
                        onActivated: root.diagram.activateTrace(references.trace)
                        onPositionModified: newPosition => references.trace.scale.position = newPosition
                    }
                    // (Not where the read-outs take the room right of the chart: the caret at the
                    // left edge stands for both there.)
                    ReferencePositionMarker {
                        x: parent.width
                        rotation: 180
                        visible: root.readOutRoom <= 0
                        position: references.position
                        gridDivisions: root.gridDivisions
                        color: references.color
                        pointerPosition: chart.pointerPosition
                        onActivated: root.diagram.activateTrace(references.trace)
                        onPositionModified: newPosition => references.trace.scale.position = newPosition
                    }
                }
            }

        }

        Item {
            Layout.preferredWidth: root.yAxisWidth
            Layout.preferredHeight: root.showAxes ? root.xAxisHeight : 0
        }
        DiagramXAxis {
            Layout.fillWidth: true
            Layout.rightMargin: root.readOutRoom
            Layout.preferredHeight: root.showAxes ? root.xAxisHeight : 0
            visible: root.showAxes
            fontPixelSize: root.compact ? 10 : 11
            grid: grid
            domain: root.traceDomain
            unit: root.activeXYTrace ? root.activeXYTrace.abscissaUnitType : UnitType.Plain
        }
    }

    // Why a rectangular chart shows no axis labels.
    Text {
        id: leftOutNote
        objectName: "axesLeftOutNote"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 2
        visible: !!root.activeXYTrace && !root.roomForAxes
        text: qsTr("Too small for axes")
        elide: Text.ElideRight
        font.pixelSize: 9
        color: Dud.ColorsDUD.diagram.textSecondary
    }
}
