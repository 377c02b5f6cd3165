import QtQuick
import dud.charts

Rectangle {
    width: 480
    height: 360
    color: "white"

    XYGrid {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        anchors.margins: 20
        xLayout: XYGrid.NiceLabelsLinGrid
        xRange: Domain.span(0, 10)
        yCount: 8
        innerGridLinesColor: "#b0b0b0"
        outerGridLinesColor: "black"
        lineWidth: 1
    }

    LinearCurveTransform { id: linear }
    FillRectProvider { id: fill }

    GradientCurve {
        objectName: "limit"
        anchors.fill: grid
        p1: Qt.point(0, 40)
        p2: Qt.point(grid.width, 40)
        geometryTransform: linear
        shape: fill
        upDirection: true
        color: "#c0ff9900"
        lineWidth: 2
    }

    Chart {
        id: chart
        objectName: "chart"
        anchors.fill: grid
        isZoomEnabled: true
        rubberBand: band

        ZoomDelegate {
            id: band
            visible: false
            minSize: 10
            zoomType: ZoomDelegate.Diagonal
            Rectangle { anchors.fill: parent; color: "#3000a0f0" }
        }
    }

    // Reads the value type and the singleton from QML.
    readonly property real labelCount: grid.xLabels.length
    readonly property real rangeMax: grid.xRange.max
    readonly property real mapped: Domain.mapToGeometry(Domain.span(0, 100), Domain.span(0, 10), 5)
}
