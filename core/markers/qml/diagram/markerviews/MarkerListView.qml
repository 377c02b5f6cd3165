// The read-out list of one trace: per marker its number, its abscissa input and its response
// values, 30 pixels a row; a press picks the marker of the row under the mouse. A sweep's new
// read-outs show in the frame that draws the chart's new data; a moved marker's at once.
import QtQuick
import QtQuick.Layouts
import dud.components
import dud.controls as Dud
import dud.coreutils
import dud.units

Item {
    id: root

    property var trace: null
    property var markers: root.trace ? root.trace.markers : null
    property color color: root.trace ? root.trace.color : "white"
    // Numbers and abscissa inputs; the horizontal layout shows them once, for the active trace.
    property bool showNumbers: true
    property bool showResponse: true
    readonly property int rowHeight: 30

    // The memory traces, whose markers follow the trace's markers while memory markers are on.
    readonly property var memories: root.trace && root.trace.memoryTraceController
                                    ? root.trace.memoryTraceController.traces : null

    signal traceActivated(var trace)

    // The marker in that row of a collection (its "value" role), or null.
    function markerAt(collection, row) {
        if (!collection || collection.size <= row)
            return null
        return collection.data(collection.index(row, 0), 256)
    }

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight
    // Clipped, the list's inputs stay out of Qt's hover check, which runs through every
    // hover-aware item of the window with each frame of a sweep, while the pointer is elsewhere.
    clip: true

    GridLayout {
        id: grid
        columns: 1
        rowSpacing: 0

        Repeater {
            model: root.markers

            delegate: RowLayout {
                id: row

                required property var value
                required property int index
                required property string shortDisplayingName
                readonly property var marker: row.value
                readonly property bool isActive: root.markers.activeMarker === row.marker

                Layout.preferredHeight: root.rowHeight
                spacing: 6

                MarkerNumber {
                    objectName: "markerNumber"
                    visible: root.showNumbers
                    Layout.preferredWidth: 30
                    text: row.shortDisplayingName
                    traceColor: root.color
                    inverted: row.isActive
                }
                MarkerAbscissaInput {
                    objectName: "abscissaInput"
                    visible: root.showNumbers
                    Layout.preferredWidth: 120
                    marker: row.marker
                    discrete: root.markers.discrete
                    unitType: root.trace ? root.trace.abscissaUnitType : UnitType.Plain
                    traceColor: root.color
                }
                MarkerResponseLabels {
                    marker: row.marker
                    color: root.color
                    shown: root.showResponse && root.visible
                }
                // With memory markers on, the read-outs of each memory trace's marker of this row,
                // in that memory trace's colour.
                Repeater {
                    model: root.memories
                    delegate: MarkerResponseLabels {
                        required property var trace
                        required property var chartTrace
                        readonly property var memoryMarkers: trace ? trace.markers : null
                        objectName: "memoryResponses"
                        marker: root.markerAt(memoryMarkers, row.index)
                        color: chartTrace ? chartTrace.color : root.color
                        shown: root.showResponse && root.visible
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        propagateComposedEvents: true
        onPressed: mouse => {
            const count = root.markers ? root.markers.size : 0
            if (count > 0) {
                const row = Math.min(count - 1, Math.floor(mouse.y / (root.height / count)))
                root.markers.activateAt(row)
                root.traceActivated(root.trace)
            }
            mouse.accepted = false
        }
    }
}
