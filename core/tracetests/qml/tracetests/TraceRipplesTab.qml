// The ripple table of the channel's active trace as a tab page, with buttons to add a band and to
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
    readonly property var rippleTest: root.traceTests ? root.traceTests.rippleLineController : null
    readonly property var settings: root.channel ? root.channel.traceTestsSettings : null
    // The table and its row selection follow the active trace only while the tab shows: the traces
    // that are active while it stays closed make no selection of their lines.
    readonly property var shownTest: root.shown ? root.rippleTest : null
    readonly property var selection: root.shownTest ? root.shownTest.rippleSelection : null

    title: root.channel && root.activeTrace ? qsTr("Ripple Table") : ""
    shown: !!root.channel && !!root.activeTrace && !!root.settings && root.settings.rippleTableShown
    onCloseRequested: {
        if (root.settings)
            root.settings.rippleTableShown = false
    }

    extraButtons: [
        Action {
            objectName: "addRippleButton"
            text: qsTr("Add Ripple Line")
            icon.source: Icons.plus
            onTriggered: {
                if (root.rippleTest)
                    root.rippleTest.addRipple()
            }
        },
        Action {
            objectName: "deleteRippleButton"
            text: qsTr("Delete Ripple Line")
            icon.source: Icons.minus
            enabled: !!root.selection && root.selection.hasSelection
            onTriggered: {
                if (root.rippleTest && root.selection)
                    root.rippleTest.removeRipple(root.selection.selectedRows(0).map(index => index.row))
            }
        }
    ]

    tabButton: TraceTabButton {
        traceColor: root.activeTrace ? root.activeTrace.color : "transparent"
        text: root.title
    }

    TraceRippleTable {
        rippleLineController: root.shownTest
        activeTrace: root.activeTrace
    }
}
