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
                when: entry.failureChartTrace !== null
                target: entry.failureChartTrace
                property: "z"
                value: (entry.isActive ? 1 : 0) + 0.1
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
            if (object.chartTrace)
                root.addTrace(object.chartTrace)
            if (object.failureChartTrace)
                root.addTrace(object.failureChartTrace)
            root.chartTraces = root.chartTraces.concat([object.chartTrace])
            const views = root.traceViews.slice()
            views.splice(index, 0, object.trace)
            root.traceViews = views
        }
        onObjectRemoved: (index, object) => {
            if (object.chartTrace)
                root.removeTrace(object.chartTrace)
            if (object.failureChartTrace)
                root.removeTrace(object.failureChartTrace)
            root.chartTraces = root.chartTraces.filter(trace => trace !== object.chartTrace)
            root.traceViews = root.traceViews.filter(view => view !== object.trace)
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
