// The chart of a diagram: the chart traces of the diagram's displayed trace views (the active
// one on top and thicker), their failure points, marker glyphs and the markers' read-out lists,
// the search ranges, band markers, statistics and gate of each trace, the trace tests, zoom by
// rubber band and the drawing of limit lines, each mode framed by the mode decorator.
import QtQuick
import dud.charts as Charts
import dud.controls as Dud
import dud.core as Core
import dud.components as Components
import dud.diagram.markerviews
import dud.tracetests as TraceTests
import "mode_decorator" as Modes
import "../../diagram" as Gate

Charts.Chart {
    id: root

    required property QtObject diagram
    required property QtObject traceTestsSettings
    required property var traceCollection
    required property QtObject activeTrace
    required property bool isRunning
    required property QtObject stimulus
    // The channel of the diagram: marker functions and coupling, the trace controller's view settings.
    property QtObject channel: null
    property alias xUnit: band.xUnit
    property alias yUnit: band.yUnit
    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject viewSettings: root.traceController ? root.traceController.viewSettings : null
    readonly property QtObject markerCoupling: root.channel ? root.channel.markerCoupling : null
    readonly property bool limitDrawing: decorator.currentMode === limitDrawMode
    readonly property alias modeDecorator: decorator
    readonly property alias limitDrawer: drawer
    // The channel's stimulus keeper: its estimate of one sweep's duration (seconds) decides whether
    // the sweep marker shows.
    readonly property real sweepTime: root.stimulus ? root.stimulus.approximateSweepTime : 0
    // The chart traces in the chart and their trace views, in the order of the collection.
    property var chartTraces: []
    property var traceViews: []
    // A small chart (many diagrams): the captions and read-outs over it are compact.
    readonly property bool compact: root.readOutAreaWidth < 400 || root.height < 240
    // Only round (Smith or polar) traces: drawn in the square in the middle of the chart.
    readonly property bool roundOnly: !root.activeXYTrace && root.traceViews.length > 0
    // The width the captions and marker read-outs take, from the chart's left edge: wider than the
    // chart where the diagram keeps room right of a round chart for them.
    property real readOutAreaWidth: root.width
    // The width the shown read-out lists take beside a round chart (0 while no marker shows), and
    // whether each of them shows every marker at that width.
    readonly property real besideRoundReadOutWidth: listsView.besideRoundWidth
    readonly property bool besideRoundReadOutsWhole: listsView.besideRoundWhole
    // With rectangular traces, where the room beside the circle holds no read-out list, or not
    // every marker's in a low chart: the width the diagram keeps right of the chart for a column of
    // the lists (0 else), and the height under the chart beside its X axis that the column may
    // reach down into.
    readonly property real besideMixedRoundReadOutRoom: listsView.besideMixedRoundRoom
    property real readOutRoomBelow: 0
    // In a small diagram: the height above the chart, in the diagram's margin, that the test
    // captions may take with round traces alone (the read-outs then start as much higher), and,
    // with round traces among rectangular ones, the height above it and the width right of it that
    // the read-outs standing right of the chart narrowed for them and their captions may reach into.
    property real readOutRoomAbove: 0
    property real readOutRoomRight: 0
    // Where the test captions' text starts below the chart's top: 8 pixels, in a small chart on
    // it, or with round traces alone in that margin above it; the room they and the read-outs need
    // is told from it. At the top of a column of the read-outs right of a chart drawn with
    // rectangular traces they stand higher, in the margin above as well (captionsLift): that
    // column is told from them, with its room above.
    readonly property real captionsTop: !root.compact ? 8 : root.roundOnly ? -root.readOutRoomAbove : 0
    readonly property real captionsLift: !root.compact ? 0
                                         : root.roundOnly || root.captionsInReadOutColumn ? root.readOutRoomAbove : 0
    // A rectangular chart whose marker glyphs leave no room clear of them for the read-outs: the
    // width the diagram keeps right of the chart for a column of the lists (0 else).
    readonly property real besideGlyphsReadOutRoom: listsView.besideGlyphsRoom
    // The test captions stand at the top of that column.
    readonly property bool captionsInReadOutColumn: listsView.besideMixedRound.captions
                                                    && listsView.besideMixedRoundRoom > 0
    // How many of the displayed traces are round: while one is, its circle is drawn in the square
    // in the middle of the chart, and the read-outs keep off it.
    property int roundTraceCount: 0
    // The square round traces are drawn in; empty while none is displayed.
    readonly property rect roundArea: root.roundTraceCount > 0
                                      ? Qt.rect((root.width - Math.min(root.width, root.height)) / 2,
                                                (root.height - Math.min(root.width, root.height)) / 2,
                                                Math.min(root.width, root.height), Math.min(root.width, root.height))
                                      : Qt.rect(0, 0, 0, 0)
    // How far a marker glyph's coloured icon (and the number over it) reaches either side of its
    // point; its light outline under the read-outs' backing.
    readonly property real glyphHalfWidth: 9
    // The gap the read-out lists keep off that reach of the glyphs (and off one another).
    readonly property real readOutGap: listsView.gap
    // The read-outs and captions lie over the marker glyphs of every trace (the active trace's are
    // raised over the others'): no glyph covers their text.
    readonly property real readOutsZ: 2
    // How many chart traces the chart draws: those of the views, their failure points and memories.
    property int drawnTraceCount: 0
    // Where the pointer rests on the chart ((-1, -1) while it is elsewhere), for the overlays'
    // handles that grow under it and the drag cursors of markers, handles and reference carets. It
    // changes only when the pointer moves, not with every frame's hover delivery to the handler.
    readonly property point pointerPosition: pointerRest.position
    readonly property QtObject activeXYTrace: {
        if (root.activeTrace && root.activeTrace.domain
                && root.activeTrace.domain.format === Charts.TraceDomain.XYFormat)
            return root.activeTrace
        // (root.traceViews changes as each view is made: built by incubation, the views may come
        // after the instantiator's count.)
        for (let i = 0; i < traceViews.count && root.traceViews.length > 0; ++i) {
            const entry = traceViews.objectAt(i)
            if (entry && entry.trace && entry.trace.domain
                    && entry.trace.domain.format === Charts.TraceDomain.XYFormat)
                return entry.trace
        }
        return null
    }

    signal traceRightClicked(QtObject trace)

    // One hover handler for every overlay of the chart: Qt's hover walk of each frame ends at the
    // chart instead of visiting a hover area per handle and trace. Its margin takes in the handles'
    // icons where they reach over the chart's edges and the reference carets beside them.
    HoverHandler {
        id: pointer
        margin: 12
    }
    Core.HoverPosition {
        id: pointerRest
        handler: pointer
    }

    function draw(chartTrace) {
        if (!chartTrace)
            return
        root.addTrace(chartTrace)
        ++root.drawnTraceCount
    }
    function drawFailures(entry) {
        if (!entry || entry.removed || entry.failureTrace)
            return
        const failures = entry.failureChartTrace ? entry.failureChartTrace
                                                 : Core.TraceTestsLookup.failureTraceOf(entry.trace)
        if (!failures)
            return
        entry.failureTrace = failures
        root.draw(failures)
    }
    // The failure points of every view that has its tests by now.
    function drawPendingFailures() {
        for (let i = 0; i < traceViews.count; ++i)
            root.drawFailures(traceViews.objectAt(i))
    }
    // The lists of views and chart traces, given anew once a burst of views has come or gone (a
    // diagram that receives the traces of 63 others gets them in one go): whatever follows the
    // lists is rebuilt once, not once for each view.
    function publishViews() {
        const views = []
        const traces = []
        for (let i = 0; i < traceViews.count; ++i) {
            const entry = traceViews.objectAt(i)
            if (entry && !entry.removed) {
                views.push(entry.trace)
                traces.push(entry.chartTrace)
            }
        }
        root.traceViews = views
        root.chartTraces = traces
    }
    // Counts the view among the round traces while it is round and in the chart, and only then.
    function countRound(entry) {
        const counts = entry.round && !entry.removed
        if (counts !== entry.counted) {
            entry.counted = counts
            root.roundTraceCount += counts ? 1 : -1
        }
    }
    function undraw(chartTrace) {
        if (!chartTrace)
            return
        root.removeTrace(chartTrace)
        --root.drawnTraceCount
    }

    objectName: "diagramChart"
    isZoomEnabled: !!root.activeXYTrace && !root.limitDrawing
    rubberBand: band

    onIsZoomedChanged: {
        if (root.isZoomed) {
            decorator.enterMode(zoomMode)
        } else {
            decorator.leaveMode(zoomMode)
            if (root.diagram)
                root.diagram.resetZoom()
        }
    }

    // Drawing a Max or Min limit line on the active trace, asked for by the limit menu.
    function startLimitDrawing(state) {
        const drawMin = Core.TraceLimitEnums.TraceLimitDrawerState.DrawMin
        const drawMax = Core.TraceLimitEnums.TraceLimitDrawerState.DrawMax
        if ((state !== drawMin && state !== drawMax) || !root.activeTrace) {
            decorator.leaveMode(limitDrawMode)
            return
        }
        if (drawer.controller.drawing)
            drawer.controller.finish()
        drawer.controller.start(root.activeTrace, state === drawMax ? Core.TraceLimitEnums.TraceLimitType.Max
                                                                   : Core.TraceLimitEnums.TraceLimitType.Min)
        if (!drawer.controller.drawing) {
            // Limit lines belong to magnitude formats only: the menu's choice is taken back.
            decorator.leaveMode(limitDrawMode)
            root.traceTestsSettings.limitDrawerState = Core.TraceLimitEnums.TraceLimitDrawerState.Off
            if (!root._limitDrawRefused)
                root._limitDrawRefused = limitDrawRefusedDialog.createObject(root)
            root._limitDrawRefused.open()
            return
        }
        root.diagram.hideTracesExceptOne(root.activeTrace)
        decorator.enterMode(limitDrawMode)
    }
    Connections {
        target: root.traceTestsSettings
        function onLimitDrawerStateChanged() {
            root.startLimitDrawing(root.traceTestsSettings.limitDrawerState)
        }
    }
    // A drawing ended by the trace (its format, data or units changed) leaves the mode as Finish does.
    Connections {
        target: drawer.controller
        function onDrawingChanged() {
            if (!drawer.controller.drawing)
                decorator.leaveMode(limitDrawMode)
        }
    }
    // Made when first refused, as the marker menu: the charts of many diagrams keep no dialog that
    // none of them shows.
    property QtObject _limitDrawRefused: null
    Component {
        id: limitDrawRefusedDialog
        Components.MessageDialog {
            objectName: "limitDrawRefusedDialog"
            title: qsTr("Limit Draw")
            message: qsTr("Limit lines can be drawn only on a trace in the Log Mag or Lin Mag format.")
        }
    }

    Connections {
        target: root.activeTrace
        ignoreUnknownSignals: true
        function onFormatChanged() {
            root.zoomReset()
        }
    }

    Instantiator {
        id: traceViews
        model: root.traceCollection
        delegate: QtObject {
            id: entry

            required property QtObject chartTrace
            required property QtObject failureChartTrace
            required property QtObject trace
            // (Each binding here reads each property once, as those of the chart's other views of
            // each trace.)
            readonly property bool isActive: {
                const view = trace
                return view !== null && view === root.activeTrace
            }
            // Drawn in the chart's round area (counted in the chart's round traces while it is there).
            readonly property bool round: {
                const view = trace
                const domain = view ? view.domain : null
                return !!domain && domain.isRound
            }
            property bool counted: false
            onRoundChanged: root.countRound(entry)
            // The failure points of the trace tests, once the trace carries them (its channel
            // gives it its tests right after the trace joined the diagram).
            property QtObject failureTrace: null
            property bool removed: false

            // The active trace's line over the others and thicker, its failure points over it: set
            // when the view is made and as the active trace changes (no binding objects per view).
            function showLevel() {
                const level = entry.isActive ? 1 : 0
                if (entry.chartTrace) {
                    entry.chartTrace.z = level
                    entry.chartTrace.lineWidth = entry.isActive ? 2.1 : 1.4
                }
                if (entry.failureTrace)
                    entry.failureTrace.z = level + 0.1
            }
            onIsActiveChanged: entry.showLevel()
            onChartTraceChanged: entry.showLevel()
            onFailureTraceChanged: entry.showLevel()
            // The memory traces of the view are drawn in the same chart.
            property Instantiator memories: Instantiator {
                model: {
                    const view = entry.trace
                    const memories = view ? view.memoryTraceController : null
                    return memories ? memories.traces : null
                }
                delegate: QtObject {
                    required property QtObject chartTrace
                }
                onObjectAdded: (index, object) => {
                    root.zoomReset()
                    root.draw(object.chartTrace)
                }
                onObjectRemoved: (index, object) => root.undraw(object.chartTrace)
            }
            property Connections rightClicks: Connections {
                target: entry.chartTrace
                function onClicked(event) {
                    if (event.button === Qt.RightButton)
                        root.traceRightClicked(entry.trace)
                }
            }
        }
        onObjectAdded: (index, object) => {
            root.zoomReset()
            object.showLevel()
            root.draw(object.chartTrace)
            root.countRound(object)
            // A view without its tests yet gets them right after it joined the diagram.
            if (object.failureChartTrace)
                root.drawFailures(object)
            else
                Qt.callLater(root.drawPendingFailures)
            Qt.callLater(root.publishViews)
        }
        onObjectRemoved: (index, object) => {
            // The memory traces leave the chart with their view.
            object.removed = true
            root.countRound(object)
            object.memories.model = null
            root.undraw(object.chartTrace)
            root.undraw(object.failureTrace)
            Qt.callLater(root.publishViews)
            // The views of the trace go: what they held goes back once they are gone.
            Core.ItemDisposal.reclaimLater()
        }
    }

    // The trace tests over the chart: limit lines, peak windows, ripple bands and the verdicts.
    // Made before the marker glyphs and the traces' overlays, which their level leaves over them:
    // no limit line, nor a failing limit's filled side, of any trace is drawn over a glyph.
    // Each view makes its slots for every trace only while one of the traces shows its kind of
    // lines, and the captions below theirs only while one has a test on: the many traces of
    // diagrams without tests keep none of them.
    Core.TraceTestsShown {
        id: testsShown
        traces: root.traceCollection
    }
    TraceTests.LimitTestsView {
        anchors.fill: parent
        traces: testsShown.limitLines ? root.traceCollection : null
        activateTrace: trace => root.diagram.activateTrace(trace)
        pointerPosition: root.pointerPosition
    }
    TraceTests.PeakLimitsView {
        anchors.fill: parent
        traceCollection: testsShown.peakWindows ? root.traceCollection : null
    }
    TraceTests.RippleTestsView {
        anchors.fill: parent
        traces: testsShown.rippleLines ? root.traceCollection : null
    }
    // The sweep marker of every displayed trace while a slow sweep runs: while the sweeps are
    // quicker than a marker shows for, or the markers are off, the traces keep no watcher.
    readonly property bool sweepMarkersShown: {
        const slowest = Core.ChartTracePointWatcher.SlowSweepMs
        return Core.ApplicationSettings.sweepMarkerEnabled && root.sweepTime * 1000 > slowest
    }
    Repeater {
        model: root.sweepMarkersShown ? root.traceCollection : null
        delegate: Loader {
            id: sweep
            required property QtObject trace
            required property QtObject chartTrace
            property Core.ChartTracePointWatcher watcher: Core.ChartTracePointWatcher {
                chartTrace: sweep.chartTrace
                dataTrace: sweep.trace ? sweep.trace.dataTrace : null
                running: root.isRunning
                sweepTime: root.sweepTime
            }
            anchors.fill: parent
            active: !!sweep.chartTrace && sweep.chartTrace.visible && sweep.watcher.visible
            sourceComponent: SweepMarker {
                objectName: "sweepMarker"
                domain: sweep.trace.domain
                domainPoint: sweep.watcher.lastPoint
            }
        }
    }

    // The markers of every displayed trace, over the chart.
    Repeater {
        id: markerViews
        model: root.traceCollection
        onItemAdded: Qt.callLater(root.countMarkerViews)
        onItemRemoved: Qt.callLater(root.countMarkerViews)
        delegate: MarkerView {
            required property QtObject trace
            required property QtObject chartTrace
            objectName: "markerView"
            anchors.fill: parent
            // A small chart holds its glyphs: one that has no room above or below its point is cut
            // at the chart's edge rather than drawn over the axis labels or the note under it.
            clip: root.compact
            z: {
                const drawn = chartTrace
                return drawn ? drawn.z : 0
            }
            visible: {
                const drawn = chartTrace
                return !!drawn && drawn.visible && !root.limitDrawing
            }
            color: {
                const view = trace
                return view ? view.color : "transparent"
            }
            domain: {
                const view = trace
                return view ? view.domain : null
            }
            markers: {
                const view = trace
                return view ? view.markers : null
            }
            isRound: {
                const shown = domain
                return !!shown && shown.isRound
            }
            contextMenu: markerMenu
            pointerPosition: root.pointerPosition
            labelsKeepOff: root.captionsWantedBox
            onMarkerActivated: {
                markerMenu.trace = trace
                root.diagram.activateTrace(trace)
            }
            onGlyphBoxesChanged: glyphGathering.start()
        }
    }

    // Per trace: its search range lines and band markers (rectangular diagrams only), its
    // statistics, the markers of its memory traces and, for the active trace, the gate; made while
    // one of them is on, so that the many traces of a diagram without them keep none of their
    // loaders. (A diagram holds these for every trace: each binding reads each property once, into
    // a constant where it needs it again, for the engine keeps a guard for every read while the
    // binding lives.)
    Repeater {
        id: overlayViews
        model: root.traceCollection
        onItemAdded: Qt.callLater(root.countMarkerViews)
        onItemRemoved: Qt.callLater(root.countMarkerViews)
        delegate: Loader {
            id: overlays
            required property QtObject trace
            required property QtObject chartTrace
            required property int index
            readonly property QtObject domain: {
                const view = trace
                return view ? view.domain : null
            }
            readonly property bool rectangular: {
                const shown = domain
                return !!shown && !shown.isRound
            }
            readonly property QtObject math: {
                const view = trace
                return view ? Core.TraceTestsLookup.markerMathOf(view) : null
            }
            readonly property QtObject dataTrace: {
                const view = trace
                return view ? view.dataTrace : null
            }
            // The search range lines, the band markers, the statistics list, the memory traces'
            // markers and the gate, each while it shows.
            readonly property bool searchRangesShown: {
                if (!rectangular)
                    return false
                const view = trace
                const markers = view ? view.markers : null
                const lines = markers ? markers.searchRangeLines : null
                return !!lines && lines.enabled
            }
            readonly property bool bandwidthShown: {
                const figures = math
                const bandwidth = figures ? figures.bandwidthSearchController : null
                return !!bandwidth && bandwidth.searchEnabled
            }
            readonly property bool statisticsShown: {
                const figures = math
                if (!figures)
                    return false
                const statistics = figures.statistics
                const flatness = figures.flatnessEvaluationStatistics
                const rf = figures.rfStatistics
                return bandwidthShown || (!!statistics && statistics.isEnabled)
                       || (!!flatness && flatness.enabled) || (!!rf && rf.enabled)
            }
            readonly property QtObject memories: {
                const view = trace
                const controller = view ? view.memoryTraceController : null
                return controller ? controller.traces : null
            }
            readonly property bool gateShown: {
                const view = trace
                if (!view || view !== root.activeTrace)
                    return false
                const data = dataTrace
                return !!data && !!data.timeDomainAvailable && !!data.timeDomainModeEnabled
                       && !!view.gatingView
            }
            // Whether the trace's data shows (its chart trace): its search ranges, band markers,
            // statistics and gate show with it; the markers of its memory traces with each memory
            // trace, also while the data is hidden.
            readonly property bool dataShown: {
                const drawn = chartTrace
                return !!drawn && drawn.visible
            }
            objectName: "traceOverlays"
            anchors.fill: parent
            z: {
                const drawn = chartTrace
                return drawn ? drawn.z : 0
            }
            visible: {
                const view = trace
                return !!view && view.visible && !root.limitDrawing
            }
            active: searchRangesShown || (rectangular && bandwidthShown) || statisticsShown
                    || (!!memories && memories.size > 0) || gateShown
            // (The glyphs of its memory traces' markers count while it is shown.)
            onVisibleChanged: glyphGathering.start()
            onItemChanged: glyphGathering.start()

            sourceComponent: Item {
                id: overlayItem
                // What the marker glyphs of the trace's memory traces take as drawn (as a marker
                // view's glyphBoxes). (Told again as memory marker views come and go.)
                property int memoryViewsRevision: 0
                readonly property string memoryGlyphBoxes: {
                    void memoryViewsRevision
                    const boxes = []
                    for (let i = 0; i < memoryMarkerViews.count; ++i) {
                        const view = memoryMarkerViews.itemAt(i)
                        if (view && view.glyphBoxes.length > 0)
                            boxes.push(view.glyphBoxes)
                    }
                    return boxes.join(";")
                }
                onMemoryGlyphBoxesChanged: glyphGathering.start()
                // The labels' boxes of the trace's glyphs and of the memory traces' before that
                // row: a memory trace's numbers keep off them.
                function memoryLabelsBefore(row) {
                    void memoryViewsRevision
                    const own = markerViews.itemAt(overlays.index)
                    let boxes = own && own.visible ? own.labelsBoxesNow() : []
                    for (let i = 0; i < row; ++i) {
                        const view = memoryMarkerViews.itemAt(i)
                        if (view && view.visible)
                            boxes = boxes.concat(view.labelsBoxesNow())
                    }
                    return boxes
                }
                Loader {
                    objectName: "searchRangesLoader"
                    visible: overlays.dataShown
                    anchors.fill: parent
                    active: overlays.searchRangesShown
                    sourceComponent: MarkerSearchRanges {
                        objectName: "markerSearchRanges"
                        markers: overlays.trace.markers
                        domain: overlays.domain
                        traceColor: overlays.trace.color
                        pointerPosition: root.pointerPosition
                    }
                }
                Loader {
                    objectName: "bandwidthLoader"
                    visible: overlays.dataShown
                    anchors.fill: parent
                    active: overlays.rectangular && overlays.bandwidthShown
                    sourceComponent: BandwidthSearchMarkers {
                        trace: overlays.trace
                        domain: overlays.domain
                    }
                }
                // The statistics list at its stored place, held inside the chart; until the
                // user places it, in the bottom left corner, apart from the marker lists at the
                // top. Made while one of the trace's marker math figures is on: the many traces
                // of a diagram without them keep no list.
                Loader {
                    objectName: "statisticsLoader"
                    visible: overlays.dataShown
                    active: overlays.statisticsShown
                    sourceComponent: TraceTests.StatisticsListView {
                        id: statistics
                        readonly property QtObject placement: overlays.trace ? overlays.trace.viewProperties
                                                                             : null
                        function placedX() {
                            const stored = statistics.placement ? statistics.placement.statisticsListPositionX
                                                                : -1
                            return Math.max(0, Math.min(stored >= 0 ? stored : 0,
                                                        overlays.width - statistics.width))
                        }
                        function placedY() {
                            const stored = statistics.placement ? statistics.placement.statisticsListPositionY
                                                                : -1
                            const room = overlays.height - statistics.height
                            return Math.max(0, stored >= 0 ? Math.min(stored, room) : room)
                        }
                        objectName: "statisticsList"
                        trace: overlays.trace
                        visible: implicitHeight > 0
                        x: statistics.placedX()
                        y: statistics.placedY()
                        DragHandler {
                            target: statistics
                            xAxis.minimum: 0
                            xAxis.maximum: overlays.width - statistics.width
                            yAxis.minimum: 0
                            yAxis.maximum: overlays.height - statistics.height
                            onActiveChanged: if (!active && statistics.placement) {
                                statistics.placement.statisticsListPositionX = statistics.x
                                statistics.placement.statisticsListPositionY = statistics.y
                                statistics.x = Qt.binding(() => statistics.placedX())
                                statistics.y = Qt.binding(() => statistics.placedY())
                            }
                        }
                    }
                }
                // The memory traces carry the trace's markers while memory markers are on; they
                // follow the trace's markers and are not dragged themselves.
                Repeater {
                    id: memoryMarkerViews
                    model: overlays.memories
                    onItemAdded: ++overlayItem.memoryViewsRevision
                    onItemRemoved: ++overlayItem.memoryViewsRevision
                    delegate: MarkerView {
                        required property QtObject trace
                        required property QtObject chartTrace
                        required property int index
                        objectName: "memoryMarkerView"
                        labelsTakenBefore: overlayItem.memoryLabelsBefore(index)
                        anchors.fill: parent
                        // Held in a small chart, as the trace's own glyphs, and their labels beside
                        // an icon off the captions' place.
                        clip: root.compact
                        labelsKeepOff: root.captionsWantedBox
                        visible: !!chartTrace && chartTrace.visible
                        color: chartTrace ? chartTrace.color : "transparent"
                        domain: chartTrace ? chartTrace.domain : null
                        markers: trace ? trace.markers : null
                        isRound: !!chartTrace && !!chartTrace.domain && chartTrace.domain.isRound
                        isDragEnabled: false
                    }
                }
                Loader {
                    objectName: "gatingLoader"
                    visible: overlays.dataShown
                    anchors.fill: parent
                    active: overlays.gateShown
                    sourceComponent: Gate.GatingView {
                        objectName: "gatingView"
                        domain: overlays.domain
                        gating: overlays.trace.gatingView
                        color: overlays.trace.color
                        outlineColor: Dud.ColorsDUD.diagram.fill
                    }
                }
            }
        }
    }

    // The right-click menu of the markers, told the trace and the marker before it opens, made at
    // its first opening: a chart of one of many diagrams keeps no menu of its own that nobody opens
    // (each is a tree of menus and items that takes the engine's memory for every binding).
    QtObject {
        id: markerMenu
        property QtObject trace: null
        property var marker: null
        property QtObject menu: null
        function popup() {
            if (!markerMenu.menu)
                markerMenu.menu = markerMenuComponent.createObject(root)
            markerMenu.menu.popup()
        }
    }
    Component {
        id: markerMenuComponent
        MarkerContextMenu {
            objectName: "markerContextMenu"
            channel: root.channel
            trace: markerMenu.trace
            marker: markerMenu.marker
            onRefused: (title, message) => refusal.tell(title, message)
        }
    }
    // Where a refusal says why.
    readonly property QtObject _refusal: Components.RefusalNotice {
        id: refusal
        host: root
    }

    // Under the captions: neither a glyph nor a trace shows through their text.
    Rectangle {
        objectName: "traceFailsCaptionBacking"
        x: failsCaption.x - 2
        y: failsCaption.y - 1
        z: root.readOutsZ
        width: failsCaption.width + 4
        height: failsCaption.height + 2
        visible: failsCaption.visible && failsCaption.anyShown && failsCaption.width > 0 && failsCaption.height > 0
        color: Dud.ColorsDUD.diagram.fill
        opacity: 0.85
        radius: 2
    }
    // Where the test captions stand: at the top right, or beside the square of a round chart, off
    // its circle: right of it, else left of it, where that room holds their widest word (with
    // round traces alone, whose read-outs make the room beside the circle below the captions'
    // line, each caption on one line), else above it; their x (from the right edge where right is
    // set), the widest and highest they may be. Where no room holds them whole they are left out
    // (no height).
    // The width the captions stand in, from the chart's left edge: with round traces alone, or at
    // the top of the read-outs' column, the room the diagram keeps right of the chart as well; else
    // with rectangular traces the chart's own (the room kept right of it is the read-outs').
    readonly property bool captionsBesideChart: root.roundOnly || root.captionsInReadOutColumn
    readonly property real captionAreaWidth: root.captionsBesideChart ? listsView.width : root.width
    readonly property var captionPlace: {
        const margin = failsCaption.anchors.margins
        // Within the chart, its backing's bottom included.
        const height = Math.max(0, root.height - root.captionsTop - 1)
        const across = Math.max(0, root.captionAreaWidth - 2 * margin)
        if (root.roundArea.width <= 0)
            return { right: true, x: 0, width: across, height: height }
        const area = root.roundArea
        const word = root.captionsBesideChart ? failsCaption.widestLine : failsCaption.widestWord
        const right = root.captionAreaWidth - (area.x + area.width) - 2 * margin
        if (right >= word)
            return { right: true, x: 0, width: right, height: height }
        const left = area.x - 2 * margin
        if (left >= word)
            return { right: false, x: margin, width: left, height: height }
        const above = area.y - root.captionsTop - margin
        return { right: true, x: 0, width: across, height: across >= word ? Math.max(0, above) : 0 }
    }
    // What the captions' backing takes there (empty while none shows): the marker glyphs' numbers
    // beside their icons stand off it where the icon's other side holds them.
    readonly property rect captionsWantedBox: {
        const place = root.captionPlace
        const margin = failsCaption.anchors.margins
        const width = Math.min(failsCaption.shownWidestLine, place.width)
        const height = Math.min(failsCaption.heightAt(width), place.height)
        if (width <= 0 || height <= 0)
            return Qt.rect(0, 0, 0, 0)
        const left = place.right ? root.captionAreaWidth - margin - width : place.x
        return Qt.rect(left - 2, (root.compact ? -root.captionsLift : 8) - 1, width + 4, height + 2)
    }
    // There, clear of every marker glyph: where glyphs stand in their way, right under them where
    // that room holds them, else where the most room is, which holds the first traces' captions
    // alone (or none).
    readonly property var captionClearPlace: {
        const place = root.captionPlace
        const margin = failsCaption.anchors.margins
        const width = Math.min(failsCaption.shownWidestLine, place.width)
        const top = root.compact ? -root.captionsLift : 8
        const clear = failsCaption.clearPlace(root.glyphBoxes, place.right ? root.captionAreaWidth - margin - width : place.x,
                                              width, top, place.height, 2)
        return { top: clear.top, height: clear.height, moved: clear.top > top }
    }
    TraceTests.TraceFailsCaption {
        id: failsCaption
        objectName: "traceFailsCaption"
        anchors.top: parent.top
        anchors.margins: root.compact ? 2 : 8
        // In a small chart its text's box on the chart's top (its backing's margin above it over
        // the diagram's own fill, which the backing's colour is), or in the margin above it where
        // the diagram gives that room; lower where marker glyphs stand there.
        anchors.topMargin: root.captionClearPlace.top
        x: root.captionPlace.right ? root.captionAreaWidth - anchors.margins - width : root.captionPlace.x
        z: root.readOutsZ
        fontPixelSize: root.compact ? 10 : 14
        lineHeight: root.compact ? 11 : 0
        maximumWidth: root.captionPlace.width
        maximumHeight: root.captionClearPlace.height
        traceCollection: testsShown.anyTestEnabled ? root.traceCollection : null
    }

    // How many marker views there are, told once a burst of them has come or gone (a diagram that
    // receives the traces of 63 others looks at their glyphs once, not once for each view).
    property int markerViewCount: 0
    property int markerViewsRevision: 0
    function countMarkerViews() {
        root.markerViewCount = markerViews.count
        ++root.markerViewsRevision
    }
    // What the marker glyphs of every displayed trace and of its memory traces take as drawn
    // (each trace's glyphBoxes, each trace's overlays' memoryGlyphBoxes): the read-out lists and
    // the test captions keep clear of them. Gathered once the changes of one turn of the event loop
    // are in: while a diagram's views are made, or the glyphs of many traces move at once, each
    // glyph's box comes on its own, and the lists (each placed off those before it) and the
    // captions are laid out again once for them all, not once for each glyph.
    property string glyphBoxes: ""
    // The chart's size when they were gathered: boxes gathered at another size (the chart made
    // wider or narrower since, its glyphs moved with it) are not yet the glyphs' boxes.
    property size glyphBoxesChartSize: Qt.size(0, 0)
    // (A timer of the chart's own, its work written in it: a chart that went, hidden until it is
    // destroyed, gathers nothing; shown again, it gathers anew.)
    Timer {
        id: glyphGathering
        interval: 0
        onTriggered: {
            if (!root.visible)
                return
            const boxes = []
            for (let i = 0; i < root.markerViewCount; ++i) {
                const view = markerViews.itemAt(i)
                if (view && view.glyphBoxes.length > 0)
                    boxes.push(view.glyphBoxes)
            }
            // (The overlays follow the same traces: counted with the marker views. Those of a trace
            // without memory traces, statistics or the like make no item.)
            for (let i = 0; i < root.markerViewCount; ++i) {
                const overlays = overlayViews.itemAt(i)
                const made = overlays && overlays.visible ? overlays.item : null
                if (made && made.memoryGlyphBoxes !== undefined && made.memoryGlyphBoxes.length > 0)
                    boxes.push(made.memoryGlyphBoxes)
            }
            root.glyphBoxes = boxes.join(";")
            root.glyphBoxesChartSize = Qt.size(root.width, root.height)
        }
    }
    onMarkerViewsRevisionChanged: glyphGathering.start()
    onVisibleChanged: if (root.visible) glyphGathering.start()
    // (Gathered anew at a new size even where no glyph's box changes: the boxes are then told as
    // the glyphs' at that size.)
    onWidthChanged: glyphGathering.start()
    onHeightChanged: glyphGathering.start()

    TraceMarkersListsView {
        id: listsView
        objectName: "markersListsView"
        width: root.readOutAreaWidth
        height: root.height
        z: root.readOutsZ
        visible: !root.limitDrawing
        diagram: root.diagram
        traceCollection: root.traceCollection
        activeTrace: root.activeTrace
        showActiveOnly: !!root.viewSettings && root.viewSettings.markersOfActiveTraceOnly
        alignment: root.markerCoupling ? root.markerCoupling.alignment : TraceMarkersListsView.Alignment.Off
        // The lists keep beside the square round charts are drawn in; with only round traces the
        // diagram makes room beside it for them clear of the glyphs of the markers on its circle's
        // edge as well.
        roundOnly: root.roundOnly
        roundWithRectangular: root.roundTraceCount > 0 && !!root.activeXYTrace
        roundChartArea: root.roundArea.width > 0 && root.roundOnly
                        ? Qt.rect(root.roundArea.x - root.glyphHalfWidth, root.roundArea.y,
                                  root.roundArea.width + 2 * root.glyphHalfWidth, root.roundArea.height)
                        : root.roundArea
        captionsHeight: failsCaption.oneLineHeight > 0 ? root.captionsTop + failsCaption.oneLineHeight
                                                         + failsCaption.anchors.margins
                                                       : 0
        captionsWidth: failsCaption.widestLine + 2 * failsCaption.anchors.margins
        // Beside a circle as high as the chart in the middle of the read-outs' room.
        besideCaptionsHeight: {
            if (failsCaption.oneLineHeight <= 0)
                return 0
            const room = (listsView.width - Math.min(listsView.width, root.height)) / 2
            return root.captionsTop + failsCaption.heightAt(room - 2 * failsCaption.anchors.margins)
                    + failsCaption.anchors.margins
        }
        chartWidth: root.width
        roomBelow: root.readOutRoomBelow
        roomAbove: root.roundOnly ? 0 : root.readOutRoomAbove
        roomRight: root.readOutRoomRight
        glyphBoxes: root.glyphBoxes
        glyphBoxesChartSize: root.glyphBoxesChartSize
        // The test captions at the top right, with their margin (in a small chart, down to their
        // text's box: the lists' gap, as wide as their backing's margin below it, sets a list's
        // backing right under theirs).
        // Moved down clear of the glyphs, from their top (the room above them the lists' as well).
        reservedArea: {
            // (Captions left out reserve nothing.)
            if (!failsCaption.visible || !failsCaption.anyShown || failsCaption.width <= 0 || failsCaption.height <= 0)
                return Qt.rect(0, 0, 0, 0)
            const margin = root.compact ? 0 : failsCaption.anchors.margins
            const top = root.captionClearPlace.moved ? failsCaption.y - margin : 0
            return Qt.rect(failsCaption.x - failsCaption.anchors.margins, top,
                           failsCaption.width + 2 * failsCaption.anchors.margins,
                           failsCaption.y + failsCaption.height + margin - top)
        }
    }

    // The zoom band, a child of the chart so that it is drawn over it and bounded by it.
    RubberBand {
        id: band
        minSize: 25
        traceDomain: root.activeXYTrace ? root.activeXYTrace.domain : null
        chartWidth: root.width
        chartHeight: root.height
        z: 10
    }

    TraceTests.LimitDrawer {
        id: drawer
        objectName: "limitDrawer"
        anchors.fill: parent
        z: 20
        visible: root.limitDrawing
        enabled: root.limitDrawing
        domain: root.activeTrace ? root.activeTrace.domain : null
        color: root.activeTrace ? root.activeTrace.color : "black"
    }

    Modes.Decorator {
        id: decorator
        anchors.fill: parent
        z: 30

        Modes.DecorationMode {
            id: zoomMode
            title: qsTr("Zoom")
            color: "#6CA7EB"
            actions: [
                Modes.DecorationAction {
                    text: qsTr("Zoom Out")
                    highlighted: true
                    onTriggered: root.zoomReset()
                }
            ]
            leaveCallback: function() {
                if (root.isZoomed)
                    root.zoomReset()
            }
        }
        Modes.DecorationMode {
            id: limitDrawMode
            title: qsTr("Limit Draw")
            color: "#6CA7EB"
            actions: [
                Modes.DecorationAction {
                    text: qsTr("Cancel")
                    onTriggered: {
                        drawer.controller.cancel()
                        decorator.leaveMode(limitDrawMode)
                    }
                },
                Modes.DecorationAction {
                    text: qsTr("Finish")
                    highlighted: true
                    onTriggered: {
                        drawer.controller.finish()
                        decorator.leaveMode(limitDrawMode)
                    }
                }
            ]
            leaveCallback: function() {
                // Lines drawn so far are kept when the mode is left any other way.
                if (drawer.controller.drawing)
                    drawer.controller.finish()
                if (root.diagram)
                    root.diagram.unhideTraces()
                if (root.traceTestsSettings)
                    root.traceTestsSettings.limitDrawerState = Core.TraceLimitEnums.TraceLimitDrawerState.Off
            }
        }
    }
}
