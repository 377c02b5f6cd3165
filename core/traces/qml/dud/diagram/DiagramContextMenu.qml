// The context menu of the diagrams of a channel: a marker on the active trace, memory and
// normalization for all traces, and removal of the active diagram.
import QtQuick
import dud.components.contextmenu as ContextMenu

ContextMenu.Menu {
    id: root
    objectName: "diagramContextMenu"

    required property QtObject diagramController

    readonly property QtObject diagram: root.diagramController ? root.diagramController.activeDiagram : null
    // The trace controller of the diagrams' channel.
    property QtObject traceController: null
    readonly property QtObject activeTrace: root.traceController ? root.traceController.activeTrace : null
    readonly property QtObject markers: root.activeTrace ? root.activeTrace.markers : null

    // Traces left out of a step for all of them (they show no data), with the reasons.
    signal refused(string title, string message)

    // The traces that show no data (not yet measured) hold placeholders: the step leaves them out,
    // and the refusal names them.
    function forAllMeasured(title, step) {
        const reasons = root.traceController.unmeasuredReason()
        step()
        if (reasons.length > 0)
            root.refused(title, reasons)
    }

    width: 140

    ContextMenu.MenuItem {
        objectName: "addMarkerItem"
        text: qsTr("Add Marker")
        enabled: !!root.markers
        onTriggered: root.markers.addMarker()
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "dataToMemoryAllItem"
        text: qsTr("Data to Memory All")
        enabled: !!root.traceController
        onTriggered: root.forAllMeasured(qsTr("Data to Memory All"), () => root.traceController.addMemoryForAllTraces())
    }
    ContextMenu.MenuItem {
        objectName: "normalizeAllItem"
        text: qsTr("Normalize All")
        enabled: !!root.traceController
        onTriggered: root.forAllMeasured(qsTr("Normalize All"), () => root.traceController.normalizeAll())
    }
    ContextMenu.MenuItem {
        objectName: "subtractAllItem"
        text: qsTr("Subtract All")
        enabled: !!root.traceController
        onTriggered: root.forAllMeasured(qsTr("Subtract All"), () => root.traceController.subtractAll())
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "deleteDiagramItem"
        text: qsTr("Delete Diagram")
        enabled: !!root.diagramController && root.diagramController.diagrams.size > 1
        onTriggered: root.diagramController.removeActiveDiagram()
    }
}
