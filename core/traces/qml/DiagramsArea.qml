// The diagrams of a channel laid out by the diagram controller's layout type; each shows the
// trace list (or table) of its traces above its chart.
import QtQuick
import QtQuick.Controls
import dud.components as Components
import dud.controls as Dud
import dud.core as Core
import dud.diagram
import dud.layouts
import "tracemanager"

FlexGridLayout {
    id: root
    objectName: "diagramsArea"

    required property QtObject diagramController
    required property QtObject qmlComponentSelector
    // The channel of the diagrams: its trace controller serves the context menus.
    property QtObject channel: null
    property int gridDivisions: 11
    // The height a diagram's chart view needs besides its trace list: the trace list or table
    // takes only what is left above it, and a diagram too small for both shows its chart alone.
    readonly property real chartViewHeight: 100
    property bool xAxisCentered: false
    // Counted as the frames come and go.
    property int _frameCount: 0
    // Rows of diagrams went: the frames left are placed once the repeater took theirs away.
    property bool _settlePending: false
    readonly property bool hasSingleDiagram: root._frameCount === 1

    signal diagramDoubleClicked(QtObject diagram)

    spacing: 4

    Component.onCompleted: {
        if (root.diagramController)
            root.layoutType = root.diagramController.layoutType
    }
    onLayoutTypeChanged: {
        if (root.diagramController && root.diagramController.layoutType !== root.layoutType)
            root.diagramController.layoutType = root.layoutType
    }
    Connections {
        target: root.diagramController
        function onLayoutTypeChanged() {
            if (root.layoutType !== root.diagramController.layoutType)
                root.layoutType = root.diagramController.layoutType
        }
    }

    DiagramContextMenu {
        id: sharedDiagramMenu
        diagramController: root.diagramController
        traceController: root.channel ? root.channel.traceController : null
        onRefused: (title, message) => refusal.tell(title, message)
    }
    // One trace menu serves every diagram: it is told its trace before it opens.
    TraceContextMenu {
        id: traceMenu
        channel: root.channel
        onRefused: (title, message) => refusal.tell(title, message)
    }
    // Where a refusal says why.
    readonly property QtObject _refusal: Components.RefusalNotice {
        id: refusal
        host: root
    }

    // Builds the waiting frames' content a few at a time, each turn at most about a display frame
    // long, so that a split into many diagrams never freezes the window. Each content is built at
    // once when its turn comes (nothing is left half made when its diagram goes away meanwhile).
    // A content whose frame goes (fewer diagrams, another state, the channel gone) is destroyed the
    // same way, a few in each of ItemDisposal's turns.
    TurnedRelease {
        id: builder
    }

    // Diagrams that went (from 64 back to one) leave the others their room at once, before their
    // traces join the diagram that receives them: the frame that receives them is resized while it
    // holds its own traces' views only, not once it holds all of them.
    function settleRemoval() {
        if (!root._settlePending || !diagrams.model || root._items.length !== diagrams.model.rowCount())
            return
        root._settlePending = false
        root.settle()
    }
    Connections {
        target: diagrams.model
        // (Told before or after the repeater took its frames away.)
        function onRowsRemoved() {
            root._settlePending = true
            root.settleRemoval()
        }
    }

    Repeater {
        id: diagrams
        // A frame per diagram, made and destroyed with its row, so that the frames always match the
        // model; each frame's content follows in the builder's turns and leaves with the frame for
        // ItemDisposal's turns.
        model: root.diagramController ? root.diagramController.displayedDiagrams : null
        delegate: Rectangle {
            id: frame

            required property QtObject value
            required property int index
            readonly property QtObject diagram: frame.value
            // The content may be built (the builder's turn came).
            property bool released: false
            // The diagram's trace list and chart, made when released.
            property Item body: null
            // The diagram's trace list and chart are complete.
            readonly property bool built: frame.body !== null

            objectName: "diagramFrame"
            radius: 8
            clip: true
            color: "transparent"
            border.width: root.hasSingleDiagram ? 0 : 1
            border.color: !root.hasSingleDiagram && frame.diagram && frame.diagram.active
                          ? Dud.ColorsDUD.diagram.borderStrokeBlue : Dud.ColorsDUD.general.dividerStroke

            // A press anywhere activates the diagram and goes on to the item under it.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => {
                    if (root.diagramController && frame.diagram)
                        root.diagramController.activateDiagram(frame.diagram)
                    mouse.accepted = false
                }
            }

            onReleasedChanged: {
                if (frame.released && !frame.body)
                    frame.body = content.createObject(frame)
            }
            // Handed over while the frame still holds it: destroyed in ItemDisposal's turns, not
            // with the frame.
            Component.onDestruction: {
                if (frame.body)
                    Core.ItemDisposal.dispose(frame.body)
            }

            Component {
                id: content
                Item {
                    id: body
                    objectName: "diagramContent"
                    anchors.fill: parent
                    anchors.margins: frame.border.width

                    readonly property bool hasTraces: !!frame.diagram && frame.diagram.traces.size > 0

                    // The trace list or table above the chart; in table mode the user drags the
                    // boundary, and the diagram keeps the table's height.
                    Dud.SplitView {
                        id: split
                        objectName: "traceManagerSplit"
                        anchors.fill: parent
                        orientation: Qt.Vertical
                        resizable: traceManager.active && traceManager.tableMode
                        handleSize: traceManager.active ? 1 : 0
                        onResizingChanged: {
                            if (split.resizing || !traceManager.tableMode || !frame.diagram)
                                return
                            frame.diagram.traceManagerSettings.traceManagerTableHeight = Math.round(traceManager.height)
                            // The drag set the preferred height: it follows the diagram's again.
                            traceManager.SplitView.preferredHeight = Qt.binding(() => traceManager.preferredHeight)
                        }

                        Loader {
                            id: traceManager
                            objectName: "traceManagerLoader"
                            // What the chart leaves; one row and the header at least.
                            readonly property real room: body.height - root.chartViewHeight
                            // The table's own height, or the list's, within what the chart leaves.
                            readonly property real preferredHeight: !traceManager.active ? 0
                                : traceManager.tableMode
                                  ? Math.min(Math.max(75, frame.diagram ? frame.diagram.traceManagerSettings.traceManagerTableHeight : 100),
                                             traceManager.room)
                                  : (traceManager.item ? Math.min(traceManager.item.implicitHeight, traceManager.room) : 0)
                            active: body.hasTraces && traceManager.room >= 50
                            visible: active
                            SplitView.preferredHeight: traceManager.preferredHeight
                            SplitView.minimumHeight: !traceManager.active ? 0
                                : traceManager.tableMode ? Math.min(75, traceManager.room) : traceManager.preferredHeight
                            SplitView.maximumHeight: !traceManager.active ? 0
                                : traceManager.tableMode ? traceManager.room : traceManager.preferredHeight
                            // The diagram's traces as a table, or as a list in the column mode.
                            readonly property bool tableMode: !!frame.diagram
                                && frame.diagram.traceManagerSettings.traceManagerMode === Core.TraceManagerSettings.Table
                            sourceComponent: traceManager.tableMode ? traceTable : traceList
                            Component {
                                id: traceList
                                TraceListView {
                                    diagram: frame.diagram
                                    channel: root.channel
                                    qmlComponentSelector: root.qmlComponentSelector
                                    onTraceRightClicked: trace => {
                                        traceMenu.trace = trace
                                        traceMenu.popup()
                                    }
                                }
                            }
                            Component {
                                id: traceTable
                                TraceSimpleTableView {
                                    diagram: frame.diagram
                                    channel: root.channel
                                    qmlComponentSelector: root.qmlComponentSelector
                                    onTraceRightClicked: trace => {
                                        traceMenu.trace = trace
                                        traceMenu.popup()
                                    }
                                }
                            }
                        }

                        DiagramView {
                            SplitView.fillHeight: true
                            diagram: frame.diagram
                            channel: root.channel
                            gridDivisions: root.gridDivisions
                            xAxisCentered: root.xAxisCentered
                            diagramMenu: sharedDiagramMenu
                            traceContextMenu: traceMenu
                            topRadius: traceManager.visible ? 0 : (root.hasSingleDiagram ? 0 : 7)
                            bottomRadius: root.hasSingleDiagram ? 0 : 7
                            onDiagramDoubleClicked: diagram => root.diagramDoubleClicked(diagram)
                        }
                    }
                }
            }
        }
        onItemAdded: (index, item) => {
            // The frames of a channel view made asynchronously (at start, from the default state)
            // come in another order than their diagrams: each is placed by its row.
            root.insertItem(index, item, frame => frame.index)
            ++root._frameCount
            // The first frame of one diagram is built at once: a window with one diagram shows it
            // without a turn (a recall of many diagrams builds even the first in a turn).
            if (root._frameCount === 1 && !builder.hasWaiting() && root.diagramController
                    && root.diagramController.diagrams.size === 1) {
                item.released = true
                return
            }
            builder.add(item)
        }
        onItemRemoved: (index, item) => {
            if (item.body)
                Core.ItemDisposal.dispose(item.body)
            root.removeItem(item)
            --root._frameCount
            builder.forget(item)
            root.settleRemoval()
        }
    }
}
