// The limit table of the channel's active trace as a tab page, with buttons to add a line and to
// delete the selected ones.
import QtQuick
import QtQuick.Controls
import dud.core
import dud.icons
import dud.tabs

TabPage {
    id: root

    required property var channel
    readonly property var activeTrace: root.channel && root.channel.traceController
                                       ? root.channel.traceController.activeTrace : null
    readonly property var traceTests: root.activeTrace ? TraceTestsLookup.of(root.activeTrace) : null
    readonly property var limitTest: root.traceTests ? root.traceTests.limitLineController : null
    readonly property var settings: root.channel ? root.channel.traceTestsSettings : null
    // The table and its row selection follow the active trace only while the tab shows: the traces
    // that are active while it stays closed make no selection of their lines.
    readonly property var shownTest: root.shown ? root.limitTest : null
    readonly property var selection: root.shownTest ? root.shownTest.limitSelection : null

    title: root.channel && root.activeTrace ? qsTr("Limit Table") : ""
    shown: !!root.channel && !!root.activeTrace && !!root.settings && root.settings.limitTableShown
    onCloseRequested: {
        if (root.settings)
            root.settings.limitTableShown = false
    }

    extraButtons: [
        Action {
            objectName: "addLimitButton"
            text: qsTr("Add Limit Line")
            icon.source: Icons.plus
            onTriggered: {
                if (root.limitTest)
                    root.limitTest.addLimit()
            }
        },
        Action {
            objectName: "deleteLimitButton"
            text: qsTr("Delete Limit Line")
            icon.source: Icons.minus
            enabled: !!root.selection && root.selection.hasSelection
            onTriggered: {
                if (!root.limitTest || !root.selection)
                    return
                root.limitTest.removeLimit(root.selection.selectedRows(0).map(index => index.row))
            }
        }
    ]

    tabButton: TraceTabButton {
        traceColor: root.activeTrace ? root.activeTrace.color : "transparent"
        text: root.title
    }

    TraceLimitTable {
        limitLineController: root.shownTest
        activeTrace: root.activeTrace
    }
}
