// The limit lines of every displayed trace on a diagram: a click on empty space clears every
// selection; a click on a line selects it (Control adds it), a selected line leaves the test while
// it is dragged or reshaped.
import QtQuick
import dud.core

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

    // Clears the selection of every trace's limit lines, shown or not.
    onClearSelections: {
        for (let i = 0; i < lines.count; ++i) {
            const slot = lines.itemAt(i)
            if (slot && slot.limitTest && slot.limitTest.limitSelection)
                slot.limitTest.limitSelection.clearSelection()
        }
    }

    MouseArea {
        anchors.fill: parent
        onPressed: mouse => {
            root.clearSelections()
            mouse.accepted = false
        }
    }

    Repeater {
        id: lines
        model: root.traces

        // A trace's line items, made while its lines are shown: the many traces of a diagram
        // without them keep nothing.
        delegate: Loader {
            id: slot

            required property int index
            required property var model
            readonly property var entry: slot.model.trace !== undefined ? slot.model : slot.model.modelData
            readonly property var traceView: slot.entry ? slot.entry.trace : null
            readonly property var chartTrace: slot.entry ? slot.entry.chartTrace : null
            readonly property var traceTests: slot.traceView ? TraceTestsLookup.of(slot.traceView) : null
            readonly property var limitTest: slot.traceTests ? slot.traceTests.limitLineController : null

            anchors.fill: parent
            z: slot.chartTrace ? slot.chartTrace.z : 0
            active: !!slot.limitTest && slot.limitTest.limitLinesShown && !!slot.traceView && slot.traceView.visible
            sourceComponent: LimitItemsFactory {
                id: factory
                traceIndex: slot.index
                trace: slot.traceView
                level: slot.chartTrace ? slot.chartTrace.z : 0
                domain: slot.chartTrace ? slot.chartTrace.domain : null
                color: slot.traceView ? slot.traceView.color : "black"
                topLevelItem: root.topLevelItem
                pointerPosition: root.pointerPosition
                onActivated: {
                    root.clearSelections()
                    if (root.activateTrace)
                        root.activateTrace(slot.traceView)
                }
            }
        }
    }
}
