// The zoom band of a diagram: the rectangle being dragged, guide lines to the axes and the
// domain values of its two corners; drawn dashed in red while too small to zoom to.
import QtQuick
import QtQuick.Shapes
import dud.charts as Charts
import dud.units

Charts.ZoomDelegate {
    id: root

    required property QtObject traceDomain
    required property real chartWidth
    required property real chartHeight
    property int xUnit: UnitType.Plain
    property int yUnit: UnitType.Plain
    property color rubberColor: "blue"
    property color wrongColor: "red"
    property int labelsMargins: 2
    property int labelsPadding: 5
    property int digitPrecision: 2
    property int borderWidth: 1
    property font font: Qt.font({ pixelSize: 12 })

    readonly property bool valid: root.width > root.minSize && root.height > root.minSize
    readonly property var area: ({
        xRange: root.traceDomain ? root.traceDomain.xRange : { min: 0, max: 1 },
        yRange: root.traceDomain ? root.traceDomain.yRange : { min: 0, max: 1 },
        logarithmicX: !!root.traceDomain && root.traceDomain.isLogX
    })

    // The domain value at a point of the chart, X and Y, as a caption text.
    function caption(chartX, chartY) {
        const xr = root.area.xRange, yr = root.area.yRange
        const w = root.chartWidth > 0 ? root.chartWidth : 1
        const h = root.chartHeight > 0 ? root.chartHeight : 1
        let x = xr.min + (xr.max - xr.min) * chartX / w
        if (root.area.logarithmicX)
            x = Math.pow(10, x)
        const y = yr.max - (yr.max - yr.min) * chartY / h
        const flags = UnitFormatter.FixedPrecision | UnitFormatter.IncludeTrailingZeros | UnitFormatter.WithSpace
        return "%1 : %2".arg(UnitFormatter.normalize(x, root.xUnit, root.digitPrecision, flags))
                        .arg(UnitFormatter.normalize(y, root.yUnit, root.digitPrecision, flags))
    }

    objectName: "rubberBand"
    visible: false

    component Caption: Rectangle {
        property alias text: label.text
        width: Math.max(60, label.implicitWidth + 2 * root.labelsPadding)
        height: label.implicitHeight + 2 * root.labelsPadding
        color: root.rubberColor
        visible: root.valid
        Text {
            id: label
            anchors.centerIn: parent
            color: "black"
            font: root.font
        }
    }

    // What the band draws, made while it shows: the charts of many diagrams keep none of it (nor the
    // engine's memory for its bindings) while nobody drags a band over them.
    Loader {
        anchors.fill: parent
        active: root.visible
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                visible: root.valid
                radius: 2
                color: Qt.rgba(root.rubberColor.r, root.rubberColor.g, root.rubberColor.b, 0.33)
                border.color: root.rubberColor
                border.width: root.borderWidth
            }
            Shape {
                anchors.fill: parent
                visible: !root.valid
                ShapePath {
                    strokeColor: root.wrongColor
                    strokeWidth: root.borderWidth
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [1, 4]
                    fillColor: Qt.rgba(root.wrongColor.r, root.wrongColor.g, root.wrongColor.b, 0.33)
                    startX: 0; startY: 0
                    PathLine { x: root.width; y: 0 }
                    PathLine { x: root.width; y: root.height }
                    PathLine { x: 0; y: root.height }
                    PathLine { x: 0; y: 0 }
                }
            }
            // Guide lines from the band to the chart's left and bottom edges.
            Shape {
                visible: root.valid
                ShapePath {
                    strokeColor: root.rubberColor
                    strokeWidth: 1
                    strokeStyle: ShapePath.DashLine
                    fillColor: "transparent"
                    startX: 0; startY: 0
                    PathLine { x: -root.x; y: 0 }
                    PathMove { x: 0; y: root.height }
                    PathLine { x: -root.x; y: root.height }
                    PathMove { x: 0; y: root.height }
                    PathLine { x: 0; y: root.chartHeight - root.y }
                    PathMove { x: root.width; y: root.height }
                    PathLine { x: root.width; y: root.chartHeight - root.y }
                }
            }

            Caption {
                id: startCaption
                objectName: "rubberBandStart"
                readonly property bool inside: root.width > startCaption.width + endCaption.width
                                               && root.height > 3 * startCaption.height
                readonly property bool fitsLeft: root.x >= startCaption.width
                readonly property bool fitsAbove: root.y >= startCaption.height
                text: root.caption(root.x, root.y)
                x: inside ? root.labelsMargins : (fitsLeft ? -width : (root.width >= width ? 0 : root.width))
                y: inside ? root.labelsMargins : (fitsAbove ? -height : 0)
            }
            Caption {
                id: endCaption
                objectName: "rubberBandEnd"
                readonly property bool fitsRight: root.chartWidth - root.x - root.width >= endCaption.width
                readonly property bool fitsBelow: root.chartHeight - root.y - root.height >= endCaption.height
                text: root.caption(root.x + root.width, root.y + root.height)
                x: startCaption.inside ? root.width - width - root.labelsMargins
                                       : (fitsRight ? root.width : (root.width >= width ? root.width - width : -width))
                y: startCaption.inside ? root.height - height - root.labelsMargins
                                       : (fitsBelow ? root.height : root.height - height)
            }
        }
    }
}
