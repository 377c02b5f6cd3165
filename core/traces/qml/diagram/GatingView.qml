// The gate markers of the active trace on a diagram: at the gate's start, centre and stop one
// marker on the trace and one at the bottom of the chart; dragging a marker moves that edge of the
// gate (or its centre) of the trace.
import QtQuick
import dud.controls as Dud
import dud.coreutils
import dud.icons

Item {
    id: root

    required property QtObject domain
    required property QtObject gating
    property color color: "grey"
    property color outlineColor: "black"
    property int markerSize: 12

    readonly property real lowestY: root.domain ? root.domain.yRange.min : 0
    // The chart area the markers are placed over, as the domain helpers read it.
    readonly property var area: ({
        xRange: root.domain ? root.domain.xRange : { min: 0, max: 1 },
        yRange: root.domain ? root.domain.yRange : { min: 0, max: 1 },
        width: root.width,
        height: root.height,
        logarithmicX: root.domain ? root.domain.isLogX : false
    })

    // Where a marker stands against its point.
    readonly property int alignLeft: 0
    readonly property int alignRight: 1
    readonly property int alignHorizontalCenter: 2
    readonly property int alignTop: 3
    readonly property int alignBottom: 4
    readonly property int alignVerticalCenter: 5

    component GatingMarker: Item {
        id: marker

        required property string edge
        required property real domainX
        required property real domainY
        required property int horizontalAlign
        required property int verticalAlign
        property real angle: 0

        readonly property real pointX: DomainUtils.toGeometryX(root.area, marker.domainX)
        readonly property real pointY: DomainUtils.toGeometryY(root.area, marker.domainY)

        // Writes the domain value under `itemX` (in the view's coordinates) to the gate.
        function dragTo(itemX) {
            root.gating[marker.edge + "X"] = DomainUtils.toDomainX(root.area, itemX)
        }

        width: root.markerSize
        height: root.markerSize
        x: marker.horizontalAlign === root.alignRight ? marker.pointX - root.markerSize
           : marker.horizontalAlign === root.alignHorizontalCenter ? marker.pointX - root.markerSize / 2
           : marker.pointX
        y: marker.verticalAlign === root.alignTop ? marker.pointY - root.markerSize
           : marker.verticalAlign === root.alignVerticalCenter ? marker.pointY - root.markerSize / 2
           : marker.pointY
        rotation: marker.angle

        Dud.ColorImage {
            x: -1
            y: -1
            source: Icons.marker
            sourceSize.width: root.markerSize + 2
            sourceSize.height: root.markerSize + 2
            color: root.outlineColor
        }
        Dud.ColorImage {
            source: Icons.marker
            sourceSize.width: root.markerSize
            sourceSize.height: root.markerSize
            color: root.color
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SizeHorCursor
            onPositionChanged: mouse => {
                if (pressed)
                    marker.dragTo(mapToItem(root, mouse.x, mouse.y).x)
            }
        }
    }

    GatingMarker {
        objectName: "startMarker"
        edge: "start"
        domainX: root.gating ? root.gating.startX : 0
        domainY: root.gating ? Math.max(root.gating.startY, root.lowestY) : 0
        horizontalAlign: root.alignLeft
        verticalAlign: root.alignTop
        angle: -90
    }
    GatingMarker {
        objectName: "startBottomMarker"
        edge: "start"
        domainX: root.gating ? root.gating.startX : 0
        domainY: root.lowestY
        horizontalAlign: root.alignLeft
        verticalAlign: root.alignTop
        angle: -90
    }
    GatingMarker {
        objectName: "centerMarker"
        edge: "center"
        domainX: root.gating ? root.gating.centerX : 0
        domainY: root.gating ? Math.max(root.gating.centerY, root.lowestY) : 0
        horizontalAlign: root.alignHorizontalCenter
        verticalAlign: root.alignTop
    }
    GatingMarker {
        objectName: "centerBottomMarker"
        edge: "center"
        domainX: root.gating ? root.gating.centerX : 0
        domainY: root.lowestY
        horizontalAlign: root.alignHorizontalCenter
        verticalAlign: root.alignTop
        angle: 180
    }
    GatingMarker {
        objectName: "stopMarker"
        edge: "stop"
        domainX: root.gating ? root.gating.stopX : 0
        domainY: root.gating ? Math.max(root.gating.stopY, root.lowestY) : 0
        horizontalAlign: root.alignRight
        verticalAlign: root.alignTop
        angle: 90
    }
    GatingMarker {
        objectName: "stopBottomMarker"
        edge: "stop"
        domainX: root.gating ? root.gating.stopX : 0
        domainY: root.lowestY
        horizontalAlign: root.alignRight
        verticalAlign: root.alignTop
        angle: 90
    }
}
