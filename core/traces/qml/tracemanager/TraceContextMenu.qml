// The context menu of a trace: autoscale, static copy, normalize and subtract, data to memory,
// the memory buffer, statistics, trace hold and removal.
import QtQuick
import QtQuick.Controls
import dud.components.contextmenu as ContextMenu
import dud.core as Core

ContextMenu.Menu {
    id: root
    objectName: "traceContextMenu"

    required property QtObject channel
    property QtObject trace: null

    readonly property QtObject traceController: root.channel ? root.channel.traceController : null
    readonly property QtObject dataTrace: root.trace ? root.trace.dataTrace : null
    // The trace's statistics belong to its marker math, which the trace tests keep beside the view.
    readonly property QtObject markerMath: root.trace ? Core.TraceTestsLookup.markerMathOf(root.trace) : null
    readonly property QtObject statistics: root.markerMath ? root.markerMath.statistics : null
    readonly property QtObject memoryController: root.trace ? root.trace.memoryTraceController : null
    readonly property QtObject memoryTraces: root.memoryController ? root.memoryController.traces : null
    readonly property bool holdable: !!root.dataTrace && root.dataTrace.traceHoldMode !== undefined

    // A step the trace cannot take (it shows no data), with the reason.
    signal refused(string title, string message)

    // A trace that shows no data (not yet measured) holds placeholders: no copy of them is kept as
    // if measured. Runs the step otherwise.
    function unlessUnmeasured(title, step) {
        if (root.trace && !root.trace.showsData)
            root.refused(title, root.trace.unmeasuredReason())
        else
            step()
    }

    width: 170

    ContextMenu.MenuItem {
        objectName: "autoscaleItem"
        text: qsTr("Autoscale")
        enabled: !!root.trace
        onTriggered: root.trace.autoscale()
    }
    ContextMenu.MenuItem {
        objectName: "copyToStaticItem"
        text: qsTr("Copy to Static Trace")
        enabled: !!root.traceController
        onTriggered: root.unlessUnmeasured(qsTr("Copy to Static Trace"),
                                           () => root.traceController.addStaticTrace(root.dataTrace))
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "normalizeItem"
        text: qsTr("Normalize")
        enabled: !!root.trace
        onTriggered: root.unlessUnmeasured(qsTr("Normalize"), () => root.trace.normalize())
    }
    ContextMenu.MenuItem {
        objectName: "subtractItem"
        text: qsTr("Subtract")
        enabled: !!root.trace
        onTriggered: root.unlessUnmeasured(qsTr("Subtract"), () => root.trace.subtract())
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "dataToMemoryItem"
        text: qsTr("Data to Memory")
        enabled: !!root.memoryController
        onTriggered: root.unlessUnmeasured(qsTr("Data to Memory"), () => root.memoryController.addMemoryTrace())
    }
    ContextMenu.Menu {
        objectName: "memoryBufferMenu"
        title: qsTr("Memory Buffer")
        width: 142
        enabled: !!root.memoryController
        ContextMenu.MenuItem {
            objectName: "memoryBufferEnabledItem"
            text: qsTr("Enabled")
            checkable: true
            checked: !!root.memoryController && root.memoryController.memoryBufferEnabled
            onTriggered: root.memoryController.memoryBufferEnabled = checked
        }
        ContextMenu.Menu {
            id: deleteMemoryMenu
            objectName: "deleteMemoryMenu"
            title: qsTr("Delete Memory")
            width: 142
            ContextMenu.MenuItem {
                objectName: "deleteAllMemoryItem"
                text: qsTr("All Memory Traces")
                enabled: !!root.memoryTraces && root.memoryTraces.size > 0
                onTriggered: root.memoryController.removeAllMemoryTraces()
            }
            ContextMenu.MenuSeparator {
                visible: !!root.memoryTraces && root.memoryTraces.size > 0
            }
            Instantiator {
                model: root.memoryTraces
                delegate: ContextMenu.MenuItem {
                    required property int index
                    required property string displayingName
                    text: displayingName
                    onTriggered: root.memoryController.removeMemoryTrace(index)
                }
                onObjectAdded: (index, object) => deleteMemoryMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => deleteMemoryMenu.removeItem(object)
            }
        }
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "statisticsItem"
        text: qsTr("Trace Statistics")
        enabled: !!root.statistics
        checkable: true
        checked: !!root.statistics && root.statistics.isEnabled
        onTriggered: root.statistics.isEnabled = checked
    }
    ContextMenu.Menu {
        objectName: "traceHoldMenu"
        title: qsTr("Trace Hold")
        width: 100
        enabled: root.holdable
        ContextMenu.MenuItem {
            objectName: "holdOffItem"
            text: qsTr("Off")
            checkable: true
            checked: root.holdable && root.dataTrace.traceHoldMode === Core.TraceHoldConstants.Off
            onTriggered: root.dataTrace.traceHoldMode = Core.TraceHoldConstants.Off
        }
        ContextMenu.MenuItem {
            objectName: "holdMinItem"
            text: qsTr("Min Hold")
            checkable: true
            checked: root.holdable && root.dataTrace.traceHoldMode === Core.TraceHoldConstants.Min
            onTriggered: root.dataTrace.traceHoldMode = Core.TraceHoldConstants.Min
        }
        ContextMenu.MenuItem {
            objectName: "holdMaxItem"
            text: qsTr("Max Hold")
            checkable: true
            checked: root.holdable && root.dataTrace.traceHoldMode === Core.TraceHoldConstants.Max
            onTriggered: root.dataTrace.traceHoldMode = Core.TraceHoldConstants.Max
        }
    }
    ContextMenu.MenuSeparator {}
    ContextMenu.MenuItem {
        objectName: "deleteTraceItem"
        text: qsTr("Delete Trace")
        enabled: !!root.traceController
        onTriggered: root.traceController.removeTrace(root.trace)
    }
}
