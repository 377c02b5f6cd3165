// The limit lines of every displayed trace on a diagram: a click on empty space clears every
// selection; a click on a line selects it (Control adds it), a selected line leaves the test while
// it is dragged or reshaped.
import QtQuick

Item {
    id: root

    // Rows with the roles "trace" and "chartTrace" (the diagram's displayed traces), or a list of
    // objects with those two properties.
    required property var traces
    property Item topLevelItem: root
    // Makes a trace the diagram's active one (the diagram's activateTrace).
    property var activateTrace: null
    // Where the pointer rests, in this item's coordinates ((-1, -1) while it is elsewhere), from the
    // diagram's one hover handler: the lines light up under it without hover areas of their own.
    property point pointerPosition: Qt.point(-1, -1)

    signal clearSelections

    MouseArea {
        anchors.fill: parent
        onPressed: mouse => {
            root.clearSelections()
            mouse.accepted = false
        }
    }

    Repeater {
        model: root.traces

        delegate: LimitItemsFactory {
            id: factory

            required property int index
            required property var model
            readonly property var entry: factory.model.trace !== undefined ? factory.model : factory.model.modelData
            readonly property var traceView: factory.entry ? factory.entry.trace : null
            readonly property var chartTrace: factory.entry ? factory.entry.chartTrace : null

            anchors.fill: parent
            traceIndex: factory.index
            trace: factory.traceView
            level: factory.chartTrace ? factory.chartTrace.z : 0
            domain: factory.chartTrace ? factory.chartTrace.domain : null
            color: factory.traceView ? factory.traceView.color : "black"
            topLevelItem: root.topLevelItem
            pointerPosition: root.pointerPosition
            onActivated: {
                root.clearSelections()
                if (root.activateTrace)
                    root.activateTrace(factory.traceView)
            }
            Connections {
                target: root
                function onClearSelections() {
                    factory.deselectAll()
                }
            }
        }
    }
}
