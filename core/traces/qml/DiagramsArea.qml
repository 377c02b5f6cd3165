// The diagrams of a channel laid out by the diagram controller's layout type; each shows the
// trace list (or table) of its traces above its chart.
import QtQuick
import QtQuick.Controls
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
    property bool xAxisCentered: false
    // Counted as the frames come and go: built by incubation, the instantiator's own count may
    // lag behind its objects.
    property int _frameCount: 0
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
    }

    Instantiator {
        id: diagrams
        // Built between the window's frames: a split into many diagrams never freezes the window.
        asynchronous: true
        model: root.diagramController ? root.diagramController.displayedDiagrams : null
        delegate: Rectangle {
            id: frame

            required property QtObject value
            readonly property QtObject diagram: frame.value
            readonly property bool tableMode: !!frame.diagram && !!frame.diagram.traceManagerSettings
                                              && frame.diagram.traceManagerSettings.traceManagerMode
                                                 === Core.TraceManagerSettings.Table
            readonly property bool hasTraces: !!frame.diagram && frame.diagram.traces.size > 0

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

            Column {
                anchors.fill: parent
                anchors.margins: frame.border.width

                Loader {
                    id: traceManager
                    width: parent.width
                    active: frame.hasTraces
                    visible: active
                    height: active && item ? item.implicitHeight : 0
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
                            implicitHeight: Math.max(75, frame.diagram ? frame.diagram.traceManagerSettings.traceManagerTableHeight : 100)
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
                    width: parent.width
                    height: parent.height - traceManager.height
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

            TraceContextMenu {
                id: traceMenu
                channel: root.channel
            }
        }
        onObjectAdded: (index, object) => {
            root.insertItem(index, object)
            ++root._frameCount
        }
        onObjectRemoved: (index, object) => {
            root.removeItem(object)
            --root._frameCount
        }
    }
}
