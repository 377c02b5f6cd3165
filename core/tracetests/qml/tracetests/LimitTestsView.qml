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
            objectName: "limitLinesSlot"

            required property int index
            required property var model
            // (Each binding here reads each property once: a diagram holds this for each of its
            // traces, and the engine keeps a guard for every read while the binding lives.)
            readonly property var entry: {
                const row = model
                return row.trace !== undefined ? row : row.modelData
            }
            readonly property var traceView: {
                const shown = entry
                return shown ? shown.trace : null
            }
            readonly property var chartTrace: {
                const shown = entry
                return shown ? shown.chartTrace : null
            }
            readonly property var traceTests: {
                const view = traceView
                return view ? TraceTestsLookup.of(view) : null
            }
            readonly property var limitTest: {
                const tests = traceTests
                return tests ? tests.limitLineController : null
            }

            anchors.fill: parent
            z: {
                const drawn = chartTrace
                return drawn ? drawn.z : 0
            }
            active: {
                const test = limitTest
                if (!test || !test.limitLinesShown)
                    return false
                const view = traceView
                return !!view && view.visible
            }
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
