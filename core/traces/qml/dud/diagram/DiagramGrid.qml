// The rectangular grid of a diagram. Deep zooms into a linear range switch its labels to
// differences from the centre (delta mode).
import QtQuick
import dud.charts as Charts

Charts.XYGrid {
    id: root

    readonly property real span: root.xRange.max - root.xRange.min
    readonly property real center: root.xRange.min + root.span / 2
    readonly property int centerPointPrecision: root.span > 0 && root.center !== 0
                                                ? Math.floor(Math.log10(Math.abs(root.center)))
                                                  - Math.floor(Math.log10(root.span) - 1) + 1
                                                : 0
    readonly property bool deltaMode: root.xLayout === Charts.XYGrid.CenteredLinGrid && root.centerPointPrecision > 2

    objectName: "diagramGrid"
    lineWidth: 1
}
