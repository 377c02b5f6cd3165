// The right-click menu of a marker: reference marker, search, marker functions, properties and
// removal.
import QtQuick
import dud.components.contextmenu as Context
import dud.core

Context.Menu {
    id: root

    required property var channel
    required property var trace
    property var marker: null

    readonly property var markers: root.trace ? root.trace.markers : null
    readonly property var search: root.marker ? root.marker.markerSearchController : null
    readonly property var functions: root.channel ? root.channel.markerFunctions : null
    readonly property var memoryTraces: root.trace ? root.trace.memoryTraceController : null

    // A search or marker function the trace cannot take (it shows no data), with the reason.
    signal refused(string title, string message)

    // The functions that take the marker's value take none from a trace that shows no data.
    function refusesValue(title) {
        const reason = root.functions ? root.functions.valueRefusal(root.marker, root.trace) : ""
        if (reason === "")
            return false
        root.refused(title, reason)
        return true
    }

    // A trace that shows no data (not yet measured) holds placeholders, no measurement to search.
    function searchWith(type) {
        root.search.searchType = type
        if (root.trace && !root.trace.showsData)
            root.refused(qsTr("Marker Search"), root.trace.unmeasuredReason())
        else
            root.search.processor.performSearch()
    }

    width: 160

    Context.MenuItem {
        text: qsTr("Reference Marker")
        enabled: root.markers !== null
        checkable: true
        checked: root.markers !== null && root.marker !== null && root.markers.referenceMarker === root.marker
        onTriggered: root.markers.referenceMarker = checked ? root.marker : null
    }
    Context.MenuSeparator {}
    Context.Menu {
        title: qsTr("Search")
        width: 120
        enabled: root.search !== null

        Context.MenuItem {
            text: qsTr("Maximum")
            checkable: true
            checked: root.search !== null && root.search.searchType === MarkerSearchConstants.SearchType.Maximum
            onTriggered: root.searchWith(MarkerSearchConstants.SearchType.Maximum)
        }
        Context.MenuItem {
            text: qsTr("Minimum")
            checkable: true
            checked: root.search !== null && root.search.searchType === MarkerSearchConstants.SearchType.Minimum
            onTriggered: root.searchWith(MarkerSearchConstants.SearchType.Minimum)
        }
        Context.MenuSeparator {}
        Context.MenuItem {
            text: qsTr("Auto Tracking")
            enabled: root.search !== null && root.search.searchType !== MarkerSearchConstants.SearchType.Peak
            checkable: true
            checked: root.search !== null && root.search.automaticTrackingEnabled
            onTriggered: root.search.automaticTrackingEnabled = checked
        }
    }
    Context.Menu {
        title: qsTr("Functions")
        width: 130
        enabled: root.functions !== null && root.functions !== undefined

        Context.MenuItem {
            text: qsTr("Set Start")
            enabled: root.functions && root.functions.canSetStartStopCenter
            onTriggered: root.functions.requestSetStartFromMarker(root.marker)
        }
        Context.MenuItem {
            text: qsTr("Set Stop")
            enabled: root.functions && root.functions.canSetStartStopCenter
            onTriggered: root.functions.requestSetStopFromMarker(root.marker)
        }
        Context.MenuItem {
            text: qsTr("Set Center")
            enabled: root.functions && root.functions.canSetStartStopCenter
            onTriggered: root.functions.requestSetCenterFromMarker(root.marker)
        }
        Context.MenuItem {
            text: qsTr("Set Delay")
            onTriggered: {
                if (!root.refusesValue(text))
                    root.functions.requestSetElectricalDelayFromMarker(root.marker, root.trace)
            }
        }
        Context.MenuItem {
            text: qsTr("Set Ref. Value")
            onTriggered: {
                if (!root.refusesValue(text))
                    root.functions.setYReferenceLevelFromMarker(root.marker, root.trace)
            }
        }
        Context.MenuItem {
            text: qsTr("Set Ref. Marker")
            enabled: root.markers !== null && root.markers.referenceMarker !== null
                     && root.markers.referenceMarker !== root.marker
            onTriggered: root.functions.setRefMarkerPosFromMarker(root.marker, root.markers.referenceMarker)
        }
    }
    Context.Menu {
        title: qsTr("Properties")
        width: 140

        Context.MenuItem {
            text: qsTr("Coupling")
            enabled: root.channel !== null && root.channel.markerCoupling !== undefined
            checkable: true
            checked: enabled && root.channel.markerCoupling.enabled
            onTriggered: root.channel.markerCoupling.enabled = checked
        }
        Context.MenuItem {
            text: qsTr("Discrete")
            enabled: root.markers !== null
            checkable: true
            checked: root.markers !== null && root.markers.discrete
            onTriggered: root.markers.discrete = checked
        }
        Context.MenuItem {
            text: qsTr("Memory Markers")
            enabled: root.memoryTraces !== null && root.memoryTraces !== undefined
                     && root.memoryTraces.memoryMarkersEnabled !== undefined
            checkable: true
            checked: enabled && root.memoryTraces.memoryMarkersEnabled
            onTriggered: root.memoryTraces.memoryMarkersEnabled = checked
        }
    }
    Context.MenuSeparator {}
    Context.MenuItem {
        text: qsTr("Delete")
        enabled: root.markers !== null
        onTriggered: root.markers.removeMarker(root.marker)
    }
}
