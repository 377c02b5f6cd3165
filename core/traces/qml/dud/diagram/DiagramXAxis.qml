// The X axis of a diagram: the labels of its rectangular grid.
import QtQuick
import dud.charts as Charts

XAxis {
    id: root

    required property QtObject grid
    required property QtObject domain

    objectName: "diagramXAxis"
    domainSize: root.domain ? root.domain.size : Qt.size(0, 0)
    xRange: root.grid ? root.grid.xRange : null
    labels: root.grid ? root.grid.xLabels : []
    deltaMode: !!root.grid && root.grid.deltaMode
    isLogX: !!root.grid && root.grid.xLayout === Charts.XYGrid.LogGrid
}
