// The band edges and the center of a trace's bandwidth/notch search as three small upturned
// markers on a cartesian diagram; hidden while the search has no result and while the trace shows
// no data (not yet measured: its placeholders draw no curve and hold no band). A sweep's new result
// moves them in the frame that draws the chart's new data.
import QtQuick
import dud.components
import dud.controls as Dud
import dud.core
import dud.icons

Item {
    id: root

    required property var trace
    required property var domain

    readonly property var math: root.trace ? TraceTestsLookup.markerMathOf(root.trace) : null
    readonly property var search: root.math ? root.math.bandwidthSearchController : null

    visible: !!root.search && (root.search.center !== 0 || root.search.low !== 0 || root.search.high !== 0)
             && !(root.trace && root.trace.showsData === false)

    // The low edge, the center and the high edge with the trace's value at each, found together
    // with the result.
    FrameAlignedValue {
        id: shownPoints
        visible: false
        whileChartsRedraw: true
        value: root.search ? root.search.markerPoints : []
    }
    readonly property var points: shownPoints.shown || []

    // Three glyphs made once; a new result moves them (a model of the values would make them anew
    // on every sweep).
    Repeater {
        model: root.search ? 3 : 0

        Dud.ColorImage {
            id: glyph

            required property int index
            readonly property var point: glyph.index < root.points.length ? root.points[glyph.index] : null

            objectName: "bandwidthMarker"
            readonly property MarkerPositionCalculator position: MarkerPositionCalculator {
                domain: root.domain
                width: root.width
                height: root.height
                abscissa: glyph.point ? glyph.point.x : NaN
                re: glyph.point ? glyph.point.y : NaN
            }

            width: 15
            height: 10
            source: Icons.marker
            sourceSize: Qt.size(15, 10)
            color: root.trace ? root.trace.color : "black"
            rotation: 180
            // Turned over, the tip (the middle of the top edge) sits on the trace.
            x: glyph.position.pointX - width / 2
            y: glyph.position.pointY
        }
    }
}
