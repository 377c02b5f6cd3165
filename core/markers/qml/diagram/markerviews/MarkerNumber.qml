// A marker's number; inverted (diagram fill on the trace colour) for the active marker, else on the
// diagram's fill, through which neither a trace nor a glyph under it shows.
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
        color: root.inverted ? root.traceColor : Dud.ColorsDUD.diagram.fill
        opacity: root.inverted ? 1 : 0.85
        radius: 2
    }
}
