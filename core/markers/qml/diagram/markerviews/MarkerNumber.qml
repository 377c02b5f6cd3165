// A marker's number; inverted (diagram fill on the trace colour) for the active marker.
import QtQuick
import dud.controls as Dud

Dud.Label {
    id: root

    property color traceColor: "white"
    property color fillColor: Dud.ColorsDUD.isDark ? "#303030" : "#FAFAFA"
    property bool inverted: false

    leftPadding: 3
    rightPadding: 3
    color: root.inverted ? root.fillColor : root.traceColor
    background: Rectangle {
        visible: root.inverted
        color: root.traceColor
        radius: 2
    }
}
