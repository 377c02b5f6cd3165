import QtQuick
import dud.charts

Rectangle {
    width: 480
    height: 360
    color: "white"

    SmithGrid {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        anchors.margins: 20
        scale: 1.0
        flip: false
        innerGridLinesColor: "#b0b0b0"
        outerGridLinesColor: "black"
    }

    Chart {
        objectName: "chart"
        anchors.fill: grid
    }
}
