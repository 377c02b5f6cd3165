// The chart of a diagram: the chart traces of the diagram's displayed trace views (the active
// one on top and thicker), their failure points, marker glyphs and the markers' read-out lists.
import QtQuick
import dud.charts as Charts
import dud.core as Core
import dud.diagram.markerviews
import dud.tracetests as TraceTests

Charts.Chart {
    id: root

    required property QtObject diagram
    required property QtObject traceTestsSettings
    required property var traceCollection
    required property QtObject activeTrace
    required property bool isRunning
    required property QtObject stimulus
    property int xUnit: 0
    property int yUnit: 0
    readonly property real sweepTime: root.stimulus && root.stimulus.approximateSweepTime !== undefined
                                      ? root.stimulus.approximateSweepTime : 0
    // The chart traces in the chart and their trace views, in the order of the collection.
    property var chartTraces: []
    property var traceViews: []
    // How many chart traces the chart draws: those of the views, their failure points and memories.
    property int drawnTraceCount: 0
    readonly property QtObject activeXYTrace: {
        if (root.activeTrace && root.activeTrace.domain
                && root.activeTrace.domain.format === Charts.TraceDomain.XYFormat)
            return root.activeTrace
        for (let i = 0; i < traceViews.count; ++i) {
            const entry = traceViews.objectAt(i)
            if (entry && entry.trace && entry.trace.domain
                    && entry.trace.domain.format === Charts.TraceDomain.XYFormat)
                return entry.trace
        }
        return null
    }

    signal traceRightClicked(QtObject trace)

    function draw(chartTrace) {
        if (!chartTrace)
            return
        root.addTrace(chartTrace)
        ++root.drawnTraceCount
    }
    function drawFailures(entry) {
        if (!entry || entry.removed || entry.failureTrace)
            return
        entry.failureTrace = entry.failureChartTrace ? entry.failureChartTrace
                                                     : Core.TraceTestsLookup.failureTraceOf(entry.trace)
        root.draw(entry.failureTrace)
    }
    function undraw(chartTrace) {
        if (!chartTrace)
            return
        root.removeTrace(chartTrace)
        --root.drawnTraceCount
    }

    objectName: "diagramChart"
    isZoomEnabled: false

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
            readonly property bool isActive: entry.trace !== null && entry.trace === root.activeTrace
            // The failure points of the trace tests, once the trace carries them (its channel
            // gives it its tests right after the trace joined the diagram).
            property QtObject failureTrace: null
            property bool removed: false

            property Binding zBinding: Binding {
                target: entry.chartTrace
                property: "z"
                value: entry.isActive ? 1 : 0
            }
            property Binding widthBinding: Binding {
                target: entry.chartTrace
                property: "lineWidth"
                value: entry.isActive ? 2.1 : 1.4
            }
            property Binding failureZBinding: Binding {
                when: entry.failureTrace !== null
                target: entry.failureTrace
                property: "z"
                value: (entry.isActive ? 1 : 0) + 0.1
            }
            // The memory traces of the view are drawn in the same chart.
            property Instantiator memories: Instantiator {
                model: entry.trace && entry.trace.memoryTraceController ? entry.trace.memoryTraceController.traces
                                                                        : null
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
            root.draw(object.chartTrace)
            Qt.callLater(root.drawFailures, object)
            root.chartTraces = root.chartTraces.concat([object.chartTrace])
            const views = root.traceViews.slice()
            views.splice(index, 0, object.trace)
            root.traceViews = views
        }
        onObjectRemoved: (index, object) => {
            // The memory traces leave the chart with their view.
            object.removed = true
            object.memories.model = null
            root.undraw(object.chartTrace)
            root.undraw(object.failureTrace)
            root.chartTraces = root.chartTraces.filter(trace => trace !== object.chartTrace)
            root.traceViews = root.traceViews.filter(view => view !== object.trace)
        }
    }

    // The sweep marker of every displayed trace while a slow sweep runs.
    Repeater {
        model: root.traceCollection
        delegate: Item {
            id: sweep
            required property QtObject trace
            required property QtObject chartTrace
            anchors.fill: parent
            Core.ChartTracePointWatcher {
                id: watcher
                chartTrace: sweep.chartTrace
                dataTrace: sweep.trace ? sweep.trace.dataTrace : null
                running: root.isRunning
                sweepTime: root.sweepTime
            }
            Loader {
                anchors.fill: parent
                active: !!sweep.chartTrace && sweep.chartTrace.visible && Core.ApplicationSettings.sweepMarkerEnabled
                        && watcher.visible
                sourceComponent: SweepMarker {
                    domain: sweep.trace.domain
                    domainPoint: watcher.lastPoint
                }
            }
        }
    }

    // The markers of every displayed trace, over the chart.
    Repeater {
        model: root.traceCollection
        delegate: MarkerView {
            required property QtObject trace
            required property QtObject chartTrace
            anchors.fill: parent
            visible: !!chartTrace && chartTrace.visible
            color: trace ? trace.color : "transparent"
            domain: trace ? trace.domain : null
            markers: trace ? trace.markers : null
            isRound: !!trace && !!trace.domain && trace.domain.isRound
            onMarkerActivated: root.diagram.activateTrace(trace)
        }
    }

    // The trace tests over the chart: limit lines, peak windows, ripple bands and the verdicts.
    TraceTests.LimitTestsView {
        anchors.fill: parent
        traces: root.traceCollection
        activateTrace: trace => root.diagram.activateTrace(trace)
    }
    TraceTests.PeakLimitsView {
        anchors.fill: parent
        traceCollection: root.traceCollection
    }
    TraceTests.RippleTestsView {
        anchors.fill: parent
        traces: root.traceCollection
    }
    TraceTests.TraceFailsCaption {
        objectName: "traceFailsCaption"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        traceCollection: root.traceViews
    }

    TraceMarkersListsView {
        anchors.fill: parent
        diagram: root.diagram
        traceCollection: root.traceCollection
        activeTrace: root.activeTrace
    }
}
