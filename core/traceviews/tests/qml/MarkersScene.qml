// A trace on a rectangular diagram with its marker glyphs, search range and read-out list.
import QtQuick
import dud.charts
import dud.diagram.markerviews

Rectangle {
    id: root

    required property var trace
    required property var diagram

    width: 720
    height: 420
    color: "#303030"

    XYGrid {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        anchors.margins: 30
        xLayout: XYGrid.NiceLabelsLinGrid
        xRange: root.trace.domain.xRange
        yCount: 10
        innerGridLinesColor: "#606060"
        outerGridLinesColor: "#a0a0a0"
        lineWidth: 1
    }
    Chart {
        id: chart
        objectName: "chart"
        anchors.fill: grid
    }
    MarkerSearchRanges {
        objectName: "searchRanges"
        anchors.fill: grid
        markers: root.trace.markers
        domain: root.trace.domain
        traceColor: root.trace.color
    }
    MarkerView {
        objectName: "markerGlyphs"
        anchors.fill: grid
        color: root.trace.color
        domain: root.trace.domain
        markers: root.trace.markers
    }
    TraceMarkersListsView {
        objectName: "markerLists"
        anchors.fill: grid
        diagram: root.diagram
        traceCollection: null
        activeTrace: root.trace
    }
}
