// A small marker at the last point a running sweep has drawn.
import QtQuick
import dud.controls as Dud
import dud.core as Core
import dud.icons

Dud.ColorImage {
    id: root

    required property var domain
    required property point domainPoint

    readonly property Core.MarkerPositionCalculator position: Core.MarkerPositionCalculator {
        domain: root.domain
        width: root.parent ? root.parent.width : 0
        height: root.parent ? root.parent.height : 0
        abscissa: root.domainPoint.x
        re: root.domainPoint.y
    }

    Component.onCompleted: console.assert(!root.domain || !root.domain.isRound, "Needs a cartesian domain")

    width: 10
    height: 10
    source: Icons.sweepMarker
    sourceSize: Qt.size(10, 10)
    color: "white"
    // The tip (5 left, 10 up from the corner) on the point.
    x: root.position.pointX - 5
    y: root.position.pointY - 10
}
